/*
 * Runs one voice-card channel through a call, turning the card's channel state, dial status and
 * signalling messages into the call state that scripts see. An incoming call goes from IsRinging,
 * which accepts it and reads the numbers, through SetCharge to Answer; an outgoing one goes from
 * Dial, which only starts it, to repeated CheckDial calls, with OutCall wrapping both in one
 * blocking loop. Failures and far-end releases found on the way end in Hangup, which returns the
 * channel to idle and resets the per-call fields. Waiting loops take a wake mark before they test
 * their condition, so a card event arriving between the test and the wait is not lost.
 */
#include "lines/TagShCall.h"

#include <cstdio>
#include <ctime>

#include "engine/Host.h"
#include "lines/PickupPause.h"
#include "lines/TagNameConfCtrl.h"
#include "lines/TagShDrive.h"
#include "platform/Clock.h"

namespace vz {

namespace {

// Numbers the dump files of all call objects, so a later message on the same channel does not
// overwrite an earlier dump. It is atomic because each line runs on its own thread.
std::atomic<int> g_signalDumpCounter{0};

// An analog trunk's dialling gives up after 45 s, its wait for the
// exchange's polarity reversal after 30 s.
constexpr int64_t kAnalogDialLimitMs = 45000, kPolarityLimitMs = 30001;

// With the raw log on, received IAM and ACM bytes are kept for debugging.
void DumpSignal(const char* pattern, int channel, const std::string& bytes) {
  // Below log level 2 nothing is written and no number is used up. A dump file that cannot be
  // opened is skipped silently, so dumping cannot disturb the call.
  if (LogLevel() <= 1) return;
  std::string name = Format(pattern, channel, g_signalDumpCounter.fetch_add(1));
  if (std::FILE* f = std::fopen(name.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

// Dial progress failures of CheckDial by the card's dial status.
int32_t DialFailureCode(int32_t status) {
  // These values become CheckDial's result, and OutCall passes them on once Hangup has moved the
  // state away from dialling. A positive status without a case of its own gives -4.
  switch (status) {
    case kDialNoDialTone: return -1;
    case kDialBusy: return -3;
    case kDialNoAnswer: return -2;
    case kDialRejected: return -5;
    default: return status <= 0 ? -6 : -4;
  }
}

}  // namespace

// The signalling comes from the channel kind and the drive's default, and later branches rely on
// it, so it is set before any card option that depends on it.
TagShCall::TagShCall(TagShDrive& drive, int32_t ch, int32_t cardKind) : drive_(drive) {
  channel = ch;
  kind = cardKind;
  TagShKindInfo info = ShKindInfo(cardKind, drive.defaultSignalling);
  lineType = static_cast<uint8_t>(info.lineType);
  signalling = info.signalling;
  for (int k = 0; k < 3; ++k) SetVolume(100, k);
  SetChannelOption(0);
  if (signalling == kSigIsup) Lib().SetAutoAcm(channel, false);  // WaitRing sends the ACM itself
  if (IsAnalogTrunk()) {
    Lib().SetChannelSetting(channel, 96, 96);
    Lib().SetChannelSetting(channel, 2, 43414);
  }
  // A card that cannot wake the line is looked at every 20 ms by a waiting line.
  if (Lib().SetChannelWake(channel, [this] { wake.Signal(); }) != 0) unsignalledPollMs = 20;
}

// The wake callback captures this object, so it is taken back before the object goes; otherwise
// the card could signal a destroyed call.
TagShCall::~TagShCall() { Lib().SetChannelWake(channel, nullptr); }

CardLibrary& TagShCall::Lib() { return drive_.Library(); }

std::string TagShCall::LastError() { return Lib().LastErrorText(); }

// Every state read that should count goes through here, since GetChState returns only the value
// remembered here. A state is logged when it differs from the last one, which keeps fast polling
// from filling the log.
int32_t TagShCall::PollState() {
  int32_t a = Lib().ChannelState(channel);
  if (a != lastChState_) {
    LineLog(Format("chState=%d", a));
    lastChState_ = a;
  }
  // Only idle and blocked change the flag; in any other state it keeps its last value.
  if (a == kChIdle) blocked.store(0);
  if (a == kChBlocked) blocked.store(1);
  return a;
}

// The state is tested at least once even with a zero limit, but an abort wins over a state already
// reached. Elapsed time is an unsigned difference, so it stays right when the tick counter wraps:
// start 4294967000 and now 704 give 1000 ms.
bool TagShCall::WaitForState(int32_t s, int32_t seconds) {
  uint32_t start = TickMs();
  while (true) {
    uint64_t mark = wake.Mark();
    if (abort.load()) return false;
    if (PollState() == s) return true;
    if (TickMs() - start >= static_cast<uint32_t>(seconds) * 1000u) return false;
    // The limit is passed less 1 ms because the test above is "at least" while this helper counts
    // until a time is exceeded. For 10 s the wait is due once more than 9999 ms have gone.
    WaitForWake(mark, MsUntilPassed(start, int64_t{seconds} * 1000 - 1));
  }
}

bool TagShCall::WaitUnblocked() {
  if (WaitForState(kChIdle, 40)) {
    blocked.store(0);
    return true;
  }
  // Only channels 0, 30, 60 and so on raise the notice, so a fault on a whole group does not
  // produce one per channel.
  if (channel % 30 == 0) LineNotice(Format("WaitUnblocked() err, timeout, state=%d", lastChState_));
  blocked.store(1);
  return false;
}

void TagShCall::Connected() {
  state.store(kCallConnected);
  connectTime.store(static_cast<int64_t>(std::time(nullptr)));
}

// Pending alone is not enough: the same card state also appears when the far end releases, and
// only the pending reason tells the two apart.
bool TagShCall::IsIncoming(int32_t a) {
  return a == kChSeized || (a == kChPending && Lib().PendingReason(channel) == kPendingIncoming);
}

// ---------------------------------------------------------------- incoming

void TagShCall::ReadIncomingIam() {
  // iam_ is cleared before the length check, so a message under 14 bytes leaves no numbers from an
  // earlier call behind. In that case sigReceived keeps its old content, while iamRaw_ holds the
  // short bytes.
  std::string raw;
  int r = Lib().GetIsupUserPart(channel, kIsupIam, &raw);
  if (raw.size() > 256) raw.resize(256);
  LineLog(Format("SsmGetIsupUPPara(IAM), ret=%d, len=%d", r, static_cast<int>(raw.size())));
  DumpSignal("iam%02d_%d.dat", channel, raw);
  iam_ = isup::Iam{};
  iamRaw_ = raw;
  if (raw.size() < 14) return;
  int parsed = isup::ParseIam(raw, &iam_);
  sigReceived = raw.size() > isup::kLabelBytes && !iam_.label.empty() ? raw.substr(isup::kLabelBytes) : raw;
  LineLog(Format("iam.Init()=%d, iam.redirCase=%d, called=%s", parsed, iam_.redirCase, iam_.called.c_str()));
}

// Returns 1 for a call and 0 for none, without waiting. A station "rings" when its handset is
// lifted, and then caller and callee are not written. For a trunk, the card's numbers are taken
// first and non-empty numbers from the IAM replace them.
int32_t TagShCall::IsRinging(std::string* caller, std::string* callee) {
  if (IsStation()) {
    if (GetHookState() == 0) return 0;
    pendingIncoming_ = true;
    peer = nullptr;
    return 1;
  }
  if (!IsIncoming(PollState())) {
    pendingIncoming_ = false;
    return 0;
  }
  peer = nullptr;
  Lib().AcceptCall(channel, 1);
  if (signalling == kSigIsup) ReadIncomingIam();
  std::string number, sub;
  Lib().CallerNumber(channel, &number);
  callerId = number;
  // The sub-address is joined with a dash: number 1234 with sub-address 56 gives "1234-56".
  if (signalling == kSigNone && Lib().CallerSubAddress(channel, &sub) > 0) callerId = number + "-" + sub;
  if (signalling == kSigIsup && !iam_.calling.empty()) callerId = iam_.calling;
  Lib().CalledNumber(channel, &number);
  calleeId = number;
  if (signalling == kSigNone && Lib().CalledSubAddress(channel, &sub) > 0) calleeId = number + "-" + sub;
  if (signalling == kSigIsup && !iam_.called.empty()) calleeId = iam_.called;
  LineLog(Format("Caller: %s, Called: %s", callerId.c_str(), calleeId.c_str()));
  state.store(kCallRinging);
  LineLog("ConnStat = CONNSTAT_RINGS.");
  GetCallerId(caller);
  GetCalleeId(callee);
  ClearKeys();
  // Arms SetCharge, which does nothing without this mark and clears it when it runs.
  pendingIncoming_ = true;
  return 1;
}

// Blocks without a time limit until a call comes or the line is aborted. Both endings return 0, so
// the caller must look at the call state; -1 means only that rings was below 1.
int32_t TagShCall::WaitRing(int32_t rings) {
  ClearKeys();
  if (rings < 1) return -1;
  autoAcm_ = Lib().AutoAcm(channel) > 0;
  std::string caller, callee;
  while (!abort.load()) {
    uint64_t mark = wake.Mark();
    int32_t r = IsRinging(&caller, &callee);
    if (r > 0) {
      // The first ring has already been seen, so only the remaining ones are waited for, at 1600
      // ms each: 3 rings wait 3200 ms and 1 ring waits 0. Digital lines skip this. An abort during
      // the pause leaves the call unanswered.
      if (lineType != kLineDigital && !Pause(rings * 1600 - 1600)) break;
      pendingIncoming_ = true;
      Connected();
      if (!autoAcm_) SetCharge(charge_);
      Answer(charge_);
      break;
    }
    if (r < 0) break;
    WaitForWake(mark, -1);
  }
  ClearKeys();
  return 0;
}

// Unlike WaitRing it does not wait for a call to arrive, and it counts rings as seconds: rings = 3
// pauses twice, about 2 s, before answering.
int32_t TagShCall::IsRings(int32_t rings) {
  std::string caller, callee;
  int32_t r = IsRinging(&caller, &callee);
  if (r <= 0) return r;
  // Comes before the ringing pauses so that a digital exchange gets its response at once and not
  // only when the call is answered.
  SetCharge(1);
  for (int second = 1; second < rings && !abort.load(); ++second) {
    if (IsStation() && Lib().HookState(channel) == 0) break;
    if (PollState() == kChIdle) {  // the caller gave up
      Hangup();
      return 0;
    }
    Pause(1000);
  }
  Answer(1);
  return r;
}

// Tells the exchange that the incoming call is accepted and whether it is charged. Returns 0
// without acting on a non-digital line or with no pending call, -1 after hanging up when the
// channel does not become pending within 10 s, otherwise the flag.
int32_t TagShCall::SetCharge(int32_t flag) {
  if (lineType != kLineDigital || !pendingIncoming_) return 0;
  charge_ = static_cast<uint8_t>(flag);
  Connected();
  lastConfFlag = 0;
  // Cleared before anything is sent, so a second SetCharge for the same call does not send a
  // second response.
  pendingIncoming_ = false;
  if (Lib().AutoAcm(channel) > 0) return Answer(flag);
  if (!WaitForState(kChPending, 10)) {
    LineLog(Format("WaitForState(S_CALL_PENDING) timeout, state=%d", lastChState_));
    Hangup();
    return -1;
  }
  if (signalling == kSigIsup) {
    // The response travels against the direction of the IAM, so the label is swapped. Without a
    // label from the IAM, the channel's own routing label is used.
    std::string label = isup::SwapLabel(iam_.label.empty() ? isup::RoutingLabel(channel) : iam_.label);
    std::string acm;
    // A script may supply its own ACM without the label, which is added here. It must be longer
    // than 6 bytes and start with the ACM type, and it is used for one call only; otherwise an ACM
    // is built from the flag and the IAM's redirection data.
    if (sigToSend.size() > 6 && static_cast<uint8_t>(sigToSend[0]) == isup::kAcm) {
      LineLog(Format("ACM sigLenEx: %d", static_cast<int>(sigToSend.size())));
      acm = label + sigToSend;
      sigToSend.clear();
    } else {
      acm = isup::BuildAcm(label, flag != 0, iam_.redirCase, iam_.called);
    }
    Lib().SetIsupUserPart(channel, kIsupAcm, acm);
    LineLog(Format("SsmSendIsupMsg(ACM): %d", Lib().SendIsupMessage(channel, kIsupAcm)));
  } else if (signalling == kSigTup) {
    int kb = flag ? 1 : 7;
    LineLog(Format("SsmSetKB(%d)=%d", kb, Lib().SetKB(channel, kb)));
  }
  PollState();
  PollState();
  Lib().AcceptCall(channel, 1);
  PollState();
  PollState();
  if (dialCheckMode != 0) Connected();
  return flag;
}

// A station needs no card operation because lifting the handset has already made the connection;
// only the call state changes.
int32_t TagShCall::Answer(int32_t flag) {
  if (signalling == kSigIsup || signalling == kSigTup) {
    Lib().AnswerCall(channel, flag ? 1 : 2);
    PollState();
  } else if (!IsStation()) {
    LineLog(Format("SsmPickup()=%d", Lib().Pickup(channel)));
    PollState();
    PollState();
  }
  Connected();
  return flag;
}

// ---------------------------------------------------------------- outgoing

std::string TagShCall::BuildOutgoingIam(const std::string& number) {
  bool national = ShCardSettings().callerIsNational.load();
  // A negative parameter means the script set none, so the card setting decides: 3 for a national
  // caller, else 1.
  int32_t nature = sigParams[0] < 0 ? (national ? 3 : 1) : sigParams[0];
  isup::IamRequest r;
  r.channel = channel;
  r.called = number;
  r.calling = localCallerId;
  r.callingNature = static_cast<uint8_t>(nature);
  r.callingRestricted = sigParams[1] == 1;
  r.firstCalled = firstCalleeId;
  r.redirectReason = redirectReason;
  return isup::BuildIam(r);
}

// Starts a call and returns 0 once the card has taken it, which does not mean that anyone
// answered; CheckDial must follow. It can block up to 40 s for a busy channel. On -1 the call has
// already been hung up.
int32_t TagShCall::Dial(const std::string& dialled) {
  std::string number = dialled;
  if (IsAnalogTrunk() && dialCheckMode == 3) Lib().PrepareMode3Dial(channel);
  colorRingChecked_ = false;
  calleeId.clear();
  releaseCause = 0;
  lastConfFlag = 0;
  // Set before any step that can fail, because Hangup returns at once in the idle and released
  // states and would then leave the channel unreleased.
  state.store(kCallDialling);
  ClearKeys();
  if (IsStation()) {
    MakeRing(localCallerId);
    return 0;
  }
  std::string templateIam;
  // A script-supplied IAM is used for one call. If it does not parse it is dropped and a normal
  // IAM is built; if it does, its called number fills in for an empty dialled one.
  if (signalling == kSigIsup && sigToSend.size() > 7) {
    LineLog(Format("sigLenEx=%d, dial...", static_cast<int>(sigToSend.size())));
    isup::Iam parsed;
    if (isup::ParseIam(sigToSend, &parsed) == 0) {
      templateIam = sigToSend;
      if (number.empty()) number = parsed.called;
      LineLog("isHasIamMsg=true...");
    }
    sigToSend.clear();
  }
  // Numbers of 11 or more digits starting with 13 or 15 are marked here; ReadAcm reads their
  // called status more leniently.
  mobileCallee_ = number.size() >= 11 && number[0] == '1' && (number[1] == '3' || number[1] == '5');
  if (!WaitUnblocked()) {
    sigToSend.clear();
    Hangup();
    return -1;
  }
  Lib().Pickup(channel);
  if (signalling == kSigNone) Lib().SetSubAddresses(channel, subAddr[0], subAddr[1]);
  int r = 0;
  if (signalling == kSigIsup) {
    std::string iam = templateIam.empty() ? BuildOutgoingIam(number) : std::string();
    if (!templateIam.empty()) {
      // The script's IAM, behind our routing label, with our numbers.
      size_t start = static_cast<uint8_t>(templateIam[0]) == isup::kSio ? isup::kLabelBytes : 0;
      iam = isup::RoutingLabel(channel) + templateIam.substr(start);
      isup::Iam fields;
      int init = isup::ParseIam(iam, &fields);
      LineLog(Format("localCallerId=%s, iam0.Init(): %d", localCallerId.c_str(), init));
      bool ok = true;
      if (!localCallerId.empty() && fields.callingPos) ok = isup::ReplaceNumber(&iam, fields.callingPos + 1, localCallerId, false);
      // Parsed again because replacing the calling number can change the length of the message and
      // move the position of the called number.
      if (ok && isup::ParseIam(iam, &fields) == 0) ok = isup::ReplaceNumber(&iam, fields.calledPos, number, true);
      if (!ok) iam.clear();
      LineLog(Format("ReplCaller(%s): %d", localCallerId.c_str(), ok ? 1 : 0));
    }
    sigReceived = iam.size() > isup::kLabelBytes ? iam.substr(isup::kLabelBytes) : std::string();
    int set = Lib().SetIsupUserPart(channel, kIsupIam, iam);
    LineLog(Format("SsmSetIsupUPPara(IAM, %d): %d", static_cast<int>(iam.size()), set));
    // Cleared only after the IAM has been built with it. From here the field carries the progress
    // result that GetCalleeId returns while dialling.
    redirectReason = 0;
    r = Lib().AutoDial(channel, number);
  } else if (signalling == kSigTup) {
    // The default is stored, so later dials on this channel keep it even if the card setting
    // changes. With 3 here and sigParams[1] equal to 1, the parameter below is 3 | 4 = 7.
    if (sigParams[0] < 0) sigParams[0] = ShCardSettings().callerIsNational.load() ? 3 : 1;
    int parameter = (sigParams[0] & 0xFFFF) | (sigParams[1] == 1 ? 4 : 0);
    LineLog(Format("TUP: SsmAutoDialEx, para=0x%x", parameter));
    r = Lib().AutoDialEx(channel, number, parameter);
  } else {
    r = Lib().AutoDial(channel, number);
  }
  if (r < 0) {
    LineLog(LastError());
    Hangup();
    return -1;
  }
  LineLog(Format("SsmAutoDial(%s): %d", number.c_str(), r));
  // Both analog time limits count from this moment, so the wait for a free channel is not part of
  // them.
  dialStartTick_ = TickMs();
  return 0;
}

// Leaves its result in redirectReason, which GetCalleeId hands out: the redirection case when the
// call was redirected, -1 when the called party is free, -3 when it is not.
int32_t TagShCall::ReadAcm() {
  std::string raw;
  Lib().GetIsupUserPart(channel, kIsupAcm, &raw);
  if (raw.size() > 256) raw.resize(256);
  DumpSignal("acm%02d_%d.dat", channel, raw);
  // Set before the length and parse checks, so even an unreadable ACM is fetched only once per
  // dial.
  colorRingChecked_ = true;
  if (raw.size() <= 10) return 0;
  sigReceived = raw.substr(isup::kLabelBytes);
  isup::Acm acm;
  if (isup::ParseAcm(raw, &acm) != 0) return 0;
  backwardIndicators[0] = acm.bci[0];
  backwardIndicators[1] = acm.bci[1];
  WriteLog(Format("BCI=%02X %02X", acm.bci[0], acm.bci[1]));
  if (acm.releaseCause >= 0) {
    releaseCause = acm.releaseCause;
    LineLog(Format("ACM causeId : 0x%x", releaseCause));
  }
  int status = acm.calledStatus;
  // For numbers marked in Dial, a zero status is raised to 4 when the indicator bits match, so the
  // call is not reported as "not idle". For example, bci[1] = 0x16 gives 0x16 & 7 = 6.
  if (status == 0 && mobileCallee_ && ((acm.bci[1] & 7) == 6 || (acm.bci[0] & 3) == 2)) status = 4;
  if (acm.redirCase >= 1) {
    calleeId = acm.redirectionNumber;
    redirectReason = acm.redirCase;
    LineLog(Format("Redirected To: %s, redirCase=%d", calleeId.c_str(), acm.redirCase));
  } else if (status != 0) {
    redirectReason = -1;
  } else {
    redirectReason = -3;
    LineLog("ACM指示: 被叫不空闲");
  }
  return 0;
}

void TagShCall::SetReleaseData() {
  if (signalling != kSigIsup) return;
  int cause = Lib().ReleaseCauseReceived(channel);
  // The explicit length 5 keeps the zero byte inside the literal, where a plain C string would end
  // after two bytes. Cause 16 is stored as 0x80 | 0x10 = 0x90.
  sigReceived = std::string("\x0C\x02\x00\x02\x80", 5) + static_cast<char>(0x80 | (cause & 0x7F)) + '\0';
}

// Lets the waiting loop wake when a limit falls due even if the card stays silent. In mode 2 the
// 30 s limit is the nearer one; the 1 ms taken off matches CheckDial's "at least" test.
int64_t TagShCall::DialDeadlineMs() const {
  if (!IsAnalogTrunk()) return -1;
  int64_t limit = MsUntilPassed(dialStartTick_, kAnalogDialLimitMs);
  if (dialCheckMode != 2) return limit;
  return std::min(limit, MsUntilPassed(dialStartTick_, kPolarityLimitMs - 1));
}

// One step of supervision: 0 means still in progress, 1 answered, 2 ringing at the far end,
// negative failed. It keeps no loop of its own, so it must be called again after each card event.
int32_t TagShCall::CheckDial() {
  if (IsStation()) {
    if (Lib().HookState(channel) > 0) {
      Connected();
      return 1;
    }
    return 0;
  }
  int32_t a = PollState();
  if (a == kChAlerting) {
    if (signalling == kSigIsup) {
      if (!colorRingChecked_) ReadAcm();
    } else {
      redirectReason = -1;
    }
    // In these modes ringing already counts as connected, so the caller hears the far end's tones
    // as part of the call. In the other modes the state stays dialling.
    if (signalling == kSigIsup ? dialCheckMode != 0 : dialCheckMode == 1) Connected();
    return 2;
  }
  if (a == kChPending || a == kChReleased) {
    int c = Lib().FailureCause(channel);
    if (c > 0) {
      // Causes above 100 carry an offset that is taken off: 117 and 17 both give 17.
      if (signalling == kSigNone) releaseCause = c > 100 ? c - 100 : c;
      if (signalling != kSigNone && c == kFailIsupRelease) releaseCause = Lib().ReleaseCauseReceived(channel);
      LineLog(Format("REL causeId : _causeId = 0x%x", releaseCause));
      // The received cause is read from the card before Hangup, which resets the channel.
      SetReleaseData();
      LineLog("对方拒接或接续不成功!");
      Hangup();
      return -6;
    }
  }
  int32_t b = Lib().DialStatus(channel);
  // In mode 2 only a polarity reversal proves an answer, so this branch decides alone and the
  // voice and signal tests below are not reached.
  if (IsAnalogTrunk() && dialCheckMode == 2) {
    if (b == kDialNoDialTone) {
      LineLog("没有拨号音!");
      Hangup();
      return -1;
    }
    if (a == kChPending || a == kChReleased) {
      LineLog("已断开!");
      Hangup();
      return -3;
    }
    int count = Lib().PolarityReversalCount(channel);
    if (count == 0) {
      if (TickMs() - dialStartTick_ < static_cast<uint32_t>(kPolarityLimitMs)) return 0;
      LineLog("超时极性仍未反转!");
      Hangup();
      return -2;
    }
    LineLog(Format("SsmGetPolarRvrsCount : %d", count));
    Connected();
    return 1;
  }
  bool answered = a == kChTalking || b == kDialAnsweredByVoice || b == kDialAnsweredBySignal || b == kDialAnsweredByPolarity;
  if (!answered) {
    // Ringback and the statuses below 3 mean the dial is still running; -1 is kept apart because
    // it reports an error of the status query itself.
    if (b == kDialRingback || (b < 3 && b != -1)) return 0;
    LineLog(Format("Dial() return : %d", b));
    if (b == -1) {
      LineLog(LastError());
      // A failed query does not end the call. The pause keeps the caller from repeating it in a
      // tight loop, and the time limits still apply.
      Pause(350);
      return 0;
    }
    if (b == kDialFailed) {
      int info = Lib().FailureInfo(channel);
      LineLog(Format("Fail case info2 : %d", info));
      if (signalling == kSigNone && info > 0) releaseCause = info % 100;
      if (signalling == kSigIsup) {
        releaseCause = Lib().ReleaseCauseReceived(channel);
        LineLog(Format("REL causeId : 0x%x", releaseCause));
      }
      if (signalling == kSigIsup || info == 61) {
        SetReleaseData();
        return -5;
      }
    }
    SetReleaseData();
    Hangup();
    return DialFailureCode(b);
  }
  // On an analog trunk in mode 0 the card's "answered" may only be sound from the exchange, so the
  // recording check has to confirm it. This can hold CheckDial for up to 14.9 s.
  if (IsAnalogTrunk() && dialCheckMode == 0) {
    LineLog("Connect OK, Start color-ring check...");
    if (!CheckColorRing()) {
      state.store(kCallRingbackOnly);
      Hangup();
      LineLog("CheckColorRing() : -4");
      return -4;
    }
    LineLog("CheckColorRing() : 1");
  }
  if (signalling == kSigIsup) sigReceived = std::string(1, '\x09');
  Connected();
  return 1;
}

// A pick-up shows as a pause in the sound the exchange sends (see
// TagPickupPause); a recording that fills its buffer or runs 14.9 s without
// such a pause fails. The card wakes the line as the recording grows, and
// each wake copies only what was recorded since the last.
bool TagShCall::CheckColorRing() {
  constexpr int kBuffer = 120000;
  constexpr int64_t kLimitMs = 14900;
  // If recording cannot start there is nothing to judge by, and the card's own report of an answer
  // stands.
  if (Lib().RecordMemory(channel, kBuffer) < 0) return true;
  uint32_t start = TickMs();
  TagPickupPause pause;
  int recorded = 0;
  bool done = false;
  std::string more;
  uint64_t mark = wake.Mark();
  while (!done && !abort.load()) {
    WaitForWake(mark, MsUntilPassed(start, kLimitMs));
    // Taken again before the recorded length is read, so data that arrives while this piece is
    // examined ends the next wait at once.
    mark = wake.Mark();
    int length = Lib().RecordedMemoryFrom(channel, static_cast<size_t>(recorded), &more);
    if (length > recorded) {
      pause.Feed(more);
      recorded = length;
    }
    if (pause.Seen()) {
      LineLog("color-ring 检测到摘机");
      // The recording counts as full above 118976 bytes, 1024 short of the buffer.
      done = true;
    } else if (recorded > kBuffer - 1024 || TickMs() - start > kLimitMs) {
      LineLog(" color-ring Timeout");
      done = true;
    }
  }
  Lib().StopRecordMemory(channel);
  return pause.Seen();
}

// Dials and waits for the outcome: 0 when connected, otherwise a negative code, with the call
// released. An empty number on an analog trunk just takes the line off hook and counts as
// connected.
int32_t TagShCall::OutCall(const std::string& number) {
  if (IsAnalogTrunk() && number.empty()) {
    Lib().Pickup(channel);
    Connected();
    return 0;
  }
  int32_t r = Dial(number);
  if (r < 0) return r;
  dialInProgress_ = true;
  while (true) {
    uint64_t mark = wake.Mark();
    if (abort.load() || !dialInProgress_ || state.load() != kCallDialling) break;
    r = CheckDial();
    if (r != 0) {
      if (r == 2 && releaseCause != 0) {
        r = -3;
        break;
      }
      // Ringing ends the wait unless the mode is 0, where a real answer is required; that wait has
      // no time limit of its own.
      if (r != 2 || dialCheckMode != 0) break;
      WaitForWake(mark, -1);
      continue;
    }
    if (IsAnalogTrunk() && TickMs() - dialStartTick_ > static_cast<uint32_t>(kAnalogDialLimitMs)) {
      // In mode 1 an analog call that has shown no failure after 45 s is taken as connected.
      if (dialCheckMode == 1) Connected();
      break;
    }
    WaitForWake(mark, DialDeadlineMs());
  }
  dialInProgress_ = false;
  // The call state decides the result, not r, because several paths above mark the call connected
  // while r is 0 or 2.
  if (state.load() == kCallConnected) {
    LineLog("Connect OK");
    return 0;
  }
  // CheckDial has already hung up here, so its code is passed on. A call still in the dialling
  // state was aborted or ran out of time and is released below.
  if (state.load() != kCallDialling) {
    state.store(kCallReleased);
    return r;
  }
  Hangup();
  LineLog("Connect Failed, TimeOut");
  state.store(kCallReleased);
  return -2;
}

// ---------------------------------------------------------------- ids

void TagShCall::SetCallerId(const std::string& number) {
  localCallerId = number;
  Lib().SetCallerNumber(channel, number);
  if (!number.empty()) LineLog(Format("SetCallerId(%s).", number.c_str()));
}

// Must be called before Dial, which puts both values into the IAM. Hangup calls it with an empty
// number, so they last for one call.
void TagShCall::SetFirstCalleeId(const std::string& number, int32_t reason) {
  firstCalleeId = number;
  redirectReason = reason;
  Lib().SetOriginalCalledNumber(channel, number);
  LineLog(Format("SetFirstCalleeId(%s).", number.c_str()));
}

int32_t TagShCall::GetCallerId(std::string* out) {
  if (!callerId.empty()) {
    *out = callerId;
  } else {
    Lib().CallerNumber(channel, out);
  }
  return 0;
}

int32_t TagShCall::GetCalleeId(std::string* out) {
  *out = calleeId;
  int32_t s = state.load();
  // The reason is meaningful only for an outgoing call not yet connected; in other states the
  // result is 0.
  return s == kCallDialling || s == kCallDialFailed ? redirectReason : 0;
}

// A redirection found in the received IAM takes precedence over the card's original called number,
// and its case is the result.
int32_t TagShCall::GetFirstCalleeId(std::string* out) {
  if (signalling == kSigIsup && iam_.redirCase != 0) {
    *out = iam_.redirecting;
    return iam_.redirCase;
  }
  return Lib().OriginalCalledNumber(channel, out);
}

int32_t TagShCall::SetSigPara(int32_t kindOfPara, int32_t value) {
  int32_t r = TagNvCall::SetSigPara(kindOfPara, value);
  // Kind 3 with 0 or 1 is also a switch on the card, and the card's result is returned. Otherwise
  // a negative result of the base class is turned into 0.
  if (kindOfPara == 3 && (value == 0 || value == 1)) return Lib().SetSignallingOption(channel, value == 1);
  return r < 0 ? 0 : r;
}

int32_t TagShCall::GetChState() { return lastChState_; }

int32_t TagShCall::SetChannelOption(int32_t value) { return channelOption_ = value; }

// ---------------------------------------------------------------- line state

void TagShCall::LoopPlayUpkeep() {
  // A looped file is restarted only when this runs, so the loop goes on only while the line keeps
  // being polled through IsOnline.
  if (playing && Lib().PlayEnded(channel) != 0) StartPlay(playFile);
}

int32_t TagShCall::IsOnline() {
  if (IsStation()) {
    int32_t h = FollowHook(false);
    if (h > 0) LoopPlayUpkeep();
    TagNvCall::IsOnline();
    return h > 0 ? 1 : 0;
  }
  int32_t a = PollState();
  TagNvCall::IsOnline();
  if (a == kChSeized || a == kChTalking || (a == kChPending && Lib().PendingReason(channel) == kPendingIncoming)) {
    LoopPlayUpkeep();
    return 1;
  }
  // Incoming pending calls have returned above, so pending or idle on a connected call means that
  // the far end has gone. Hanging up here frees the channel even if the script only polls.
  if (state.load() == kCallConnected && (a == kChPending || a == kChIdle)) {
    if (a == kChPending) LineLog("REL RECVed");
    Hangup();
    return 0;
  }
  return state.load() == kCallConnected ? 1 : 0;
}

int32_t TagShCall::GetHookState() {
  if (!IsStation()) return state.load() == kCallConnected ? 1 : 0;
  return FollowHook(true);
}

// The card counts hook flashes until they are read, and reading clears the
// count: only the script's own GetHookState takes them, so the polling of
// blocking operations and Sleep does not swallow a flash the script waits for.
int32_t TagShCall::FollowHook(bool takeFlashes) {
  // Off hook leads to connected, and on hook after connected leads to released. On hook in any
  // other state changes nothing, so a station that is still being rung stays in dialling.
  int32_t s = state.load();
  int32_t h = Lib().HookState(channel);
  int32_t next = s;
  if (h > 0) {
    int f = takeFlashes ? Lib().HookFlashCount(channel) : 0;
    // Flashes are reported above the plain off-hook value: one flash gives 2, two give 3.
    if (f > 0) h = f + 1;
    next = kCallConnected;
  } else if (s == kCallConnected) {
    next = kCallReleased;
  }
  if (next != s) {
    LineLog(Format("GetHookState: ret=%d, conn=%d, ConnStat=%d", h, next, s));
    // Lifting the handset ends playback begun before the call, and keys from before either change
    // are dropped.
    if (h > 0) Stop();
    ClearKeys();
    if (next == kCallConnected) {
      Connected();
    } else {
      state.store(next);
    }
  }
  return h;
}

int32_t TagShCall::MakeRing(const std::string& pattern) {
  if (!IsStation() || Lib().HookState(channel) > 0) return 0;
  return Lib().RingStation(channel, pattern);
}

// Can be called repeatedly: released, idle and failed states return at once. releaseCause and
// sigReceived are left alone, so a script can still read why a call failed; Dial clears the cause.
void TagShCall::Hangup() {
  int32_t s = state.load();
  if (s == kCallReleased || s == kCallDialFailed || s == kCallIdle || s == kCallReleaseHandled) return;
  callerId.clear();
  calleeId.clear();
  SetFirstCalleeId("", 0);
  dialInProgress_ = false;
  Stop();
  // The conference is left while the channel is still connected, before the card releases it.
  NameConfCtrl().Exit(*this);
  iam_ = isup::Iam{};
  iamRaw_.clear();
  if (signalling == kSigIsup) {
    Lib().ReleaseWithCause(channel, hangupCause);
    // The next dial needs an idle channel, so up to 10 s are spent waiting for it. The call is
    // marked released even if idle is not reached.
    WaitForState(kChIdle, 10);
  } else {
    if (s == kCallRinging) {
      LineLog(Format("Hangup: SsmSetKB(5)=%d", Lib().SetKB(channel, 5)));
      PollState();
      PollState();
    }
    // A station's line is controlled by its own handset, so there is no card hangup and no wait
    // for idle.
    if (!IsStation()) {
      Lib().Hangup(channel);
      WaitForState(kChIdle, 10);
    }
  }
  Lib().ResetChannel(channel);
  state.store(kCallReleased);
}

}  // namespace vz
