// The call object of one line: every telephony operation a script can ask
// of its line, in a fixed slot order, with the defaults a line type keeps
// when it does not override an operation.
//
// Ownership: a call object belongs to its TagTelLine and lives as long as
// the line; each script instance of the line holds a non-owning pointer.
// Threads: the operations run on the line's run thread. Other threads touch
// only the abort flag (set to make the running operation return), and read
// the state, connect time and blocked flag (status display) — those fields
// are atomics.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/TagCallState.h"
#include "platform/WakeEvent.h"

namespace vz {

class TagVar;
class TagNvCard;

// Call states.
enum CallState : int32_t {
  kCallIdle = -1, kCallDialling = 0, kCallConnected = 1, kCallReleased = 2, kCallRingbackOnly = 4,
  kCallRinging = 6, kCallDialFailed = 11, kCallReleaseHandled = 12,
};

// Line types.
enum LineType : uint8_t {
  kLineVirtual = 0, kLineAnalogTrunk = 1, kLineAnalogStation = 2, kLineRecord = 3, kLineDigital = 4,
  kLineH323 = 5, kLineSip = 6, kLineVoip = 7, kLineFax = 8,
};
// The four-character code of a line type ("VIR ", "A_EX", ..., "OTH ").
const char* LineTypeCode(int type);

// The PC sound player the base playback operations use; the media layer
// installs the factory at start-up.
class TagPcPlayer {
 public:
  virtual ~TagPcPlayer() = default;
  // Opens the file at a byte position with a volume in percent.
  virtual bool Open(const std::string& file, int volume, int64_t position) = 0;
  virtual void Start(bool loop) = 0;
  virtual void Stop() = 0;
  virtual bool IsFinished() = 0;
  // Signals the event whenever a play of this player finishes (nullptr:
  // none), so the line waiting for it need not poll.
  virtual void SignalOnFinish(TagWakeEvent* event) = 0;
};
using TagPcPlayerFactory = std::unique_ptr<TagPcPlayer> (*)();
void SetPcPlayerFactory(TagPcPlayerFactory factory);

// A text-to-speech engine for TxtSpeak; the speech layer installs the factory.
class TagSpeechEngine {
 public:
  virtual ~TagSpeechEngine() = default;
  // Starts speaking; 0 when speaking started.
  virtual int32_t Speak(const std::string& text, bool isFile, int32_t voice) = 0;
  virtual bool IsSpeaking() = 0;
  // Signals the event when the speech finishes; set before Speak.
  virtual void SignalOnFinish(TagWakeEvent* event) = 0;
};
using TagSpeechFactory = std::unique_ptr<TagSpeechEngine> (*)();
void SetSpeechFactory(TagSpeechFactory factory);

struct TagSignalTone {
  int32_t values[10] = {};  // tone number, then nine parameters
};

using TagVarList = std::vector<TagVar*>;

class TagNvCall {
 public:
  TagNvCall();

  // --- virtual operations in slot order ---
  virtual int32_t ReLoopPlay();
  virtual void SetCallerId(const std::string& number);
  virtual void SetSubAddr(const std::string& a, const std::string& b);
  virtual void SetFirstCalleeId(const std::string& number, int32_t reason);
  virtual void OpenLine();
  virtual void CloseLine();
  virtual void ClearKeys();
  virtual int32_t OutCall(const std::string& number);
  virtual int32_t WaitRing(int32_t rings);
  virtual int32_t IsRings(int32_t rings);
  virtual int32_t SetCharge(int32_t flag);
  virtual int32_t Answer(int32_t charge);
  virtual int32_t IsRinging(std::string* caller, std::string* callee);
  virtual int32_t SipGetPeerMsg(std::string* a, std::string* b);
  virtual int32_t SetChannelOption(int32_t value);
  virtual int32_t Play(const std::string& file, bool breakOnKey, bool systemSound);
  virtual int32_t PlayMemory(const uint8_t* data, int32_t offset, int32_t length, bool loop, bool breakOnKey);
  virtual int32_t StartPlay(const std::string& file);
  virtual int32_t PcPlay(const std::string& file, bool loop, bool wait, bool breakOnKey);
  virtual int32_t IsPcPlayEnd();
  virtual int32_t Record(const std::string& file, int32_t seconds, bool breakOnKey);
  virtual int32_t StartRecord(const std::string& file, int32_t seconds);
  virtual int32_t GetKeys(std::string* keys, int32_t maxLen, int32_t timeout, char endKey);
  virtual int32_t SetKeyTime(int32_t seconds);
  virtual int32_t SetKeys(const std::string& digits);
  virtual int32_t KeysLen();
  virtual void Stop();
  virtual void Hangup();
  virtual int32_t Reserved28();
  virtual int32_t Reserved29();
  virtual int32_t GetCallerId(std::string* out);
  virtual int32_t GetCalleeId(std::string* out);
  virtual int32_t GetFirstCalleeId(std::string* out);
  virtual void SetFaxLocalId(const std::string& id);
  virtual void GetFaxResource(int32_t* total, int32_t* busy);
  virtual int32_t SendFax(const std::string& file);
  virtual int32_t RecvFax(const std::string& file);
  virtual void Reserved37();
  virtual int32_t TxtSpeak(const std::string& text, bool isFile, int32_t voice, bool enabled);
  virtual int32_t TxtSpeakToFile();
  virtual uint8_t SetNobkringAns(uint8_t flag);
  virtual uint8_t GetNobkringAns();
  virtual void SetVolume(int32_t percent, int32_t kind);
  virtual void SetBusyPara(int32_t a, int32_t b, int32_t c);
  virtual void SetRingbackPara(int32_t a, int32_t b, int32_t c);
  virtual void SetSignalFreqPara(int32_t a, int32_t b, int32_t c);
  virtual void EnableLineSpeaker(int32_t value);
  virtual int32_t LinkTo(int32_t line, int32_t mode);
  virtual int32_t UnlinkTo(int32_t line, int32_t mode);
  virtual int32_t UnlinkAll();
  virtual int32_t ListenTo(int32_t line, int32_t mode);
  virtual int32_t GetLinkList(std::vector<int32_t>* lines, std::vector<int32_t>* listen, std::vector<int32_t>* modes);
  virtual uint8_t SetBreak(uint8_t flag);
  virtual int32_t Dial(const std::string& number);
  virtual int32_t ImSend(TagVarList& args);
  virtual int32_t ImTest(TagVarList& args);
  virtual int32_t ImRead(TagVarList& args);
  virtual int32_t ImRecv(TagVarList& args);
  virtual int32_t ImMsgGetField(TagVarList& args);
  virtual int32_t ImMakeAns(TagVarList& args);
  virtual int32_t ImMsgFree(TagVarList& args);
  virtual int32_t ImMakeReq(TagVarList& args);
  virtual int32_t ImFileSend(TagVarList& args);
  virtual int32_t ImFileRecv(TagVarList& args);
  virtual int32_t ImFileCheck(TagVarList& args);
  virtual int32_t ImFileEnd(TagVarList& args);
  virtual int32_t ImFileProcAnswer(TagVarList& args);
  virtual int32_t CheckDial();
  virtual int32_t MakeRing(const std::string& pattern);
  virtual int32_t GetHookState();
  virtual int32_t TransferTo(const std::string& number);
  virtual int32_t IsOnline();
  virtual int32_t AttachPeer(TagNvCall* peer);
  virtual int32_t DetachPeer();
  virtual int32_t StartRtp();
  virtual int32_t EndRtp();
  virtual int32_t GetCallType();
  virtual int32_t SendFskMsg(int32_t type, const std::string& text, int32_t timeout);
  virtual int32_t RecvFskMsg(int32_t* type, std::string* text, int32_t timeout);
  virtual int32_t SipGetDestAddr(TagVarList& args);
  virtual int32_t SipGetAccAddr(TagVarList& args);
  virtual int32_t SipSetDialRoute(TagVarList& args);
  virtual int32_t SipGetRtpCount(TagVarList& args);
  virtual int32_t SetOnSipGetAccPwd(TagVarList& args);
  virtual int32_t SetOnSipGetAccPwdIp(TagVarList& args);
  virtual int32_t SetOnSipRegisterNotify(TagVarList& args);
  virtual int32_t CreateConfRoom(int32_t* mediaKind, int32_t* room);
  virtual int32_t JoinConfRoom(int32_t room, int32_t mediaKind, int32_t listen);
  virtual int32_t ExitConfRoom(int32_t room, int32_t mediaKind);
  virtual int32_t CloseConfRoom(int32_t room, int32_t mediaKind);
  virtual int32_t RecConfRoom(int32_t room, int32_t mediaKind, const std::string& file, int32_t* handle);
  virtual int32_t StopRecConfRoom(int32_t room, int32_t mediaKind, int32_t handle);
  virtual int32_t RecConfMember(int32_t channel, const std::string& file, int32_t* handle);
  virtual int32_t StopRecConfMember(int32_t handle);
  virtual int32_t PlayConfRoom(int32_t room, int32_t mediaKind, const std::string& file, int32_t* handle);
  virtual int32_t IsConfPlayEnd(int32_t room, int32_t mediaKind, int32_t handle);
  virtual int32_t StopPlayConfRoom(int32_t room, int32_t mediaKind, int32_t handle);
  virtual int32_t SipProxyRecv(TagVarList& args);
  virtual int32_t SipProxyGetField(TagVarList& args);
  virtual int32_t SipProxyAddField(TagVarList& args);
  virtual int32_t SipProxyRemoveField(TagVarList& args);
  virtual int32_t SipProxySend(TagVarList& args);
  virtual int32_t SipProxySendEx(TagVarList& args);
  virtual int32_t SipProxyDirAns(TagVarList& args);
  virtual int32_t SipProxySendKeepAlives(TagVarList& args);
  virtual int32_t SipUnregisterSpecUser(TagVarList& args);
  virtual int32_t SipSetRtpAddr(TagVarList& args);
  virtual int32_t SetSigPara(int32_t kind, int32_t value);
  virtual int32_t SetSigParaText(int32_t kind, const std::string& text);
  virtual int32_t SipGetAccStat(TagVarList& args);
  virtual bool IsMediaOk();
  virtual int32_t GetChState();
  virtual ~TagNvCall();

  TagNvCall(const TagNvCall&) = delete;
  TagNvCall& operator=(const TagNvCall&) = delete;

  // --- non-virtual operations ---
  // "lcnt=%d, %s" into the run log when the log level is not 0.
  void LineLog(std::string_view text) const;
  // The same whatever the level (failures).
  void LineNotice(std::string_view text) const;
  // 60 or more: stored, talk clock restarted; 1..59: 60; else 0 (no limit).
  int32_t SetMaxTalkTime(int32_t seconds);
  // Signalling data received: copies and clears it; returns its length (0 when none).
  int32_t GetSigData(std::string* out);
  // Signalling data to send: -2 over 300 bytes, else the length.
  int32_t SetSigData(const std::string& bytes);
  // How long a waiting line may sleep before it must call IsOnline again
  // (ms; -1 without limit): every state change signals `wake` except the
  // ones a line type only learns by polling, and a talk-time limit is due
  // at its second.
  int32_t StatePollMs() const;
  // Sleeps until `wake` is signalled after mark, or ms pass (negative: no
  // limit), and never longer than StatePollMs() allows.
  void WaitForWake(uint64_t mark, int64_t ms);
  // Tone definitions: -1 unless the tone number is 250..256.
  int32_t SetTones(const int32_t values[10]);
  void ClearTones();

  // --- fields ---
  int32_t initResult = 0;
  std::string name;                      // at most 80 bytes
  // Signalled by whatever a waiting line waits for: the call's state, the
  // abort flag, keys, messages and the script's run flags.
  TagWakeEvent wake;
  TagWakeFlag abort{&wake};              // makes the running operation return
  int32_t channel = 0;                   // card channel; a virtual line's line number
  std::atomic<int32_t> blocked{0};
  TagCallState state{kCallIdle};
  int32_t prevState = kCallIdle;
  int32_t maxTalkTime = 0;               // seconds, 0 for none
  std::atomic<int64_t> connectTime{0};   // seconds since the epoch
  uint8_t noRingbackAnswer = 0;
  int32_t volumes[3] = {100, 100, 100};  // general, play, talk
  uint8_t lineClosed = 0;
  uint8_t breakOnKey = 1;
  int32_t speechKind = 0;
  std::string keys;                      // DTMF digits received, not yet consumed
  int32_t keyTimeout = 0;                // inter-key seconds, 0 for none
  int32_t dialFailureMode = 0;
  std::unique_ptr<TagPcPlayer> pcPlayer;
  TagNvCard* card = nullptr;
  uint8_t lineType = kLineVirtual;
  uint8_t playing = 0;
  std::string playFile;
  uint32_t playStartTick = 0;
  int64_t playPosition = 0;              // bytes into playFile for a resumed loop play
  std::string callerId, calleeId, localCallerId;
  std::string subAddr[2];
  int32_t backwardIndicators[2] = {0, 0};
  int32_t releaseCause = 0;
  std::string firstCalleeId;
  int32_t redirectReason = 0;
  std::map<int32_t, TagSignalTone> tones;
  int32_t dialCheckMode = 0, dialCheckParam = 0;
  std::string sigReceived;               // raw signalling message received
  std::string sigToSend;                 // raw signalling message to send
  int32_t mediaChannel = 0;              // external media channel handle
  TagNvCall* peer = nullptr;
  int32_t callType = 0;
  int32_t hangupCause = 0;
  int32_t recordPosition = 0;
  int32_t lastConfFlag = 0;
  int32_t sigParams[2] = {-1, -1};
  int32_t unsignalledPollMs = -1;        // set by line types whose far-end changes do not signal `wake`

 protected:
  // Waits ms milliseconds; false (at once) when the abort flag is set.
  bool Pause(int ms);
  // Opens (or reopens) the PC player on a file; false (player destroyed) when it cannot.
  bool OpenPlayer(const std::string& file, int64_t position);
};

}  // namespace vz
