// A SIP trunk carrying the calls of a span of soft-card channels: Sofia-SIP's
// nua runs in the trunk's own thread (an su_root loop), each call has its
// RTP session, and the card sees only its channels' ISUP states.
//
// Threads: the SIP thread owns every nua handle and the calls' signalling
// state; line threads reach it through a command queue (a pipe wakes the
// loop); the media clock thread only touches the calls' RTP sessions.
#pragma once
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lines/sip/NetFarEnd.h"
#include "lines/sip/RtpSession.h"
#include "lines/sip/SipConfig.h"
#include "platform/Thread.h"

namespace vz::sip {

class SipTrunk final : public NetFarEnd {
 public:
  // `channels` are the card channels the trunk carries; an outgoing call
  // still unanswered after noAnswerSeconds is cancelled (cause 19).
  SipTrunk(SipConfig cfg, std::vector<int> channels, int noAnswerSeconds, CardSide& card);
  ~SipTrunk() override;

  // Where the trunk reports the changes of its registration (one line of
  // text each, never a credential); stderr unless set before Start.
  using Log = std::function<void(const std::string& line)>;
  void SetLog(Log log) { log_ = std::move(log); }
  // Starts listening; an empty text on success, else why not.
  std::string Start();
  // Ends every call and stops the thread.
  void Stop();
  // The SIP port listened on (useful with SipPort = 0).
  int Port() const { return port_; }
  bool Carries(int ch) const { return SlotOf(ch) != nullptr; }
  // The last final status of the registration and of the keep-alive
  // OPTIONS; 0 before the first.
  int RegisterStatus() const { return registerStatus_; }
  int KeepAliveStatus() const { return keepAliveStatus_; }

  void LineAlerting(int ch) override;
  void LineEarlyMedia(int ch) override;
  void LineAnswered(int ch) override;
  void LineReleased(int ch, int cause) override;
  void LineDials(int ch, const std::string& from, const std::string& to) override;
  bool LineKeys(int ch, const std::string& digits) override;
  bool SendingKeys(int ch) override;
  void Media(int ch, const uint8_t* out, uint8_t* in, std::string* keys) override;

  struct Slot;
  struct Stack;

 private:
  struct Command {
    enum Kind { kAlert, kEarly, kAnswer, kRelease, kDial } kind;
    int ch;
    int cause = 0;
    std::string from, to;
  };
  Slot* SlotOf(int ch) const;
  void Post(Command c);
  void Run();

  SipConfig cfg_;
  std::vector<int> channels_;
  int noAnswerMs_;
  CardSide& card_;
  Log log_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<int> slotOfChannel_;  // index into slots_, -1 for channels not carried
  std::unique_ptr<Stack> stack_;    // the SIP thread's
  TagThread thread_;
  std::atomic<int> port_{0};
  std::atomic<int> registerStatus_{0}, keepAliveStatus_{0};
  std::atomic<bool> quit_{false};
  std::mutex startLock_;
  std::string startError_;
  std::atomic<int> started_{0};  // 0 starting, 1 up, -1 failed
  std::mutex queueLock_;
  std::deque<Command> queue_;
  int wake_[2] = {-1, -1};
};

}  // namespace vz::sip
