/*
 * Supplies the behaviour a line has when its type overrides nothing: playback on the PC sound
 * device, speech, talk-time limiting, and fixed results for the telephony operations. Blocking
 * operations sleep on the shared wake event, which state changes, the abort flag and finishing
 * players signal, and test their conditions again after waking. IsOnline must be called regularly
 * during a call, because it both starts the talk clock and enforces the limit. StartPlay, Stop,
 * ReLoopPlay and KeysLen share the playing flag, file name and position, which together let a loop
 * play repeat, pause and resume.
 */
#include "engine/TagNvCall.h"

#include <algorithm>
#include <ctime>

#include "engine/Host.h"
#include "platform/Clock.h"

namespace vz {

namespace {

// Atomic because the factories are installed from outside the line's own thread of work; users
// load the pointer once into a local, so the pointer tested is the pointer called.
std::atomic<TagPcPlayerFactory> g_playerFactory{nullptr};
std::atomic<TagSpeechFactory> g_speechFactory{nullptr};

int64_t NowSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

// TxtSpeak always gives a started speech this long before it looks whether
// the speech has ended.
constexpr int kSpeechLeadMs = 1800;

}  // namespace

void SetPcPlayerFactory(TagPcPlayerFactory factory) { g_playerFactory.store(factory); }
void SetSpeechFactory(TagSpeechFactory factory) { g_speechFactory.store(factory); }

const char* LineTypeCode(int type) {
  // The order must match the LineType values, and the bound 8 below must grow with the table. Type
  // 6 gives "SIP "; -1 and 9 give "OTH ".
  static const char* const kCodes[] = {"VIR ", "A_EX", "A_IN", "REC ", "DIG ", "H323", "SIP ", "VOIP", "FAX "};
  return type >= 0 && type <= 8 ? kCodes[type] : "OTH ";
}

// Ties state to the event, so a plain state.store anywhere ends a wait; abort is tied to it by its
// own initialiser.
TagNvCall::TagNvCall() { state.SignalTo(&wake); }
TagNvCall::~TagNvCall() = default;

bool TagNvCall::Pause(int ms) {
  // The wait yields true when the abort condition ended it, hence the negation: true here means
  // the full time passed.
  return !wake.WaitUntil(ms, [this] { return abort.load(); });
}

// An existing player is reused and a new one is made only when there is none. Without a factory
// the result is false. The play volume is read here, so a later SetVolume counts from the next
// open.
bool TagNvCall::OpenPlayer(const std::string& file, int64_t position) {
  if (!pcPlayer) {
    TagPcPlayerFactory make = g_playerFactory.load();
    if (make) pcPlayer = make();
  }
  // Set before the file is opened and started, so that even a very short play cannot finish
  // without waking the line.
  if (pcPlayer) pcPlayer->SignalOnFinish(&wake);
  if (pcPlayer && pcPlayer->Open(file, volumes[1], position)) return true;
  pcPlayer.reset();
  return false;
}

// --- base playback on the PC sound device ---

int32_t TagNvCall::PcPlay(const std::string& file, bool loop, bool wait, bool breakKey) {
  LineLog(Format("PcPlay: %s", file.c_str()));
  if (!OpenPlayer(file, 0)) return -2;
  pcPlayer->Start(loop);
  if (loop || !wait) return 0;
  while (true) {
    // The mark is taken before the conditions are tested; a signal that arrives between the tests
    // and the wait then ends the wait at once instead of being lost.
    uint64_t mark = wake.Mark();
    // The player is tested on every turn because KeysLen can restart a loop play, and a failed
    // reopening destroys the player. An abort also ends in result 0.
    if (abort.load() || !pcPlayer || pcPlayer->IsFinished()) break;
    // The base KeysLen returns 0, so a key ends the play only on a line type that overrides it.
    if (breakKey && KeysLen() > 0) {
      pcPlayer->Stop();
      if (!Pause(200)) break;
    }
    // Called for its effects, not its result: it notes state changes and hangs up when the talk
    // time is over.
    IsOnline();
    WaitForWake(mark, -1);
  }
  return 0;
}

int32_t TagNvCall::Play(const std::string& file, bool breakKey, bool) {
  // Also clears the playing flag; otherwise KeysLen, called while this file plays, could restart
  // the earlier loop play.
  Stop();
  return PcPlay(file, false, true, breakKey);
}

int32_t TagNvCall::StartPlay(const std::string& file) {
  // A failure returns before the fields change, so the previous file name and position survive.
  // When KeysLen calls this, file is playFile itself and the assignment below leaves it unchanged.
  if (!OpenPlayer(file, 0)) return -2;
  pcPlayer->Start(false);
  playFile = file;
  playing = 1;
  playStartTick = TickMs();
  playPosition = 0;
  return 0;
}

// Adds the time since the last start to the position, so several stretches accumulate: 2500 ms
// gives 20000 bytes, and after ReLoopPlay another 1000 ms gives 28000. Clearing the flag keeps a
// second Stop from adding again.
void TagNvCall::Stop() {
  if (playing) {
    // 8 bytes per millisecond: 8000 samples per second, one byte each.
    playPosition += static_cast<int64_t>(TickMs() - playStartTick) * 8;
    playing = 0;
  }
  if (pcPlayer) pcPlayer->Stop();
  pcPlayer.reset();
}

// Continues where Stop left off and returns that byte position. Refuses with -1 while playing, -2
// when no file was ever started and -3 when the file cannot be opened. The position is kept, since
// Stop adds to it.
int32_t TagNvCall::ReLoopPlay() {
  if (playing) return -1;
  if (playFile.empty()) return -2;
  if (!OpenPlayer(playFile, playPosition)) return -3;
  pcPlayer->Start(false);
  playStartTick = TickMs();
  playing = 1;
  return static_cast<int32_t>(playPosition);
}

int32_t TagNvCall::KeysLen() {
  // A loop play on the PC sound device repeats by being started again here.
  if (playing && (!pcPlayer || pcPlayer->IsFinished())) StartPlay(playFile);
  return 0;
}

int32_t TagNvCall::IsPcPlayEnd() { return !pcPlayer || pcPlayer->IsFinished() ? 1 : 0; }

// Speaks and blocks until the speech ends or abort is set. The engine lives only for this call, so
// every speech gets a new one.
int32_t TagNvCall::TxtSpeak(const std::string& text, bool isFile, int32_t voice, bool enabled) {
  if (!enabled) return -1;
  Stop();
  TagSpeechFactory make = g_speechFactory.load();
  std::unique_ptr<TagSpeechEngine> engine = make ? make() : nullptr;
  if (!engine) {
    LineNotice("TxtSpeak: no speech engine is present");
    return -1;
  }
  engine->SignalOnFinish(&wake);
  int32_t result = engine->Speak(text, isFile, voice);
  // A speech of 500 ms therefore still takes 1800 ms; abort cuts this short, and the wait below
  // then returns as well.
  if (result == 0) Pause(kSpeechLeadMs);
  wake.WaitUntil(-1, [&] { return abort.load() || !engine->IsSpeaking(); });
  // Detaches the line's event before the engine is destroyed on return.
  engine->SignalOnFinish(nullptr);
  return result;
}

// --- state and connection ---

int32_t TagNvCall::IsOnline() {
  int32_t s = state.load();
  // prevState is the state seen by the previous call, so the talk clock starts when a connection
  // is first noticed here, not when it was stored. The limit is tested from the next call on; with
  // 60, a talk of 60 seconds continues and 61 hangs up.
  if (s != prevState) {
    if (s == kCallConnected) connectTime.store(NowSeconds());
    prevState = s;
  } else if (s == kCallConnected && maxTalkTime > 0 && NowSeconds() - connectTime.load() > maxTalkTime) {
    LineLog(Format("Hangup On MaxTalkTime(%d).", maxTalkTime));
    Hangup();
    prevState = state.load();
  }
  // Read again because Hangup may just have changed it.
  return state.load() == kCallConnected;
}

int32_t TagNvCall::StatePollMs() const {
  // The talk-time limit is checked in whole seconds.
  constexpr int32_t kTalkLimitPollMs = 1000;
  bool talkLimit = maxTalkTime > 0 && state.load() == kCallConnected;
  if (!talkLimit) return unsignalledPollMs;
  // With a limit running, a poll time of -1 gives 1000, 200 stays 200, and 5000 is cut to 1000, so
  // IsOnline gets its turn about once a second.
  return unsignalledPollMs < 0 ? kTalkLimitPollMs : std::min(unsignalledPollMs, kTalkLimitPollMs);
}

// Nothing tells the caller why the sleep ended, and it may end before ms have passed, so callers
// must test their condition again.
void TagNvCall::WaitForWake(uint64_t mark, int64_t ms) { wake.WaitFor(mark, ShorterWait(ms, StatePollMs())); }

int32_t TagNvCall::SetMaxTalkTime(int32_t seconds) {
  if (seconds >= 60) {
    maxTalkTime = seconds;
    // A call already running gets the whole new limit from now: 120 set after 100 seconds allows
    // 120 more.
    connectTime.store(NowSeconds());
  } else {
    // The clock is not restarted here: setting 30 in a call 90 seconds old stores 60, which is
    // already exceeded at the next IsOnline.
    maxTalkTime = seconds >= 1 ? 60 : 0;
  }
  return maxTalkTime;
}

int32_t TagNvCall::GetHookState() { return lineType == kLineVirtual || state.load() == kCallConnected ? 1 : 0; }

void TagNvCall::LineLog(std::string_view text) const {
  if (LogLevel() != 0) LineNotice(text);
}

void TagNvCall::LineNotice(std::string_view text) const {
  // The length is passed along because a string_view need not end in a zero byte.
  WriteLog(Format("lcnt=%d, %.*s", channel, static_cast<int>(text.size()), text.data()));
}

int32_t TagNvCall::GetSigData(std::string* out) {
  if (sigReceived.empty()) return 0;
  LineLog(Format("GetSigRawData=%d", static_cast<int>(sigReceived.size())));
  *out = sigReceived;
  auto n = static_cast<int32_t>(sigReceived.size());
  sigReceived.clear();
  // Data waiting to be sent is dropped too, so a reply has to be set after the received message is
  // fetched.
  sigToSend.clear();
  return n;
}

int32_t TagNvCall::SetSigData(const std::string& bytes) {
  // 300 bytes are accepted and 301 refused; a refusal keeps the data set earlier.
  if (bytes.size() > 300) return -2;
  sigToSend = bytes;
  return static_cast<int32_t>(bytes.size());
}

int32_t TagNvCall::SetTones(const int32_t values[10]) {
  if (values[0] < 250 || values[0] > 256) return -1;
  // The tone number is both the map key and the first stored value; defining a number again
  // overwrites its parameters.
  TagSignalTone& t = tones[values[0]];
  for (int i = 0; i < 10; ++i) t.values[i] = values[i];
  return 0;
}

void TagNvCall::ClearTones() { tones.clear(); }

// --- plain defaults ---

void TagNvCall::SetCallerId(const std::string& number) { localCallerId = number; }
void TagNvCall::SetSubAddr(const std::string& a, const std::string& b) {
  subAddr[0] = a;
  subAddr[1] = b;
}
void TagNvCall::SetFirstCalleeId(const std::string& number, int32_t reason) {
  firstCalleeId = number;
  redirectReason = reason;
}
void TagNvCall::OpenLine() { lineClosed = 0; }
void TagNvCall::CloseLine() { lineClosed = 1; }
void TagNvCall::ClearKeys() {}
int32_t TagNvCall::OutCall(const std::string&) {
  // With no real far end the call connects at once. Only the state is stored; connectTime follows
  // when IsOnline sees the change.
  state.store(kCallConnected);
  return 0;
}
int32_t TagNvCall::WaitRing(int32_t) {
  state.store(kCallConnected);
  return 0;
}
int32_t TagNvCall::IsRings(int32_t) {
  state.store(kCallRinging);
  return 1;
}
int32_t TagNvCall::SetCharge(int32_t) { return 1; }
int32_t TagNvCall::Answer(int32_t charge) { return charge; }
int32_t TagNvCall::IsRinging(std::string* caller, std::string* callee) {
  // Goes through the virtual IsRings, so a line type that overrides only that and the number
  // getters is served here too. When nothing rings, both strings stay untouched.
  int32_t r = IsRings(2);
  if (r != 0) {
    GetCallerId(caller);
    GetCalleeId(callee);
  }
  return r;
}
int32_t TagNvCall::SipGetPeerMsg(std::string* a, std::string* b) {
  a->clear();
  b->clear();
  return 0;
}
int32_t TagNvCall::SetChannelOption(int32_t) { return 0; }
int32_t TagNvCall::PlayMemory(const uint8_t*, int32_t, int32_t, bool, bool) { return 0; }
int32_t TagNvCall::Record(const std::string&, int32_t, bool) { return 0; }
int32_t TagNvCall::StartRecord(const std::string&, int32_t) { return 0; }
int32_t TagNvCall::GetKeys(std::string*, int32_t, int32_t, char) { return 0; }
int32_t TagNvCall::SetKeyTime(int32_t seconds) {
  keyTimeout = seconds;
  return seconds;
}
int32_t TagNvCall::SetKeys(const std::string&) { return 0; }
// Only marks the call released; the store wakes a waiting line, which then finds IsOnline false.
void TagNvCall::Hangup() { state.store(kCallReleased); }
int32_t TagNvCall::Reserved28() { return 0; }
int32_t TagNvCall::Reserved29() { return 0; }
int32_t TagNvCall::GetCallerId(std::string* out) {
  out->clear();
  return 0;
}
int32_t TagNvCall::GetCalleeId(std::string* out) {
  out->clear();
  return 0;
}
int32_t TagNvCall::GetFirstCalleeId(std::string* out) {
  out->clear();
  return 0;
}
void TagNvCall::SetFaxLocalId(const std::string&) {}
void TagNvCall::GetFaxResource(int32_t* total, int32_t* busy) { *total = *busy = 0; }
int32_t TagNvCall::SendFax(const std::string&) { return 0; }
int32_t TagNvCall::RecvFax(const std::string&) { return 0; }
void TagNvCall::Reserved37() {}
int32_t TagNvCall::TxtSpeakToFile() { return 0; }
uint8_t TagNvCall::SetNobkringAns(uint8_t flag) { return noRingbackAnswer = flag; }
uint8_t TagNvCall::GetNobkringAns() { return noRingbackAnswer; }
// Kinds 1 and 2 select the play and talk volumes; any other kind, such as 0 or 7, sets the general
// one. The percentage is stored without a range check.
void TagNvCall::SetVolume(int32_t percent, int32_t kind) { volumes[kind == 1 || kind == 2 ? kind : 0] = percent; }
void TagNvCall::SetBusyPara(int32_t, int32_t, int32_t) {}
void TagNvCall::SetRingbackPara(int32_t, int32_t, int32_t) {}
void TagNvCall::SetSignalFreqPara(int32_t, int32_t, int32_t) {}
void TagNvCall::EnableLineSpeaker(int32_t) {}
int32_t TagNvCall::LinkTo(int32_t, int32_t) { return 0; }
int32_t TagNvCall::UnlinkTo(int32_t, int32_t) { return 0; }
int32_t TagNvCall::UnlinkAll() { return 0; }
int32_t TagNvCall::ListenTo(int32_t, int32_t) { return 0; }
int32_t TagNvCall::GetLinkList(std::vector<int32_t>*, std::vector<int32_t>*, std::vector<int32_t>*) { return 0; }
uint8_t TagNvCall::SetBreak(uint8_t flag) { return breakOnKey = flag; }
int32_t TagNvCall::Dial(const std::string&) { return 0; }
int32_t TagNvCall::ImSend(TagVarList&) { return 0; }
int32_t TagNvCall::ImTest(TagVarList&) { return 0; }
int32_t TagNvCall::ImRead(TagVarList&) { return 0; }
int32_t TagNvCall::ImRecv(TagVarList&) { return 0; }
int32_t TagNvCall::ImMsgGetField(TagVarList&) { return 0; }
int32_t TagNvCall::ImMakeAns(TagVarList&) { return 0; }
int32_t TagNvCall::ImMsgFree(TagVarList&) { return 0; }
int32_t TagNvCall::ImMakeReq(TagVarList&) { return 0; }
int32_t TagNvCall::ImFileSend(TagVarList&) { return 0; }
int32_t TagNvCall::ImFileRecv(TagVarList&) { return 0; }
int32_t TagNvCall::ImFileCheck(TagVarList&) { return 0; }
int32_t TagNvCall::ImFileEnd(TagVarList&) { return 0; }
int32_t TagNvCall::ImFileProcAnswer(TagVarList&) { return 0; }
int32_t TagNvCall::CheckDial() {
  state.store(kCallConnected);
  return 1;
}
int32_t TagNvCall::MakeRing(const std::string&) { return 0; }
int32_t TagNvCall::TransferTo(const std::string&) { return 0; }
int32_t TagNvCall::AttachPeer(TagNvCall*) { return 0; }
int32_t TagNvCall::DetachPeer() {
  // Clears this side's pointer only; the other call object is not touched.
  peer = nullptr;
  return 0;
}
int32_t TagNvCall::StartRtp() { return 0; }
int32_t TagNvCall::EndRtp() { return 0; }
int32_t TagNvCall::GetCallType() { return 0; }
int32_t TagNvCall::SendFskMsg(int32_t, const std::string&, int32_t) { return 0; }
int32_t TagNvCall::RecvFskMsg(int32_t* type, std::string* text, int32_t) {
  *type = 0;
  text->clear();
  return 0;
}
int32_t TagNvCall::SipGetDestAddr(TagVarList&) { return -1; }
int32_t TagNvCall::SipGetAccAddr(TagVarList&) { return -1; }
int32_t TagNvCall::SipSetDialRoute(TagVarList&) { return 0; }
int32_t TagNvCall::SipGetRtpCount(TagVarList&) { return 0; }
int32_t TagNvCall::SetOnSipGetAccPwd(TagVarList&) { return 0; }
int32_t TagNvCall::SetOnSipGetAccPwdIp(TagVarList&) { return 0; }
int32_t TagNvCall::SetOnSipRegisterNotify(TagVarList&) { return 0; }
// The conference operations fail with -1 by default, unlike the many defaults that return 0. The
// outputs here are not written, while RecConfRoom and PlayConfRoom set their handle to 0.
int32_t TagNvCall::CreateConfRoom(int32_t*, int32_t*) { return -1; }
int32_t TagNvCall::JoinConfRoom(int32_t, int32_t, int32_t) { return -1; }
int32_t TagNvCall::ExitConfRoom(int32_t, int32_t) { return -1; }
int32_t TagNvCall::CloseConfRoom(int32_t, int32_t) { return -1; }
int32_t TagNvCall::RecConfRoom(int32_t, int32_t, const std::string&, int32_t* handle) {
  *handle = 0;
  return -1;
}
int32_t TagNvCall::StopRecConfRoom(int32_t, int32_t, int32_t) { return -1; }
int32_t TagNvCall::RecConfMember(int32_t, const std::string&, int32_t*) { return -1; }
int32_t TagNvCall::StopRecConfMember(int32_t) { return -1; }
int32_t TagNvCall::PlayConfRoom(int32_t, int32_t, const std::string&, int32_t* handle) {
  *handle = 0;
  return -1;
}
int32_t TagNvCall::IsConfPlayEnd(int32_t, int32_t, int32_t) { return -1; }
int32_t TagNvCall::StopPlayConfRoom(int32_t, int32_t, int32_t) { return -1; }
int32_t TagNvCall::SipProxyRecv(TagVarList&) { return 0; }
int32_t TagNvCall::SipProxyGetField(TagVarList&) { return 0; }
int32_t TagNvCall::SipProxyAddField(TagVarList&) { return 0; }
int32_t TagNvCall::SipProxyRemoveField(TagVarList&) { return 0; }
int32_t TagNvCall::SipProxySend(TagVarList&) { return 0; }
int32_t TagNvCall::SipProxySendEx(TagVarList&) { return 0; }
int32_t TagNvCall::SipProxyDirAns(TagVarList&) { return 0; }
int32_t TagNvCall::SipProxySendKeepAlives(TagVarList&) { return 0; }
int32_t TagNvCall::SipUnregisterSpecUser(TagVarList&) { return 0; }
int32_t TagNvCall::SipSetRtpAddr(TagVarList&) { return 0; }
int32_t TagNvCall::SetSigPara(int32_t kind, int32_t value) {
  // Kinds 1 and 2 map to indexes 0 and 1, so this test also keeps the array access in range.
  if (kind != 1 && kind != 2) return -1;
  sigParams[kind - 1] = value;
  return 0;
}
int32_t TagNvCall::SetSigParaText(int32_t, const std::string&) { return 0; }
int32_t TagNvCall::SipGetAccStat(TagVarList&) { return 0; }
bool TagNvCall::IsMediaOk() { return true; }
int32_t TagNvCall::GetChState() { return 0; }

}  // namespace vz
