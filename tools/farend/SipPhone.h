// The SIP phone of vuzir-farend: places one call to a SIP address, or
// answers the first call that reaches its listening address, with
// Sofia-SIP's nua for the signalling and the soft card's own RTP session
// for the media. It sends keys as RFC 4733 telephone-events, plays and
// records A-law wave files and reports each step of the call as a line of
// text, so a SIP call reads like a call through the control socket.
//
// One thread: the nua loop also paces the 20 ms media frames.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace vz::farend {

struct SipPhonePlan {
  std::string target;                  // sip-call: whom to call (sip:95588@127.0.0.1:5060, sip:95588@[::1]:5060)
  std::string from = "vuzir-farend";   // sip-call: the calling number
  std::string address = "127.0.0.1";   // the local address for SIP and RTP (::1 to call an IPv6 address)
  int port = 0;                        // the local SIP port; 0 lets the system choose
  std::string keys;                    // sent after the answer
  int keysAfterMs = 1000;
  std::string play;                    // a voice file played into the call after the answer
  std::string record;                  // what the other side sends, as an A-law wave file
  int hangupAfterMs = -1;              // after the answer; -1 waits for the other side
  int answerAfterMs = 0;               // sip-answer: ringing time before the answer; -1 never (--no-answer)
  int refuseStatus = 0;                // sip-answer: refuse the call with this status (--busy 486, --reject CODE); 0 none
  int waitMs = 60000;                  // for the answer (sip-call) or for a call (sip-answer)
};

// Reads "sip-call URI [options]" or "sip-answer --listen ADDR:PORT [options]"
// into a plan (an IPv6 ADDR in brackets: [::1]:5070); empty on success, else
// what is wrong.
std::string ParseSipCommand(const std::vector<std::string>& args, SipPhonePlan* plan, bool* answering);

using PhoneReport = std::function<void(const std::string& event)>;

// Runs one call. 0 when it went as asked (answered and ended; for
// sip-answer also refused, or left ringing until the caller gave up),
// 1 when it did not, 2 when the phone could not start (the reason goes to
// `report`).
int RunSipCall(const SipPhonePlan& plan, const PhoneReport& report);
int RunSipAnswer(const SipPhonePlan& plan, const PhoneReport& report);

}  // namespace vz::farend
