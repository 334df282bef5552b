// The call object of one voice-card channel: answering, dialling with
// progress supervision, release, and (TagShCallVoice.cpp) playing,
// recording, DTMF keys and FSK messages, and (TagShCallFax.cpp) faxes
// through a fax resource channel lent by the drive, all through the card
// library.
//
// Made by TagShDrive, owned by its line; every operation runs on the line's
// run thread. Other threads read the state and blocked flag (atomics in
// TagNvCall) and set the abort flag. The only field the card's media
// thread touches is the mute counter of a silence-stopped recording.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/TagNvCall.h"
#include "lines/card/CardLibrary.h"
#include "lines/card/Isup.h"

namespace vz {

class TagShDrive;

class TagShCall final : public TagNvCall {
 public:
  TagShCall(TagShDrive& drive, int32_t channel, int32_t kind);
  ~TagShCall() override;

  // incoming calls
  int32_t IsRinging(std::string* caller, std::string* callee) override;
  int32_t WaitRing(int32_t rings) override;
  int32_t IsRings(int32_t rings) override;
  int32_t SetCharge(int32_t flag) override;
  int32_t Answer(int32_t charge) override;
  // outgoing calls
  int32_t Dial(const std::string& number) override;
  int32_t CheckDial() override;
  int32_t OutCall(const std::string& number) override;
  // ids and signalling
  void SetCallerId(const std::string& number) override;
  void SetFirstCalleeId(const std::string& number, int32_t reason) override;
  int32_t GetCallerId(std::string* out) override;
  int32_t GetCalleeId(std::string* out) override;
  int32_t GetFirstCalleeId(std::string* out) override;
  int32_t SetSigPara(int32_t kind, int32_t value) override;
  int32_t GetChState() override;
  int32_t SetChannelOption(int32_t value) override;
  // line state
  int32_t IsOnline() override;
  int32_t GetHookState() override;
  int32_t MakeRing(const std::string& pattern) override;
  void Hangup() override;
  // voice, keys and FSK (TagShCallVoice.cpp)
  int32_t Play(const std::string& file, bool breakOnKey, bool systemSound) override;
  int32_t PlayMemory(const uint8_t* data, int32_t offset, int32_t length, bool loop, bool breakOnKey) override;
  int32_t StartPlay(const std::string& file) override;
  int32_t ReLoopPlay() override;
  void Stop() override;
  int32_t Record(const std::string& file, int32_t seconds, bool breakOnKey) override;
  int32_t StartRecord(const std::string& file, int32_t seconds) override;
  void SetVolume(int32_t percent, int32_t kind) override;
  uint8_t SetBreak(uint8_t flag) override;
  int32_t GetKeys(std::string* keys, int32_t maxLen, int32_t timeout, char endKey) override;
  int32_t KeysLen() override;
  void ClearKeys() override;
  int32_t SetKeys(const std::string& digits) override;
  int32_t SendFskMsg(int32_t type, const std::string& text, int32_t parameter) override;
  int32_t RecvFskMsg(int32_t* type, std::string* text, int32_t timeout) override;
  // links, card conferences and named-room conferences (TagShCallLinks.cpp)
  int32_t LinkTo(int32_t line, int32_t mode) override;
  int32_t ListenTo(int32_t line, int32_t mode) override;
  int32_t UnlinkTo(int32_t line, int32_t mode) override;
  int32_t UnlinkAll() override;
  int32_t GetLinkList(std::vector<int32_t>* lines, std::vector<int32_t>* listen, std::vector<int32_t>* modes) override;
  int32_t CreateConfRoom(int32_t* mediaKind, int32_t* room) override;
  int32_t JoinConfRoom(int32_t room, int32_t mediaKind, int32_t listen) override;
  int32_t ExitConfRoom(int32_t room, int32_t mediaKind) override;
  int32_t CloseConfRoom(int32_t room, int32_t mediaKind) override;
  int32_t RecConfRoom(int32_t room, int32_t mediaKind, const std::string& file, int32_t* handle) override;
  int32_t StopRecConfRoom(int32_t room, int32_t mediaKind, int32_t handle) override;
  int32_t RecConfMember(int32_t channel, const std::string& file, int32_t* handle) override;
  int32_t StopRecConfMember(int32_t handle) override;
  int32_t PlayConfRoom(int32_t room, int32_t mediaKind, const std::string& file, int32_t* handle) override;
  int32_t IsConfPlayEnd(int32_t room, int32_t mediaKind, int32_t handle) override;
  int32_t StopPlayConfRoom(int32_t room, int32_t mediaKind, int32_t handle) override;
  // fax (TagShCallFax.cpp)
  void SetFaxLocalId(const std::string& id) override;
  void GetFaxResource(int32_t* total, int32_t* busy) override;
  int32_t SendFax(const std::string& file) override;
  int32_t RecvFax(const std::string& file) override;

  int32_t signalling = 0;
  int32_t kind = 0;  // the card's channel kind
  int32_t redirectReasonAcm = 0;

 private:
  CardLibrary& Lib();
  bool IsStation() const { return lineType == kLineAnalogStation; }
  bool IsAnalogTrunk() const { return kind == 0; }
  // Polls the card's channel state (logging changes, keeping the blocked flag).
  int32_t PollState();
  // Waits until the channel state is s; false after `seconds` or on abort.
  bool WaitForState(int32_t s, int32_t seconds);
  bool WaitUnblocked();
  // How long a dialling line may wait for the card before a dial time
  // limit is due (ms, -1 without limit).
  int64_t DialDeadlineMs() const;
  void Connected();
  bool IsIncoming(int32_t a);
  void ReadIncomingIam();
  std::string BuildOutgoingIam(const std::string& number);
  int32_t ReadAcm();
  void SetReleaseData();
  bool CheckColorRing();
  void LoopPlayUpkeep();
  // A station's hook state: follows it into the call state and returns it.
  int32_t FollowHook(bool takeFlashes);
  void RefreshKeys();
  std::string LastError();
  // links (TagShCallLinks.cpp); the member list and the card driver's
  // membership records are guarded by the card lock
  struct ConfMember {
    int32_t channel;
    uint8_t listen;  // 1 when the channel only listens
    int32_t mode;    // the mode given to the link operation
  };
  int32_t Join(int32_t line, int32_t mode, bool listen);
  int32_t AddToConf(TagShCall& dest, bool listen, int32_t mode);
  int32_t RemoveFromConf(int32_t dest);
  void FreeConf(bool removeOwn);
  int32_t TalkGain() const;
  // Connects the fax channel of pool record `index` with this line; false (released) when it cannot.
  bool ConnectFax(int32_t index, int32_t faxCh);
  // Waits for the running fax to end, the line to drop or the line to be stopped; the fax's result.
  int32_t WaitFaxEnd(int32_t faxCh);

  TagShDrive& drive_;
  int32_t lastChState_ = -1;
  isup::Iam iam_;
  std::string iamRaw_;
  bool colorRingChecked_ = false;
  bool mobileCallee_ = false;
  uint32_t dialStartTick_ = 0;
  uint8_t charge_ = 1;
  bool pendingIncoming_ = false;
  bool memoryPlaying_ = false;
  std::atomic<int32_t> muteCount_{0};
  bool dialInProgress_ = false;
  bool autoAcm_ = true;
  int32_t channelOption_ = 0;
  std::vector<ConfMember> confMembers_;  // the conference this line set up, as it sees it
  std::string faxLocalId_;  // at most 20 characters
};

}  // namespace vz
