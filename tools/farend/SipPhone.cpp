/*
 * Plays the far end of one SIP call: it places a call or waits for one, exchanges A-law audio and
 * keys over RTP, and reports each step through a callback. ParseSipCommand turns arguments into a
 * plan, and RunSipCall and RunSipAnswer each run a Phone on it. Phone's loop alternates between
 * SIP events, which arrive in Handle, and media ticks; both move the same state until it is done.
 * Callbacks arrive inside su_root_step on the loop's own thread, so that state needs no lock. The
 * run gives 0 for success, 1 for a call that did not go as planned and 2 when it could not be set
 * up.
 */
#include "tools/farend/SipPhone.h"

#include <sys/socket.h>
#include <sofia-sip/nua.h>
#include <sofia-sip/nua_tag.h>
#include <sofia-sip/sip_header.h>
#include <sofia-sip/sip_status.h>
#include <sofia-sip/soa_tag.h>
#include <sofia-sip/su.h>
#include <sofia-sip/url.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lines/sip/FreePort.h"
#include "lines/sip/IpAddress.h"
#include "lines/sip/RtpSession.h"
#include "lines/sip/SipMapping.h"
#include "lines/sip/SipUrl.h"
#include "lines/softcard/ControlServer.h"
#include "lines/softcard/WaveIo.h"

namespace vz::farend {

namespace {

constexpr int kFrameMs = 20;
constexpr int kStallMs = 200;          // after a longer stall the frames start afresh instead of racing
constexpr int kEndingMs = 5000;        // for the other side to confirm the end of the call
constexpr int kShutdownMs = 3000;
constexpr int kNormalClearing = 16;
// A zero byte is not silence in A-law, so gaps are filled with this value.
constexpr uint8_t kALawSilence = 0xD5;

// The steady clock keeps deadlines correct when the system time is changed.
long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The Q.850 cause a request or response carries in its Reason header, else `fallback`.
int CauseOf(const sip_t* sip, int fallback) {
  if (!sip || !sip->sip_reason || !sip->sip_reason->re_protocol) return fallback;
  // Puts the parsed header back into the form the parser takes, for example "Q.850;cause=16". A
  // missing cause leaves the number empty.
  std::string text = std::string(sip->sip_reason->re_protocol) + ";cause=" +
                     (sip->sip_reason->re_cause ? sip->sip_reason->re_cause : "");
  int cause = sip::CauseFromReason(text);
  return cause > 0 ? cause : fallback;
}

// Handles a single call; any other INVITE is turned away as busy. It keeps references to the plan
// and the report callback, so both must outlive it.
class Phone {
 public:
  Phone(const SipPhonePlan& plan, const PhoneReport& report) : plan_(plan), report_(report) {}
  ~Phone() { Close(); }

  int Call();
  int Answer();

 private:
  // A caller goes from kCalling to kUp, an answerer from kWaiting through kRinging to kUp. kEnding
  // waits for the other side's confirmation, and kDone ends the loop; refusals and timeouts take
  // shorter ways there.
  enum class State { kCalling, kWaiting, kRinging, kUp, kEnding, kDone };

  bool Open();
  void Close();
  void Loop();
  void Tick();
  void Media(long long now);
  // Starts the time limit for kEnding, after which Tick stops waiting. For kDone the limit has no
  // effect.
  void Finish(State next) {
    state_ = next;
    endBy_ = NowMs() + kEndingMs;
  }
  void Answered();
  void Hangup();
  void SetPeer(tagi_t tags[]);
  void Incoming(nua_handle_t* nh, const sip_t* sip);
  void Handle(nua_event_t event, int status, const char* phrase, nua_handle_t* nh, const sip_t* sip, tagi_t tags[]);
  // Each description gets a higher version number, the first being 1.
  std::string Sdp() { return sip::LocalSdp(plan_.address, rtp_.Port(), ++sdpVersion_); }
  // Keys that could not be sent spoil the result even if the call itself ended as planned.
  int Result() const { return completed_ && keysOk_ ? 0 : 1; }

  // nua hands back the pointer given to nua_create, which is the Phone.
  static void OnEvent(nua_event_t event, int status, char const* phrase, nua_t*, nua_magic_t* magic, nua_handle_t* nh,
                      nua_hmagic_t*, sip_t const* sip, tagi_t tags[]) {
    reinterpret_cast<Phone*>(magic)->Handle(event, status, phrase, nh, sip, tags);
  }

  const SipPhonePlan& plan_;
  const PhoneReport& report_;
  su_root_t* root_ = nullptr;
  nua_t* nua_ = nullptr;
  nua_handle_t* nh_ = nullptr;  // the call
  bool suInit_ = false, shutdownDone_ = false;
  sip::RtpSession rtp_;
  unsigned long sdpVersion_ = 0;
  std::vector<uint8_t> play_;
  size_t played_ = 0;
  softcard::WaveWriter recording_;
  bool recordingOpen_ = false;
  State state_ = State::kCalling;
  // Times in NowMs milliseconds: the limit for waiting or ringing, the limit for ending, when to
  // answer, and when the call was answered.
  long long waitUntil_ = 0, endBy_ = 0, answerAt_ = 0, answeredAt_ = 0;
  bool ringingReported_ = false, keysQueued_ = false, keysReported_ = false;
  bool completed_ = false, keysOk_ = true;
};

// May fail halfway; the destructor's Close then releases whatever had been set up. Files and the
// RTP port come first, so a bad path is reported before SIP is started.
bool Phone::Open() {
  if (!plan_.play.empty() && !softcard::ReadALawFile(plan_.play, &play_)) {
    report_("cannot read " + plan_.play);
    return false;
  }
  if (!plan_.record.empty() && !(recordingOpen_ = recording_.Create(plan_.record, 0))) {
    report_("cannot write " + plan_.record);
    return false;
  }
  if (rtp_.Open(plan_.address, 0, 0) < 0) {
    report_("no RTP port on " + plan_.address);
    return false;
  }
  // Port 0 in the plan means any free one.
  int port = plan_.port != 0 ? plan_.port : sip::FreeUdpPort(plan_.address);
  if (port <= 0) {
    report_("no free SIP port on " + plan_.address);
    return false;
  }
  su_init();
  suInit_ = true;
  root_ = su_root_create(nullptr);
  std::string url = "sip:" + sip::UriHost(plan_.address) + ":" + std::to_string(port) + ";transport=udp";
  if (root_) {
    nua_ = nua_create(root_, OnEvent, reinterpret_cast<nua_magic_t*>(this), NUTAG_URL(url.c_str()),
                      SIPTAG_USER_AGENT_STR("vuzir-farend"), NUTAG_ALLOW("INVITE, ACK, BYE, CANCEL, OPTIONS"), TAG_END());
  }
  // Also covers a root that could not be created, since nua_ then stays null.
  if (!nua_) {
    report_("cannot listen for SIP on " + plan_.address + " port " + std::to_string(port));
    return false;
  }
  report_("listening on " + plan_.address + " port " + std::to_string(port));
  return true;
}

// Tears down in dependency order: the stack is shut down, then the call handle goes, then the
// stack, then the root it runs on. Cleared pointers and flags make a second call pass over these
// steps.
void Phone::Close() {
  rtp_.Close();
  bool stackDone = true;
  if (nua_) {
    nua_shutdown(nua_);
    // nua_shutdown only starts the work. The root must be stepped so that Handle can receive the
    // final answer and set shutdownDone_.
    for (long long end = NowMs() + kShutdownMs; !shutdownDone_ && NowMs() < end;) su_root_step(root_, 100);
    if (nh_) nua_handle_destroy(nh_);
    nh_ = nullptr;
    // A stack that never finished its shutdown cannot be destroyed (Sofia
    // aborts); the process ends soon after anyway.
    stackDone = shutdownDone_;
    if (stackDone) nua_destroy(nua_);
    nua_ = nullptr;
  }
  // The root stays when the stack could not be destroyed, because that stack still uses it.
  if (root_ && stackDone) su_root_destroy(root_);
  root_ = nullptr;
  if (suInit_) su_deinit();
  suInit_ = false;
}

int Phone::Call() {
  if (!Open()) return 2;
  std::string to = plan_.target.rfind("sip:", 0) == 0 ? plan_.target : "sip:" + plan_.target;
  std::string from = "<sip:" + plan_.from + "@" + sip::UriHost(plan_.address) + ">";
  nh_ = nua_handle(nua_, nullptr, NUTAG_URL(to.c_str()), SIPTAG_TO_STR(("<" + to + ">").c_str()),
                   SIPTAG_FROM_STR(from.c_str()), TAG_END());
  if (!nh_) {
    report_("cannot call " + to);
    return 2;
  }
  std::string sdp = Sdp();
  nua_invite(nh_, SOATAG_USER_SDP_STR(sdp.c_str()), SOATAG_RTP_SELECT(SOA_RTP_SELECT_COMMON), TAG_END());
  report_("INVITE sent to " + to);
  state_ = State::kCalling;
  // Set before the loop starts, because Tick gives up as soon as this time has passed.
  waitUntil_ = NowMs() + plan_.waitMs;
  Loop();
  return Result();
}

int Phone::Answer() {
  if (!Open()) return 2;
  state_ = State::kWaiting;
  waitUntil_ = NowMs() + plan_.waitMs;
  Loop();
  return Result();
}

// The nua loop, woken at least every frame for the media.
void Phone::Loop() {
  long long next = NowMs();
  while (state_ != State::kDone) {
    long long now = NowMs();
    // With next at 1000, waking at 1150 runs eight ticks (1000 to 1140) to catch up. Waking at
    // 1250 is over the limit, so next jumps to 1250 and the missed frames are dropped.
    if (now > next + kStallMs) next = now;
    // Sleeps until the next frame is due at most; a late frame gives 0 instead of a negative time.
    su_root_step(root_, static_cast<su_duration_t>(std::max(0LL, next - now)));
    for (; state_ != State::kDone && NowMs() >= next; next += kFrameMs) Tick();
  }
}

// The checks run in sequence on the current state, so a call answered here sends its first frame
// in the same tick, and one given up here skips the rest.
void Phone::Tick() {
  long long now = NowMs();
  if (state_ == State::kRinging && plan_.answerAfterMs < 0 && now >= waitUntil_) {
    // Left ringing (--no-answer) and the caller never gave up.
    nua_respond(nh_, SIP_480_TEMPORARILY_UNAVAILABLE, TAG_END());
    report_("gave up ringing");
    Finish(State::kEnding);
  }
  if (state_ == State::kRinging && plan_.answerAfterMs >= 0 && now >= answerAt_) {
    std::string sdp = Sdp();
    nua_respond(nh_, SIP_200_OK, SOATAG_USER_SDP_STR(sdp.c_str()), SOATAG_RTP_SELECT(SOA_RTP_SELECT_COMMON),
                TAG_END());
    Answered();
  }
  if (state_ == State::kUp) Media(now);
  bool waiting = state_ == State::kCalling || state_ == State::kWaiting;
  // An outgoing call must be cancelled and its end awaited, while an answerer that got no call has
  // nothing to end and stops directly.
  if (waiting && now >= waitUntil_) {
    report_(state_ == State::kCalling ? "no answer" : "no call");
    if (state_ == State::kCalling) nua_cancel(nh_, TAG_END());
    Finish(state_ == State::kCalling ? State::kEnding : State::kDone);
  }
  // Ends the loop even if the other side never confirms.
  if (state_ == State::kEnding && now >= endBy_) state_ = State::kDone;
}

// Sends and receives one frame per tick. Once the file has been played, or if there is none,
// silence goes out, so the stream does not stop.
void Phone::Media(long long now) {
  uint8_t out[sip::JitterBuffer::kFrame], in[sip::JitterBuffer::kFrame];
  // With 100 bytes left, 100 are copied and the rest of the frame is filled with silence.
  size_t n = std::min(sizeof out, play_.size() - played_);
  if (n > 0) std::memcpy(out, play_.data() + played_, n);  // an empty play_ may have no buffer at all
  std::memset(out + n, kALawSilence, sizeof out - n);
  played_ += n;
  std::string digits;
  rtp_.Exchange(out, in, &digits);
  if (recordingOpen_) recording_.Write(in, sizeof in);
  if (!digits.empty()) report_("keys received " + digits);
  long long since = now - answeredAt_;
  // Queued once only, counted from the answer. A refusal by the RTP session is remembered in
  // keysOk_ and makes the result 1.
  if (!plan_.keys.empty() && !keysQueued_ && since >= plan_.keysAfterMs) {
    keysQueued_ = true;
    keysOk_ = rtp_.QueueDigits(plan_.keys);
    if (!keysOk_) report_("keys not sent: the other side takes no telephone-events");
  }
  // Reported when the session has finished sending, not when the keys were queued.
  if (keysQueued_ && keysOk_ && !keysReported_ && !rtp_.SendingDigits()) {
    keysReported_ = true;
    report_("keys sent " + plan_.keys);
  }
  // A negative time leaves hanging up to the other side.
  if (plan_.hangupAfterMs >= 0 && since >= plan_.hangupAfterMs) Hangup();
}

void Phone::Answered() {
  state_ = State::kUp;
  // The zero point for the delays before keys and hanging up.
  answeredAt_ = NowMs();
  rtp_.SetSending(true);
  report_("answered");
}

void Phone::Hangup() {
  std::string reason = "Q.850;cause=" + std::to_string(kNormalClearing);
  nua_bye(nh_, SIPTAG_REASON_STR(reason.c_str()), TAG_END());
  rtp_.SetSending(false);
  // Reaching the planned hang-up counts as success, even if the other side does not confirm it in
  // time.
  completed_ = true;
  report_("hung up");
  Finish(State::kEnding);
}

// Where to send and in which format, from the offer/answer's result.
void Phone::SetPeer(tagi_t tags[]) {
  const char* local = nullptr;
  const char* remote = nullptr;
  tl_gets(tags, SOATAG_LOCAL_SDP_STR_REF(local), SOATAG_REMOTE_SDP_STR_REF(remote), TAG_END());
  sip::AudioMedia peer, ours;
  // Without a usable remote description the peer set earlier is kept.
  if (!remote || !sip::ParseAudioMedia(remote, &peer)) return;
  // The local SDP after negotiation lists the common formats first.
  int type = local && sip::ParseAudioMedia(local, &ours) && !ours.audioTypes.empty() ? ours.audioTypes.front()
             : peer.audioTypes.empty()                                              ? 8
                                                                                    : peer.audioTypes.front();
  // The type is the first common format, else the first the peer lists, else 8, the static RTP
  // payload type for A-law.
  rtp_.SetPeer(sip::RtpPeer{peer.address, peer.port, type, peer.eventType, peer.receiving});
}

void Phone::Incoming(nua_handle_t* nh, const sip_t* sip) {
  // Answers on the new handle only, so the call in progress is not disturbed.
  if (state_ != State::kWaiting) {
    nua_respond(nh, SIP_486_BUSY_HERE, TAG_END());
    return;
  }
  nh_ = nh;
  std::string from = sip && sip->sip_from ? sip::NumberOfAddress(sip::UrlText(sip->sip_from->a_url)) : "";
  std::string to = sip && sip->sip_request ? sip::NumberOfAddress(sip::UrlText(sip->sip_request->rq_url)) : "";
  report_("call from " + from + " to " + to);
  // A planned refusal is the wanted outcome, so the call counts as completed. A status without a
  // standard phrase gets "Refused".
  if (plan_.refuseStatus != 0) {
    const char* phrase = sip_status_phrase(plan_.refuseStatus);
    nua_respond(nh, plan_.refuseStatus, phrase ? phrase : "Refused", TAG_END());
    report_("refused with " + std::to_string(plan_.refuseStatus) + " " + (phrase ? phrase : "Refused"));
    completed_ = true;
    Finish(State::kEnding);
    return;
  }
  nua_respond(nh, SIP_180_RINGING, TAG_END());
  report_("ringing");
  state_ = State::kRinging;
  // With a negative answerAfterMs this time is not used; Tick checks the sign and lets waitUntil_,
  // restarted below, limit the ringing.
  answerAt_ = NowMs() + plan_.answerAfterMs;
  waitUntil_ = NowMs() + plan_.waitMs;
}

void Phone::Handle(nua_event_t event, int status, const char* phrase, nua_handle_t* nh, const sip_t* sip,
                   tagi_t tags[]) {
  // Comes before the handle check because the shutdown answer does not belong to the call. Values
  // below 200 only report progress.
  if (event == nua_r_shutdown) {
    shutdownDone_ = status >= 200;
    return;
  }
  // An INVITE on the call's own handle is a renegotiation and goes on to the code below.
  if (event == nua_i_invite && nh != nh_) {
    Incoming(nh, sip);
    return;
  }
  if (nh != nh_ || state_ == State::kDone) return;
  switch (event) {
    case nua_i_state: {
      // Runs at each state change, so a renegotiated address or format takes effect during the
      // call.
      SetPeer(tags);
      int callState = -1;
      tl_gets(tags, NUTAG_CALLSTATE_REF(callState), TAG_END());
      if (callState == nua_callstate_terminated) state_ = State::kDone;
      break;
    }
    case nua_r_invite:
      // Provisional answers may repeat, so ringing is reported once.
      if ((status == 180 || status == 183) && !ringingReported_) {
        ringingReported_ = true;
        report_("ringing");
      } else if (status >= 200 && status < 300 && state_ == State::kCalling) {
        Answered();
      } else if (status >= 300 && state_ == State::kCalling) {
        // A cause in the Reason header takes precedence over the one derived from the status.
        report_("refused " + std::to_string(status) + " " + (phrase ? phrase : "") + ", cause " +
                std::to_string(CauseOf(sip, sip::CauseFromStatus(status))));
        state_ = State::kDone;
      }
      break;
    case nua_i_bye:
      // The other side may end an answered call at any time and the result is still success;
      // before the answer it is not.
      if (state_ == State::kUp) completed_ = true;
      report_("released by line cause " + std::to_string(CauseOf(sip, kNormalClearing)));
      Finish(State::kEnding);
      break;
    case nua_i_cancel:
      // Left ringing on purpose, the call went as asked.
      if (state_ == State::kRinging && plan_.answerAfterMs < 0) completed_ = true;
      report_("cancelled by the caller");
      Finish(State::kEnding);
      break;
    case nua_r_bye:
    case nua_i_terminated: state_ = State::kDone; break;
    default: break;
  }
}

}  // namespace

namespace {

// "ADDRESS:PORT" into the plan, an IPv6 address in brackets as in a SIP
// URI ("[::1]:5060"); false when malformed.
bool ParseListen(const std::string& text, SipPhonePlan* plan) {
  // The last colon separates the port, since an IPv6 address has colons of its own.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = text.substr(0, colon);
  bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) host = host.substr(1, host.size() - 2);
  // Brackets must go with IPv6 and only with it: "::1:5060" splits into "::1" and 5060, but is
  // rejected for lacking them.
  if (sip::FamilyOf(host) != (bracketed ? AF_INET6 : AF_INET)) return false;
  char* end = nullptr;
  long port = std::strtol(text.c_str() + colon + 1, &end, 10);
  // Rejects an empty port, trailing characters and numbers outside 0 to 65535. Port 0 is allowed
  // and later makes Open pick a free one.
  if (colon + 1 == text.size() || *end != '\0' || port < 0 || port > 65535) return false;
  plan->address = host;
  plan->port = static_cast<int>(port);
  return true;
}

// The host of the address to call ("sip:95588@[::1]:5060" gives "::1").
std::string TargetHost(const std::string& target) {
  std::string rest = target.substr(target.rfind("sip:", 0) == 0 ? 4 : 0);
  size_t at = rest.find('@');
  if (at != std::string::npos) rest.erase(0, at + 1);
  if (!rest.empty() && rest.front() == '[') {
    size_t close = rest.find(']');
    // An opening bracket without its partner gives an empty host.
    return close == std::string::npos ? "" : rest.substr(1, close - 1);
  }
  return rest.substr(0, rest.find_first_of(":;?"));
}

}  // namespace

// Returns an empty string on success, else a message for the user. The plan starts from its
// defaults and may be partly filled when an error is returned.
std::string ParseSipCommand(const std::vector<std::string>& args, SipPhonePlan* plan, bool* answering) {
  *plan = SipPhonePlan{};
  *answering = !args.empty() && args[0] == "sip-answer";
  size_t i = 1;
  if (!*answering) {
    // An option in the address's place means the address was left out.
    if (args.size() < 2 || args[1].empty() || args[1].rfind("--", 0) == 0) return "sip-call needs an address to call";
    plan->target = args[1];
    i = 2;
  }
  bool listening = false;
  for (; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (*answering && option == "--busy") {
      plan->refuseStatus = 486;
      continue;
    }
    if (*answering && option == "--no-answer") {
      plan->answerAfterMs = -1;
      continue;
    }
    // The options handled above stand alone; those from here on take the next argument as their
    // value.
    if (i + 1 >= args.size()) return option + " needs a value";
    const std::string& value = args[++i];
    // Tried on every value, but the result matters only for the time options, so "--keys 12#" is
    // not rejected for being no number.
    int ms = softcard::ParseSeconds(value);
    bool isTime = option == "--keys-after" || option == "--hangup-after" || option == "--after" || option == "--wait";
    if (isTime && ms < 0) return option + " needs seconds";
    if (option == "--listen") {
      if (!ParseListen(value, plan)) return "--listen needs ADDRESS:PORT";
      listening = true;
    } else if (option == "--from" && !*answering) {
      plan->from = value;
    } else if (option == "--after" && *answering) {
      plan->answerAfterMs = ms;
    } else if (option == "--reject" && *answering) {
      // A final refusal; a redirection (3xx) would need a target to send.
      char* end = nullptr;
      long code = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || code < 400 || code > 699) return "--reject needs a status from 400 to 699";
      plan->refuseStatus = static_cast<int>(code);
    } else if (option == "--keys") {
      plan->keys = value;
    } else if (option == "--keys-after") {
      plan->keysAfterMs = ms;
    } else if (option == "--play") {
      plan->play = value;
    } else if (option == "--record") {
      plan->record = value;
    } else if (option == "--hangup-after") {
      plan->hangupAfterMs = ms;
    } else if (option == "--wait") {
      plan->waitMs = ms;
    } else {
      // Also reached by an option of the other command, such as --reject with sip-call or --from
      // with sip-answer.
      return "unknown option " + option + " for " + args[0];
    }
  }
  if (*answering && !listening) return "sip-answer needs --listen ADDRESS:PORT";
  // A phone on 127.0.0.1 reaches no IPv6 peer: an IPv6 address is called from ::1.
  if (!listening && sip::FamilyOf(TargetHost(plan->target)) == AF_INET6) plan->address = "::1";
  return {};
}

// The temporary Phone is destroyed before this returns, so the SIP shutdown, which can take up to
// three seconds, is part of the call.
int RunSipCall(const SipPhonePlan& plan, const PhoneReport& report) { return Phone(plan, report).Call(); }
int RunSipAnswer(const SipPhonePlan& plan, const PhoneReport& report) { return Phone(plan, report).Answer(); }

}  // namespace vz::farend
