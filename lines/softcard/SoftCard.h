// The software voice card: a complete CardLibrary whose channels have a
// simulated far end instead of hardware. Channels of every kind are
// declared in ShConfig.ini and ShIndex.ini (see SoftCardConfig.h); their
// audio moves in 20 ms frames of 8000 Hz A-law on one media clock thread,
// with spandsp doing DTMF, FSK, call-progress tones and their detection.
// ISUP channels exchange real Q.763 messages with the far end.
//
// Threads: each line's run thread calls the library operations for its
// own channel; the media clock thread moves audio and runs the far end's
// timers; test threads and the control socket's threads start far-end
// calls. Every channel has its own lock, taken by all of them; the far
// end's pending answers have the card's lock. Far-end events are delivered
// after the channel lock is released.
//
// Conferences and two-channel talks are mixed by ConferenceMixer on the
// same clock. Fax resource channels (kinds 5 and 9) are T.30 terminals a
// line channel connects with (FaxResources.h); the far end can send and
// receive faxes.
//
// Not offered yet (return -1): channel switching other than a fax
// channel's connection, memory block streams and monitoring records.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lines/card/CardLibrary.h"
#include "lines/softcard/ConferenceMixer.h"
#include "lines/sip/NetFarEnd.h"
#include "lines/softcard/FarEnd.h"
#include "lines/softcard/FaxResources.h"
#include "lines/softcard/MediaClock.h"
#include "lines/softcard/SoftCardConfig.h"

namespace vz::sip {
class SipTrunk;
}

namespace vz::softcard {

struct Channel;
class ControlServer;

class SoftCard final : public CardLibrary, private sip::CardSide {
 public:
  // With controlSocket, StartCti also listens on the far-end control socket
  // in the runtime directory (vuzir-farend talks to it).
  explicit SoftCard(bool controlSocket = true);
  ~SoftCard() override;

  // ---- the far end (any thread)
  // Places a call to a channel; -1 outside the range, -2 when the channel
  // is busy or its kind takes no calls.
  int FarCall(int ch, const FarCallPlan& plan, std::shared_ptr<FarSession> session);
  // Serves the next outgoing call on the plan's channels.
  int FarExpect(const FarAnswerPlan& plan, std::shared_ptr<FarSession> session);
  // One line per channel (number, kind, state, far-end activity), then one
  // per answer waiting for an outgoing call.
  std::string FarStatus();
  // The path of the control socket ("" when none).
  std::string ControlPath() const;
  // Far-end connections the control socket still holds a thread for.
  size_t ControlConnections() const;
  // The SIP port of the card's first SIP span, 0 when it has none.
  int SipPort() const;
  // The SIP port of the span carrying channel ch, 0 when none carries it.
  int SipPort(int ch) const;
  long Frames() const { return clock_.Frames(); }

  // ---- CardLibrary
  int StartCti(const std::string& configFile, const std::string& indexFile) override;
  int SetupEvents() override { return 0; }
  int SetupDefaults() override { return 0; }
  int CloseCti() override;
  std::string LastErrorText() override;
  long SerialNumber() override { return config_.serial; }
  int ChannelCount() override { return static_cast<int>(channels_.size()); }
  int ChannelKind(int ch) override;
  int ChannelState(int ch) override;
  int PendingReason(int ch) override;
  int FailureCause(int ch) override;
  int FailureInfo(int ch) override;
  int ReleaseCauseReceived(int ch) override;
  int CallerNumber(int ch, std::string* out) override;
  int CalledNumber(int ch, std::string* out) override;
  int CallerSubAddress(int ch, std::string* out) override;
  int CalledSubAddress(int ch, std::string* out) override;
  int OriginalCalledNumber(int ch, std::string* out) override;
  int SetCallerNumber(int ch, const std::string& number) override;
  int SetOriginalCalledNumber(int ch, const std::string& number) override;
  int SetSubAddresses(int ch, const std::string& caller, const std::string& called) override;
  int Pickup(int ch) override;
  int Hangup(int ch) override;
  int ResetChannel(int ch) override;
  int AutoDial(int ch, const std::string& number) override;
  int AutoDialEx(int ch, const std::string& number, int parameter) override;
  int DialStatus(int ch) override;
  int PolarityReversalCount(int ch) override;
  int AnswerCall(int ch, int chargeCode) override;
  int SetKB(int ch, int kb) override;
  int ReleaseWithCause(int ch, int cause) override;
  int AcceptCall(int ch, int flag) override;
  int SetAutoAcm(int ch, bool on) override;
  int AutoAcm(int ch) override;
  int PrepareMode3Dial(int ch) override;
  int SetChannelSetting(int ch, int setting, int value) override;
  int SetSignallingOption(int ch, bool on) override;
  int SetIsupUserPart(int ch, int messageType, std::string_view bytes) override;
  int GetIsupUserPart(int ch, int messageType, std::string* out) override;
  int SendIsupMessage(int ch, int messageType) override;
  int DtmfCount(int ch) override;
  int ReadDtmf(int ch, std::string* out) override;
  int ClearDtmf(int ch) override;
  int SendDtmf(int ch, const std::string& digits) override;
  int IsSendingDtmf(int ch) override;
  int SetDtmfStopsPlay(int ch, bool on) override;
  int PlayFile(int ch, const std::string& file, int format, int64_t offset, int64_t length) override;
  int PlayEnded(int ch) override;
  int StopPlay(int ch) override;
  int PlayMemory(int ch, const uint8_t* data, int64_t start, int64_t end, int format) override;
  int PlayMemoryEnded(int ch) override;
  int StopPlayMemory(int ch) override;
  int PlayMemBlock(int, CardBlockCallback) override { return -1; }
  int RecordMemBlock(int, CardBlockCallback) override { return -1; }
  int StopMemBlocks(int) override { return -1; }
  int RecordFile(int ch, const std::string& file, int format, int64_t position, int maxMs,
                 CardBlockCallback onBlock) override;
  int RecordEnded(int ch) override;
  int StopRecord(int ch) override;
  int RecordMemory(int ch, int capacity) override;
  int RecordedMemory(int ch, std::string* out) override;
  int RecordedMemoryFrom(int ch, size_t from, std::string* out) override;
  int StopRecordMemory(int ch) override;
  int SetRecordMixer(int ch, bool on) override;
  int SpyRecord(int, const std::string&, int) override { return -1; }
  int StopSpyRecord(int) override { return -1; }
  int SetGains(int ch, int inputGain, int outputGain) override;
  int HookState(int ch) override;
  int HookFlashCount(int ch) override;
  int RingStation(int ch, const std::string& text) override;
  int CreateConference() override { return mixer_.Create(); }
  int FreeConference(int conf) override;
  int AddToConference(int conf, int ch, int mode, int gain) override;
  int RemoveFromConference(int conf, int ch) override;
  int RecordConferenceMember(int ch, const std::string& file) override { return mixer_.RecordMember(ch, file); }
  int StopRecordConferenceMember(int handle) override { return mixer_.StopRecordMember(handle); }
  int TalkWith(int ch, int other, int gain) override;
  int StopTalkWith(int ch, int other) override;
  // Only a fax channel with a line channel, in either order (SoftCardFax.cpp).
  int ConnectChannels(int ch, int other) override;
  int DisconnectChannels(int ch, int other) override;
  int FaxSend(int ch, const std::string& file) override;
  int FaxReceive(int ch, const std::string& file) override;
  int FaxState(int ch) override;
  int FaxCheckEnd(int ch) override;
  int FaxStop(int ch) override;
  int FaxSetLocalId(int ch, const std::string& id) override;
  int EncodeFsk(int ch, std::string_view frame, int seizureBits, int markBits, std::string* encoded) override;
  int StartSendFsk(int ch, const std::string& encoded) override;
  int FskSendStatus(int ch) override;
  int StopSendFsk(int ch) override;
  int StartReceiveFsk(int ch, int timeoutMs, int maxBytes, int endByte, int flags) override;
  int FskReceiveStatus(int ch) override;
  int ReadFsk(int ch, std::string* out) override;
  int StopReceiveFsk(int ch) override;
  int ResetReceiveFsk(int ch) override;
  int SetChannelWake(int ch, CardWakeCallback wake) override;

 private:
  // ---- network far ends (sip::CardSide; the SIP thread calls them)
  int NetSeize(const std::vector<int>& channels, const sip::IncomingNumbers& numbers) override;
  void NetAlerting(int ch) override;
  void NetAnswered(int ch) override;
  void NetReleased(int ch, int cause) override;
  int NetDial(Channel* channel, const std::string& number);
  int StartSip();

  Channel* At(int ch);
  int Fail(const std::string& text, int code);
  void Tick();
  // Takes the pending answer plan serving a channel (the default when none).
  bool TakeAnswerPlan(int ch, FarAnswerPlan* plan, std::shared_ptr<FarSession>* session);
  // True when the line channel placed its current call (its fax is the calling terminal).
  bool LinePlacedCall(int ch);
  int StartFax(int faxCh, bool send, const std::string& file);

  CardConfig config_;
  std::vector<std::unique_ptr<Channel>> channels_;
  // before clock_: the clock's thread uses them until stopped
  ConferenceMixer mixer_;
  FaxResources faxes_;
  MediaClock clock_;
  bool controlSocket_;
  std::unique_ptr<ControlServer> control_;
  std::vector<std::unique_ptr<sip::SipTrunk>> sip_;  // one per SIP span, in ShIndex.ini's order
  std::mutex lock_;  // guards the error text and the pending answers
  std::string lastError_;
  struct Expectation {
    FarAnswerPlan plan;
    std::shared_ptr<FarSession> session;
  };
  std::vector<Expectation> expected_;
  std::atomic<long> frame_{0};  // advanced by the media thread, read when calls start
};

}  // namespace vz::softcard
