#include "lines/softcard/SoftCard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "lines/card/FskFrame.h"
#include "lines/card/Isup.h"
#include "lines/softcard/ControlServer.h"
#include "lines/softcard/Dsp.h"
#include "lines/softcard/FarFax.h"
#include "lines/softcard/WaveIo.h"
#include "lines/sip/SipTrunk.h"

namespace vz::softcard {

namespace {

// Record callbacks get one-second blocks: silence detection counts blocks.
constexpr size_t kRecordBlockBytes = 8000;
constexpr int kCallerIdMessage = 4;
constexpr int kNormalClearing = 16, kUserBusy = 17, kNoAnswer = 19;

bool IsIsup(int kind) { return kind == 11; }
bool IsAnalogTrunk(int kind) { return kind == 0; }
bool IsStation(int kind) { return kind == 1 || kind == 2; }
// Kinds that take calls: everything but recording and fax resources.
bool TakesCalls(int kind) { return kind != 3 && kind != 12 && kind != 5 && kind != 9; }

// One sound being played: bytes [pos, end) of a buffer the playback owns
// (a file, a prompt) or borrows (a memory block its caller keeps alive).
struct Playback {
  std::vector<uint8_t> owned;
  const uint8_t* data = nullptr;
  int64_t pos = 0, end = 0;
  bool active = false;
  int endCode = 1;  // 1 finished, 2 stopped, 3 stopped by DTMF

  void Start(const uint8_t* bytes, int64_t from, int64_t to) {
    data = bytes;
    pos = from;
    end = to;
    active = from < to;
    endCode = active ? 0 : 1;
  }
  void StartOwned(std::vector<uint8_t> bytes, int64_t from, int64_t to) {
    owned = std::move(bytes);
    Start(owned.data(), from, to);
  }
  void Stop(int code) {
    if (active) endCode = code;
    active = false;
  }
  int Ended() const { return active ? 0 : endCode; }
  // Copies up to n bytes into out; returns how many.
  size_t Take(uint8_t* out, size_t n) {
    if (!active) return 0;
    size_t k = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), end - pos));
    std::memcpy(out, data + pos, k);
    pos += static_cast<int64_t>(k);
    if (pos >= end) Stop(1);
    return k;
  }
};

struct Notice {
  std::shared_ptr<FarSession> session;
  std::string text;
  int finish = -1;  // -1 an event, 0 failed, 1 ran as asked
};

// The far end's side of one channel.
struct FarSide {
  enum Mode { kNone, kCalling, kCalled } mode = kNone;
  std::shared_ptr<FarSession> session;
  FarCallPlan call;
  FarAnswerPlan answer;
  long startFrame = 0, answerFrame = -1;
  bool keysQueued = false, keysSent = false, fskQueued = false, flashed = false;
  bool replied = false;
  // Whether the line has sent FSK in this call: only then does the far end
  // demodulate what it hears as FSK, the costliest part of its listening.
  bool hearsFsk = false;
  Playback play;  // heard by the line once the call is answered
  std::unique_ptr<WaveWriter> record;
  DtmfSender dtmf;
  DtmfDetector keysIn;
  FskSender fsk;
  FskReceiver fskIn;
  ToneSender tones;
  FarFax fax;

  void Begin(Mode m, std::shared_ptr<FarSession> s, long frame, std::vector<uint8_t> prompt,
             std::unique_ptr<WaveWriter> recording) {
    mode = m;
    session = std::move(s);
    startFrame = frame;
    answerFrame = -1;
    keysQueued = keysSent = fskQueued = flashed = replied = hearsFsk = false;
    auto size = static_cast<int64_t>(prompt.size());
    play.StartOwned(std::move(prompt), 0, size);
    record = std::move(recording);
    fskIn.Reset();
  }
};

}  // namespace

struct Channel {
  std::mutex lock;
  int number = 0, kind = 7;
  // signalling
  int state = kChIdle, pendingReason = 0, failureCause = 0, failureInfo = 0, relCause = 0;
  int dialStatus = kDialIdle, polarity = 0, hook = 0, flashes = 0;
  bool autoAcm = true;
  std::string caller, called, callerSub, calledSub, originalCalled;
  std::string localCaller, localOriginalCalled, subAddr[2];
  std::string iamIn, acmIn, iamOut, acmOut;
  // card media
  Playback filePlay, memoryPlay;
  std::unique_ptr<WaveWriter> record;
  long recordLimit = 0;  // bytes, 0 for none
  int recordEndCode = 1;
  CardBlockCallback recordBlock;
  std::string recordBlockBuffer;  // sound waiting for the next whole block
  std::string memoryRecord;
  size_t memoryRecordCapacity = 0;
  bool memoryRecording = false;
  std::string dtmfBuffer;
  bool dtmfStopsPlay = false;
  // The channel's gains as factors: input scales what the card hears (and
  // records), output what it sends (its plays, tones and FSK).
  double inputScale = 1.0, outputScale = 1.0;
  DtmfSender dtmf;
  DtmfDetector dtmfIn;
  FskSender fsk;
  int fskSendStatus = 1;
  FskReceiver fskIn;
  bool fskReceiving = false;
  long fskDeadline = 0;
  size_t fskMaxBytes = 256;
  int fskStatus = 0;
  ProgressDetector progress;
  // An analog trunk dialling out listens for dial tone before it sends the
  // number; the frame it started listening at, -1 when not listening.
  long dialToneSince = -1;
  FarSide far;
  // A network far end (a SIP trunk) in place of the simulator; not owned.
  sip::NetFarEnd* net = nullptr;
  std::vector<Notice> notices;
  std::string stationRingText;
  int faxStep = -1;       // the connected fax terminal's state, -1 without a fax
  CardWakeCallback wake;  // the line's wake-up, called when WaitSignature changes

  // What a waiting line can wait for on this channel: its call, keys, the
  // end of its plays, recordings and DTMF or FSK sending, an FSK message
  // received, the progress of its dialling and of its fax.
  // A memory recording wakes the line after every 40 ms of sound, for a
  // line that scans the sound as it grows.
  static constexpr size_t kMemoryRecordWakeBytes = 2 * kFrameSamples;
  struct Signature {
    int state, hook, pendingReason, dialStatus, polarity, fskSendStatus, fskStatus, faxStep;
    size_t keys, memoryRecordBlocks;
    bool filePlay, memoryPlay, recording, sendingKeys;
    bool operator==(const Signature&) const = default;
  };
  Signature WaitSignature() const {
    return {state,
            hook,
            pendingReason,
            dialStatus,
            polarity,
            fskSendStatus,
            fskStatus,
            faxStep,
            dtmfBuffer.size(),
            memoryRecord.size() / kMemoryRecordWakeBytes,
            filePlay.active,
            memoryPlay.active,
            record != nullptr,
            SendingKeys()};
  }
  // Keys still going out: the card's own tones, or the telephone-events a
  // network far end sends for the line (finished inside the media tick).
  bool SendingKeys() const { return dtmf.Busy() || (net && net->SendingKeys(number)); }

  void Event(const std::string& text) {
    if (far.session) notices.push_back({far.session, text});
  }
  // The line sends FSK bits; the far end listens for them.
  void SendFsk(const std::string& bits) {
    fsk.Start(bits);
    fskSendStatus = 0;
    far.hearsFsk = true;
  }
  void FinishFar(bool ok, const std::string& why) {
    if (far.session) notices.push_back({far.session, why, ok ? 1 : 0});
    far.record.reset();
    far.fax.Plan({});
    far.mode = FarSide::kNone;
    far.session.reset();
    far.tones.Start(Tone::kNone);
  }
  bool Active() const { return state != kChIdle || far.mode != FarSide::kNone || hook != 0; }
  // The far end's verdict when the line ends the call.
  bool FarRanAsAsked() const {
    if (far.mode == FarSide::kCalled) return far.replied && far.fax.RanAsAsked();
    return far.answerFrame != -1 && (far.call.keys.empty() || far.keysSent) && far.fax.RanAsAsked();
  }
  // The line released or reset the call: the far end sees it.
  void LineReleased(int cause) {
    if (IsStation(kind)) hook = 0;  // the far end puts the handset down
    if (net && far.mode != FarSide::kNone) net->LineReleased(number, cause);
    if (far.mode != FarSide::kNone) {
      Event("released by line cause " + std::to_string(cause));
      std::vector<std::string> faxEvents;
      far.fax.LineReleased(&faxEvents);
      for (const std::string& e : faxEvents) Event(e);
      FinishFar(FarRanAsAsked(), FarRanAsAsked() ? "call complete" : "the line released the call early");
    }
  }
};

namespace {

// A call arrives on the channel: its numbers, and nothing left of the last
// call's end or keys.
void TakeIncomingNumbers(Channel& c, const std::string& calling, const std::string& called) {
  c.caller = calling;
  c.called = called;
  c.relCause = c.failureCause = 0;
  c.dtmfBuffer.clear();
}

// An ISUP channel announces the arriving call with an IAM (its numbers, plus
// what `iam` says of a redirection) and waits for the platform to take it.
void AwaitPlatformWithIam(Channel& c, isup::IamRequest iam) {
  iam.channel = c.number;
  iam.called = c.called;
  iam.calling = c.caller;
  c.iamIn = isup::BuildIam(iam);
  c.state = kChPending;
  c.pendingReason = kPendingIncoming;
}

template <class F>
int WithChannel(Channel* c, F f) {
  if (!c) return -1;
  std::vector<Notice> notices;
  int result;
  bool changed;
  {
    std::lock_guard g(c->lock);
    auto before = c->WaitSignature();
    result = f(*c);
    notices.swap(c->notices);
    changed = c->wake && c->WaitSignature() != before;
  }
  for (Notice& n : notices) {
    if (n.finish < 0) {
      n.session->Event(n.text);
    } else {
      n.session->Finish(n.finish == 1, n.text);
    }
  }
  // The line wakes only after the far end has heard of the change, so that
  // what the line does next reaches the far end after it. Under the lock,
  // so a line that removes its wake-up is never called after.
  if (changed) {
    std::lock_guard g(c->lock);
    if (c->wake) c->wake();
  }
  return result;
}

// What the far end sends while the call is up: FSK, DTMF, tones, its
// prompt, an analog callee's greeting, else silence.
void FarOutput(Channel& c, uint8_t* out) {
  FarSide& f = c.far;
  int16_t lin[kFrameSamples];
  if (f.fsk.Fill(lin) || f.dtmf.Fill(lin) || f.tones.Fill(lin)) {
    ToALaw(lin, out, kFrameSamples);
    return;
  }
  if (f.answerFrame >= 0 && f.fax.Speak(out)) return;
  // The far end speaks only once the call is answered.
  size_t n = f.answerFrame != -1 ? f.play.Take(out, kFrameSamples) : 0;
  std::memset(out + n, kALawSilence, kFrameSamples - n);
}

// What the card sends: FSK, DTMF, the file or memory play, else silence.
void CardOutput(Channel& c, uint8_t* out) {
  int16_t lin[kFrameSamples];
  if (c.fsk.Fill(lin) || c.dtmf.Fill(lin)) {
    ToALaw(lin, out, kFrameSamples);
    if (!c.fsk.Busy() && c.fskSendStatus == 0) c.fskSendStatus = 1;
    return;
  }
  if (c.fskSendStatus == 0 && !c.fsk.Busy()) c.fskSendStatus = 1;
  size_t n = c.filePlay.active ? c.filePlay.Take(out, kFrameSamples) : c.memoryPlay.Take(out, kFrameSamples);
  std::memset(out + n, kALawSilence, kFrameSamples - n);
}

void FarHears(Channel& c, const uint8_t* in) {
  FarSide& f = c.far;
  if (f.record) f.record->Write(in, kFrameSamples);
  f.fax.Hear(in);
  int16_t lin[kFrameSamples];
  ToLinear(in, lin, kFrameSamples);
  f.keysIn.Feed(lin, kFrameSamples);
  if (f.keysIn.HasDigits()) c.Event("keys received " + f.keysIn.Take());
  if (!f.hearsFsk) return;
  f.fskIn.Feed(lin, kFrameSamples);
  if (f.fskIn.Complete()) {
    int type = 0;
    std::string text;
    // Speech can look like FSK bits to the demodulator: only a frame whose
    // check passes is a message.
    if (UnframeFskMessage(f.fskIn.Bytes(), &type, &text) >= 0) {
      c.Event("fsk received type " + std::to_string(type) + " '" + text + "'");
    }
    f.fskIn.Reset();
  }
}

// 200 ms of steady tone is the exchange's dial tone; after 3 s without it
// the number is never sent.
constexpr int kDialToneFrames = 10;
constexpr long kDialToneWaitFrames = 3000 / kFrameMs;

void WaitForDialTone(Channel& c, long frame) {
  FarSide& f = c.far;
  if (c.progress.ToneFrames() >= kDialToneFrames) {
    c.dialToneSince = -1;
    c.progress.Reset();
    f.startFrame = frame;  // the far end's ringing time starts with the number
    f.tones.Start(Tone::kRingback);
    c.Event("dial tone heard, number sent");
  } else if (frame - c.dialToneSince > kDialToneWaitFrames) {
    c.dialToneSince = -1;
    c.dialStatus = kDialNoDialTone;
    f.replied = true;  // the far end did what it was asked: it stayed silent
    c.Event("no dial tone");
  }
}

// `recorded` is what a recording of the channel takes: the far end's sound,
// plus the other parties while the channel is linked.
void CardHears(Channel& c, const uint8_t* in, const uint8_t* recorded, long frame) {
  if (c.record) {
    c.record->Write(recorded, kFrameSamples);
    if (c.recordBlock) {
      c.recordBlockBuffer.append(reinterpret_cast<const char*>(recorded), kFrameSamples);
      if (c.recordBlockBuffer.size() >= kRecordBlockBytes) {
        const auto* block = reinterpret_cast<const uint8_t*>(c.recordBlockBuffer.data());
        if (!c.recordBlock(block, static_cast<int>(c.recordBlockBuffer.size()))) c.recordBlock = nullptr;
        c.recordBlockBuffer.clear();
      }
    }
    if (c.recordLimit > 0 && c.record->Bytes() >= c.recordLimit) {
      c.record.reset();
      c.recordEndCode = 1;
    }
  }
  if (c.memoryRecording) {
    size_t room = c.memoryRecordCapacity - std::min(c.memoryRecordCapacity, c.memoryRecord.size());
    c.memoryRecord.append(reinterpret_cast<const char*>(in), std::min<size_t>(room, kFrameSamples));
  }
  int16_t lin[kFrameSamples];
  ToLinear(in, lin, kFrameSamples);
  c.dtmfIn.Feed(lin, kFrameSamples);
  if (c.dtmfIn.HasDigits()) {
    c.dtmfBuffer += c.dtmfIn.Take();
    if (c.dtmfStopsPlay) c.filePlay.Stop(3);
  }
  if (c.fskReceiving) {
    c.fskIn.Feed(lin, kFrameSamples);
    if (c.fskIn.Complete() || c.fskIn.Bytes().size() >= c.fskMaxBytes) {
      c.fskStatus = 2;
      c.fskReceiving = false;
    } else if (frame > c.fskDeadline) {
      c.fskStatus = 1;
      c.fskReceiving = false;
    }
  }
  if (IsAnalogTrunk(c.kind) && c.state == kChDialling && c.dialToneSince >= 0) {
    c.progress.Feed(lin, kFrameSamples);
    WaitForDialTone(c, frame);
  } else if (IsAnalogTrunk(c.kind) && c.state == kChDialling) {
    switch (c.progress.Feed(lin, kFrameSamples)) {
      case ProgressDetector::kRinging: c.dialStatus = kDialRingback; break;
      case ProgressDetector::kBusy: c.dialStatus = kDialBusy; break;
      case ProgressDetector::kReorder: c.dialStatus = kDialRejected; break;
      case ProgressDetector::kRingbackStopped: c.dialStatus = kDialNoAnswer; break;
      case ProgressDetector::kVoice:
        c.dialStatus = kDialAnsweredByVoice;
        c.state = kChTalking;
        break;
      case ProgressDetector::kNothing: break;
    }
  }
}

// A short voice-like greeting (two mixed tones off the 450 Hz band) that an
// analog callee says when it answers without a prompt file.
std::vector<uint8_t> Greeting() {
  std::vector<uint8_t> out(8000 * 6 / 10);
  for (size_t i = 0; i < out.size(); ++i) {
    double t = static_cast<double>(i) / 8000.0;
    double v = 4000 * std::sin(2 * 3.14159265 * 700 * t) + 3000 * std::sin(2 * 3.14159265 * 1100 * t);
    int16_t s = static_cast<int16_t>(v);
    ToALaw(&s, &out[i], 1);
  }
  return out;
}

// The far end answers the call the line placed.
void FarAnswers(Channel& c, long frame) {
  FarSide& f = c.far;
  f.tones.Start(Tone::kNone);
  f.answerFrame = frame;
  f.replied = true;
  if (IsIsup(c.kind)) {
    c.state = kChTalking;
    c.dialStatus = kDialAnsweredBySignal;
  } else if (IsStation(c.kind)) {
    c.hook = 1;
    c.state = kChTalking;
  } else if (IsAnalogTrunk(c.kind)) {
    ++c.polarity;  // the exchange reverses the line's polarity on answer
    if (!f.play.active) {
      std::vector<uint8_t> hello = Greeting();
      auto size = static_cast<int64_t>(hello.size());
      f.play.StartOwned(std::move(hello), 0, size);
    }
  } else {
    c.state = kChTalking;
    c.dialStatus = kDialAnsweredBySignal;
  }
  c.Event("answered");
}

// The far end's reply to an outgoing call other than an answer.
void FarRefuses(Channel& c, FarReply reply, int cause) {
  FarSide& f = c.far;
  f.replied = true;
  if (IsIsup(c.kind)) {
    c.relCause = cause;
    c.failureCause = kFailIsupRelease;
    c.state = kChReleased;
    c.Event("released cause " + std::to_string(cause));
    c.FinishFar(true, "call complete");
    return;
  }
  if (IsAnalogTrunk(c.kind)) {
    f.tones.Start(reply == FarReply::kBusy ? Tone::kBusy : reply == FarReply::kReject ? Tone::kReorder : Tone::kNone);
    c.Event(reply == FarReply::kBusy ? "busy tone" : reply == FarReply::kReject ? "reorder tone" : "ringback stopped");
    return;  // the call ends when the line hangs up
  }
  c.failureCause = cause;
  c.state = kChReleased;
  c.Event("released cause " + std::to_string(cause));
  c.FinishFar(true, "call complete");
}

// The far end hangs up its side.
void FarHangsUp(Channel& c) {
  bool answered = c.state == kChTalking || c.far.answerFrame != -1;
  if (IsStation(c.kind)) {
    c.hook = 0;
    c.state = answered ? kChPending : kChIdle;
  } else if (answered) {
    c.relCause = kNormalClearing;
    c.state = kChPending;
    c.pendingReason = 0;
  } else {
    c.state = kChIdle;
  }
  c.Event("hung up");
  c.FinishFar(c.FarRanAsAsked(), c.FarRanAsAsked() ? "call complete" : "hung up before the call ran as asked");
}

// The far end's fax, once the call is up: started, its pages reported, and
// the call hung up when it is over. True when the far end hung up.
bool FarFaxes(Channel& c) {
  FarSide& f = c.far;
  if (!f.fax.Planned()) return false;
  std::vector<std::string> events;
  if (!f.fax.Started()) f.fax.Begin(f.mode == FarSide::kCalling, &events);
  bool over = f.fax.Poll(&events);
  for (const std::string& e : events) c.Event(e);
  if (over) FarHangsUp(c);
  return over;
}

// The far end's timers: keys, FSK and hang-up after the answer; the reply
// to an outgoing call after its ringing time.
void FarTimers(Channel& c, long frame) {
  FarSide& f = c.far;
  if (f.mode == FarSide::kNone) return;
  if (f.answerFrame == -2) f.answerFrame = frame;  // answered by the line since the last frame
  long ms = (frame - f.startFrame) * kFrameMs;
  if (f.mode == FarSide::kCalled && !f.replied) {
    if (ms < f.answer.afterMs || c.dialToneSince >= 0) return;
    if (f.answer.reply == FarReply::kAnswer) {
      FarAnswers(c, frame);
    } else {
      FarRefuses(c, f.answer.reply, f.answer.reply == FarReply::kBusy ? kUserBusy
                                    : f.answer.reply == FarReply::kNoAnswer ? kNoAnswer : f.answer.cause);
    }
    return;
  }
  if (f.mode == FarSide::kCalling && f.answerFrame < 0) {
    if (ms > f.call.answerTimeoutMs) {
      c.Event("no answer");
      FarHangsUp(c);
    }
    return;
  }
  if (f.answerFrame < 0) return;
  if (FarFaxes(c)) return;
  long talk = (frame - f.answerFrame) * kFrameMs;
  const std::string& keys = f.mode == FarSide::kCalling ? f.call.keys : f.answer.keys;
  int keysAfter = f.mode == FarSide::kCalling ? f.call.keysAfterMs : f.answer.keysAfterMs;
  int hangupAfter = f.mode == FarSide::kCalling ? f.call.hangupAfterMs : f.answer.hangupAfterMs;
  if (!keys.empty() && !f.keysQueued && talk >= keysAfter) {
    f.dtmf.Queue(keys);
    f.keysQueued = true;
  }
  if (f.keysQueued && !f.keysSent && !f.dtmf.Busy()) {
    f.keysSent = true;
    c.Event("keys sent " + keys);
  }
  if (f.mode == FarSide::kCalling && !f.call.fsk.empty() && !f.fskQueued && (keys.empty() || f.keysSent) &&
      talk >= keysAfter) {
    f.fsk.Start(FrameFskBits(FrameFskMessage(f.call.fskType, f.call.fsk), 0, 80));
    f.fskQueued = true;
    c.Event("fsk sent '" + f.call.fsk + "'");
  }
  if (f.mode == FarSide::kCalling && IsStation(c.kind) && f.call.flashAfterMs >= 0 && !f.flashed &&
      talk >= f.call.flashAfterMs && c.hook != 0) {
    ++c.flashes;  // the card counts the flash until the line reads it
    f.flashed = true;
    c.Event("hook flash");
  }
  if (hangupAfter >= 0 && talk >= hangupAfter && !f.dtmf.Busy() && !f.fsk.Busy()) FarHangsUp(c);
}

// A network far end's frame: its audio, and the digits it sent as events,
// which land in the card's DTMF buffer as detected digits do.
void NetExchange(Channel& c, const uint8_t* lineOut, uint8_t* farOut) {
  std::string keys;
  c.net->Media(c.number, lineOut, farOut, &keys);
  if (keys.empty()) return;
  c.dtmfBuffer += keys;
  if (c.dtmfStopsPlay) c.filePlay.Stop(3);
}

std::vector<uint8_t> LoadPrompt(const std::string& file, std::string* error) {
  std::vector<uint8_t> data;
  if (file.empty()) return data;
  if (!ReadALawFile(file, &data)) *error = "cannot read " + file;
  return data;
}

}  // namespace

// ---------------------------------------------------------------- card

SoftCard::SoftCard(bool controlSocket) : controlSocket_(controlSocket) {}

SoftCard::~SoftCard() { CloseCti(); }

Channel* SoftCard::At(int ch) {
  return ch >= 0 && ch < static_cast<int>(channels_.size()) ? channels_[ch].get() : nullptr;
}

int SoftCard::Fail(const std::string& text, int code) {
  std::lock_guard g(lock_);
  lastError_ = text;
  return code;
}

std::string SoftCard::LastErrorText() {
  std::lock_guard g(lock_);
  return lastError_;
}

int SoftCard::StartCti(const std::string& configFile, const std::string& indexFile) {
  if (!channels_.empty()) return Fail("the card is already started", -3);
  auto read = [](const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *text = s.str();
    return true;
  };
  std::string settings, index;
  if (!read(configFile, &settings)) return Fail("cannot open " + configFile, -1);
  if (!read(indexFile, &index)) return Fail("cannot open " + indexFile, -1);
  CardConfig cfg;
  std::string error = ParseCardSettings(settings, &cfg);
  if (error.empty()) error = ParseCardIndex(index, &cfg);
  if (error.empty()) error = FinishCardConfig(&cfg);
  if (!error.empty()) return Fail(error, -2);
  config_ = cfg;
  for (int ch = 0; ch < cfg.channels; ++ch) {
    auto c = std::make_unique<Channel>();
    c->number = ch;
    c->kind = cfg.kinds[ch];
    channels_.push_back(std::move(c));
  }
  mixer_.Resize(cfg.channels);
  faxes_.Configure(cfg.kinds);
  if (int r = StartSip(); r < 0) return r;
  clock_.Add([this] { Tick(); });
  if (!clock_.Start()) return Fail("cannot start the media clock", -4);
  if (controlSocket_) {
    control_ = std::make_unique<ControlServer>(*this);
    if (!control_->Start()) return Fail("cannot open the far-end control socket " + control_->Path(), -5);
  }
  return 0;
}

int SoftCard::CloseCti() {
  control_.reset();
  clock_.Stop();
  // The channels forget their trunks before the trunks go: a channel's
  // wait signature asks its trunk whether keys are still going out.
  for (auto& c : channels_) {
    std::lock_guard g(c->lock);
    c->net = nullptr;
  }
  sip_.clear();  // after the clock: its thread uses the trunks' media
  std::vector<std::shared_ptr<FarSession>> open;
  for (auto& c : channels_) {
    WithChannel(c.get(), [&](Channel& ch) {
      if (ch.far.session) open.push_back(ch.far.session);
      return 0;
    });
  }
  {
    std::lock_guard g(lock_);
    for (Expectation& e : expected_) {
      if (e.session) open.push_back(e.session);
    }
    expected_.clear();
  }
  for (auto& s : open) s->Finish(false, "the card closed");
  return 0;
}

std::string SoftCard::ControlPath() const { return control_ ? control_->Path() : std::string(); }
size_t SoftCard::ControlConnections() const { return control_ ? control_->HeldConnections() : 0; }

void SoftCard::Tick() {
  long frame = frame_.fetch_add(1) + 1;
  mixer_.BeginFrame();
  for (auto& ptr : channels_) {
    Channel& c = *ptr;
    WithChannel(&c, [&](Channel& ch) {
      if (!ch.Active()) return 0;
      uint8_t cardOut[kFrameSamples], lineOut[kFrameSamples], farOut[kFrameSamples], recorded[kFrameSamples];
      CardOutput(ch, cardOut);
      faxes_.LineSends(ch.number, cardOut);  // a connected fax speaks instead
      ScaleALaw(cardOut, kFrameSamples, ch.outputScale);
      if (!mixer_.Mix(ch.number, cardOut, lineOut)) std::memcpy(lineOut, cardOut, kFrameSamples);
      if (ch.net) {
        NetExchange(ch, lineOut, farOut);
      } else {
        FarHears(ch, lineOut);
        FarOutput(ch, farOut);
      }
      ScaleALaw(farOut, kFrameSamples, ch.inputScale);
      bool linked = mixer_.Mix(ch.number, farOut, recorded);
      CardHears(ch, farOut, linked ? recorded : farOut, frame);
      faxes_.LineHears(ch.number, farOut);
      ch.faxStep = faxes_.LineFaxState(ch.number);
      mixer_.Capture(ch.number, farOut, cardOut);
      if (!ch.net) FarTimers(ch, frame);
      return 0;
    });
  }
}

// ---------------------------------------------------------------- far end API

int SoftCard::FarCall(int ch, const FarCallPlan& plan, std::shared_ptr<FarSession> session) {
  std::string error;
  std::vector<uint8_t> prompt = LoadPrompt(plan.play, &error);
  if (!error.empty()) {
    session->Finish(false, error);
    return -3;
  }
  std::unique_ptr<WaveWriter> record;
  if (!plan.record.empty()) {
    record = std::make_unique<WaveWriter>();
    if (!record->Create(plan.record, 0)) {
      session->Finish(false, "cannot create " + plan.record);
      return -3;
    }
  }
  long now = frame_;
  int r = WithChannel(At(ch), [&](Channel& c) {
    if (!TakesCalls(c.kind)) return -2;
    if (c.Active()) return -2;
    FarSide& f = c.far;
    f.Begin(FarSide::kCalling, session, now, std::move(prompt), std::move(record));
    f.call = plan;
    f.fax.Plan(plan.fax);
    TakeIncomingNumbers(c, plan.from, plan.to);
    if (IsIsup(c.kind)) {
      AwaitPlatformWithIam(c, {});
      c.Event("IAM sent");
    } else if (IsStation(c.kind)) {
      c.hook = 1;
      c.state = kChSeized;
      f.answerFrame = -2;  // a station's caller is on the line from the moment it lifts the handset
      c.Event("off hook");
    } else if (IsAnalogTrunk(c.kind)) {
      c.state = kChSeized;
      c.Event("ringing");
    } else {
      c.state = kChPending;  // digital trunks: the set-up waits for the platform
      c.pendingReason = kPendingIncoming;
      c.Event("seized");
    }
    return 0;
  });
  if (r == -1) session->Finish(false, "no channel " + std::to_string(ch));
  if (r == -2) session->Finish(false, "channel " + std::to_string(ch) + " is busy or takes no calls");
  return r;
}

int SoftCard::FarExpect(const FarAnswerPlan& plan, std::shared_ptr<FarSession> session) {
  std::lock_guard g(lock_);
  expected_.push_back({plan, std::move(session)});
  return 0;
}

bool SoftCard::TakeAnswerPlan(int ch, FarAnswerPlan* plan, std::shared_ptr<FarSession>* session) {
  std::lock_guard g(lock_);
  for (auto it = expected_.begin(); it != expected_.end(); ++it) {
    if (it->plan.first < 0 || (ch >= it->plan.first && ch <= (it->plan.last < 0 ? it->plan.first : it->plan.last))) {
      *plan = it->plan;
      *session = it->session;
      expected_.erase(it);
      return true;
    }
  }
  *plan = FarAnswerPlan{};
  plan->reply = FarReply::kNoAnswer;
  plan->afterMs = config_.noAnswerSeconds * 1000;
  return false;
}

std::string SoftCard::FarStatus() {
  std::string out;
  for (auto& ptr : channels_) {
    WithChannel(ptr.get(), [&](Channel& c) {
      const char* far = c.far.mode == FarSide::kCalling ? "calling" : c.far.mode == FarSide::kCalled ? "called" : "-";
      char line[160];
      std::snprintf(line, sizeof line, "%4d kind=%-2d state=%-2d far=%s\n", c.number, c.kind, c.state, far);
      out += line;
      return 0;
    });
  }
  static const char* const kReplies[] = {"answer", "busy", "no-answer", "reject"};
  std::lock_guard g(lock_);
  for (const Expectation& e : expected_) {
    out += "waiting " + std::string(kReplies[static_cast<int>(e.plan.reply)]) + " for ";
    out += e.plan.first < 0 ? "any\n" : std::to_string(e.plan.first) + "-" + std::to_string(e.plan.last) + "\n";
  }
  return out;
}

// ---------------------------------------------------------------- states

int SoftCard::SetChannelWake(int ch, CardWakeCallback wake) {
  return WithChannel(At(ch), [&](Channel& c) {
    c.wake = std::move(wake);
    return 0;
  });
}

int SoftCard::ChannelKind(int ch) { return WithChannel(At(ch), [](Channel& c) { return c.kind; }); }
int SoftCard::ChannelState(int ch) {
  if (faxes_.IsFax(ch)) return faxes_.ChannelState(ch);
  return WithChannel(At(ch), [](Channel& c) { return c.state; });
}
bool SoftCard::LinePlacedCall(int ch) {
  return WithChannel(At(ch), [](Channel& c) { return c.far.mode == FarSide::kCalled; }) == 1;
}
int SoftCard::PendingReason(int ch) { return WithChannel(At(ch), [](Channel& c) { return c.pendingReason; }); }
int SoftCard::FailureCause(int ch) { return WithChannel(At(ch), [](Channel& c) { return c.failureCause; }); }
int SoftCard::FailureInfo(int ch) { return WithChannel(At(ch), [](Channel& c) { return c.failureInfo; }); }
int SoftCard::ReleaseCauseReceived(int ch) { return WithChannel(At(ch), [](Channel& c) { return c.relCause; }); }

namespace {

int CopyText(const std::string& from, std::string* out) {
  *out = from;
  return static_cast<int>(from.size());
}

}  // namespace

int SoftCard::CallerNumber(int ch, std::string* out) {
  return WithChannel(At(ch), [&](Channel& c) { return CopyText(c.caller, out); });
}
int SoftCard::CalledNumber(int ch, std::string* out) {
  return WithChannel(At(ch), [&](Channel& c) { return CopyText(c.called, out); });
}
int SoftCard::CallerSubAddress(int ch, std::string* out) {
  return WithChannel(At(ch), [&](Channel& c) { return CopyText(c.callerSub, out); });
}
int SoftCard::CalledSubAddress(int ch, std::string* out) {
  return WithChannel(At(ch), [&](Channel& c) { return CopyText(c.calledSub, out); });
}
int SoftCard::OriginalCalledNumber(int ch, std::string* out) {
  return WithChannel(At(ch), [&](Channel& c) { return CopyText(c.originalCalled, out); });
}
int SoftCard::SetCallerNumber(int ch, const std::string& number) {
  return WithChannel(At(ch), [&](Channel& c) { c.localCaller = number; return 0; });
}
int SoftCard::SetOriginalCalledNumber(int ch, const std::string& number) {
  return WithChannel(At(ch), [&](Channel& c) { c.localOriginalCalled = number; return 0; });
}
int SoftCard::SetSubAddresses(int ch, const std::string& caller, const std::string& called) {
  return WithChannel(At(ch), [&](Channel& c) {
    c.subAddr[0] = caller.substr(0, 30);
    c.subAddr[1] = called.substr(0, 30);
    return 0;
  });
}

// ---------------------------------------------------------------- call control

int SoftCard::Pickup(int ch) {
  return WithChannel(At(ch), [](Channel& c) {
    if (c.state == kChSeized && c.far.mode == FarSide::kCalling && c.far.answerFrame < 0) {
      c.state = kChTalking;
      c.far.answerFrame = -2;  // set to the current frame by the next tick
      c.Event("answered");
    }
    return 0;
  });
}

int SoftCard::AnswerCall(int ch, int) {
  return WithChannel(At(ch), [](Channel& c) {
    // -1: not answered yet; -2: answered, waiting for the next frame.
    if (c.far.mode != FarSide::kCalling || c.far.answerFrame != -1) return -1;
    c.state = kChTalking;
    c.pendingReason = 0;
    c.far.answerFrame = -2;
    c.Event(IsIsup(c.kind) ? "ANM received, answered" : "answered");
    if (c.net) c.net->LineAnswered(c.number);
    return 0;
  });
}

namespace {

void ClearCall(Channel& c) {
  c.state = kChIdle;
  c.pendingReason = 0;
  c.dialStatus = kDialIdle;
  c.filePlay.Stop(2);
  c.memoryPlay.Stop(2);
  c.memoryRecording = c.fskReceiving = false;
  c.record.reset();
  c.recordBlock = nullptr;
  c.progress.Reset();
  c.dialToneSince = -1;
  c.iamIn.clear();
  c.acmIn.clear();
  c.caller.clear();
  c.called.clear();
}

}  // namespace

int SoftCard::Hangup(int ch) {
  return WithChannel(At(ch), [](Channel& c) {
    c.LineReleased(kNormalClearing);
    if (!IsStation(c.kind)) ClearCall(c);
    return 0;
  });
}

int SoftCard::ReleaseWithCause(int ch, int cause) {
  return WithChannel(At(ch), [&](Channel& c) {
    c.LineReleased(cause > 0 ? cause : kNormalClearing);
    ClearCall(c);
    return 0;
  });
}

int SoftCard::ResetChannel(int ch) {
  return WithChannel(At(ch), [](Channel& c) {
    c.LineReleased(kNormalClearing);
    ClearCall(c);
    c.polarity = 0;
    c.failureCause = c.failureInfo = 0;
    return 0;
  });
}

int SoftCard::AutoDial(int ch, const std::string& number) { return AutoDialEx(ch, number, 0); }

int SoftCard::AutoDialEx(int ch, const std::string& number, int) {
  FarAnswerPlan plan;
  std::shared_ptr<FarSession> session;
  Channel* channel = At(ch);
  if (!channel) return Fail("no channel " + std::to_string(ch), -1);
  if (channel->net) return NetDial(channel, number);
  bool busy = WithChannel(channel, [](Channel& c) { return c.far.mode != FarSide::kNone || !TakesCalls(c.kind); });
  if (busy) return Fail("channel " + std::to_string(ch) + " cannot dial now", -1);
  TakeAnswerPlan(ch, &plan, &session);
  std::string error;
  std::vector<uint8_t> prompt = LoadPrompt(plan.play, &error);
  std::unique_ptr<WaveWriter> record;
  if (error.empty() && !plan.record.empty()) {
    record = std::make_unique<WaveWriter>();
    if (!record->Create(plan.record, 0)) error = "cannot create " + plan.record;
  }
  if (!error.empty()) {
    if (session) session->Finish(false, error);
    session.reset();
    prompt.clear();
    record.reset();
  }
  long now = frame_;
  return WithChannel(channel, [&](Channel& c) {
    FarSide& f = c.far;
    f.Begin(FarSide::kCalled, session, now, std::move(prompt), std::move(record));
    f.answer = plan;
    f.fax.Plan(plan.fax);
    c.state = kChDialling;
    c.dialStatus = kDialDialling;
    c.relCause = c.failureCause = c.failureInfo = 0;
    c.polarity = 0;
    c.progress.Reset();
    c.dtmfBuffer.clear();
    std::string from = c.localCaller, to = number;
    if (IsIsup(c.kind)) {
      isup::Iam iam;
      if (!c.iamOut.empty() && isup::ParseIam(c.iamOut, &iam) == 0) {
        from = iam.calling;
        to = iam.called;
      }
      c.Event("IAM received from " + from + " to " + to);
      std::string acm = isup::BuildAcm(isup::SwapLabel(isup::RoutingLabel(c.number)), true, 0, "");
      acm[11] = 0x16;  // charge, called party free, ordinary subscriber
      c.acmIn = acm;
      c.state = kChAlerting;
      c.dialStatus = kDialWaitAnswer;
      c.Event("ACM sent");
    } else if (IsAnalogTrunk(c.kind)) {
      c.Event("call from " + from + " to " + to);
      c.dialToneSince = now;
      f.tones.Start(plan.dialTone ? Tone::kDial : Tone::kNone);
    } else {
      c.Event("call from " + from + " to " + to);
      c.state = kChAlerting;
    }
    c.iamOut.clear();
    return 0;
  });
}

int SoftCard::DialStatus(int ch) { return WithChannel(At(ch), [](Channel& c) { return c.dialStatus; }); }
int SoftCard::PolarityReversalCount(int ch) { return WithChannel(At(ch), [](Channel& c) { return c.polarity; }); }
int SoftCard::SetKB(int ch, int) { return WithChannel(At(ch), [](Channel&) { return 0; }); }
int SoftCard::AcceptCall(int ch, int) { return WithChannel(At(ch), [](Channel&) { return 0; }); }
int SoftCard::SetAutoAcm(int ch, bool on) {
  return WithChannel(At(ch), [&](Channel& c) { c.autoAcm = on; return 0; });
}
int SoftCard::AutoAcm(int ch) { return WithChannel(At(ch), [](Channel& c) { return c.autoAcm ? 1 : 0; }); }
int SoftCard::PrepareMode3Dial(int ch) { return WithChannel(At(ch), [](Channel&) { return 0; }); }
int SoftCard::SetChannelSetting(int ch, int, int) { return WithChannel(At(ch), [](Channel&) { return 0; }); }
int SoftCard::SetSignallingOption(int ch, bool) { return WithChannel(At(ch), [](Channel&) { return 0; }); }

// ---------------------------------------------------------------- ISUP user parts

int SoftCard::SetIsupUserPart(int ch, int type, std::string_view bytes) {
  if (bytes.size() > isup::kMaxMessage) return Fail("user part longer than 300 bytes", -1);
  return WithChannel(At(ch), [&](Channel& c) {
    if (type == kIsupIam) {
      c.iamOut = std::string(bytes);
    } else if (type == kIsupAcm) {
      c.acmOut = std::string(bytes);
    } else {
      return -1;
    }
    return 0;
  });
}

int SoftCard::GetIsupUserPart(int ch, int type, std::string* out) {
  return WithChannel(At(ch), [&](Channel& c) {
    if (type == kIsupIam) return CopyText(c.iamIn, out);
    if (type == kIsupAcm) return CopyText(c.acmIn, out);
    return -1;
  });
}

int SoftCard::SendIsupMessage(int ch, int type) {
  return WithChannel(At(ch), [&](Channel& c) {
    if (type != kIsupAcm || !IsIsup(c.kind)) return -1;
    isup::Acm acm;
    bool parsed = isup::ParseAcm(c.acmOut, &acm) == 0;
    c.Event(parsed ? "ACM received" : "damaged ACM received");
    c.acmOut.clear();
    if (c.net) c.net->LineAlerting(c.number);
    return 0;
  });
}

// ---------------------------------------------------------------- DTMF

int SoftCard::DtmfCount(int ch) {
  return WithChannel(At(ch), [](Channel& c) { return static_cast<int>(c.dtmfBuffer.size()); });
}
int SoftCard::ReadDtmf(int ch, std::string* out) {
  return WithChannel(At(ch), [&](Channel& c) { return CopyText(c.dtmfBuffer, out); });
}
int SoftCard::ClearDtmf(int ch) {
  return WithChannel(At(ch), [](Channel& c) {
    c.dtmfBuffer.clear();
    return 0;
  });
}
int SoftCard::SendDtmf(int ch, const std::string& digits) {
  return WithChannel(At(ch), [&](Channel& c) {
    // A SIP call takes digits as telephone-events when its peer accepts them.
    if (!c.net || !c.net->LineKeys(c.number, digits)) c.dtmf.Queue(digits);
    return 0;
  });
}
int SoftCard::IsSendingDtmf(int ch) {
  return WithChannel(At(ch), [](Channel& c) { return c.SendingKeys() ? 1 : 0; });
}
int SoftCard::SetDtmfStopsPlay(int ch, bool on) {
  return WithChannel(At(ch), [&](Channel& c) {
    c.dtmfStopsPlay = on;
    return 0;
  });
}

// ---------------------------------------------------------------- play and record

int SoftCard::PlayFile(int ch, const std::string& file, int format, int64_t offset, int64_t length) {
  if (!At(ch)) return Fail("no channel " + std::to_string(ch), -1);
  if (format != kFormatALaw) return Fail("sound format " + std::to_string(format) + " is not A-law", -2);
  std::vector<uint8_t> data;
  if (!ReadALawFile(file, &data)) return Fail("cannot play " + file, -3);
  auto size = static_cast<int64_t>(data.size());
  int64_t start = std::clamp<int64_t>(offset, 0, size);
  int64_t end = length < 0 ? size : std::min(size, start + length);
  return WithChannel(At(ch), [&](Channel& c) {
    c.filePlay.StartOwned(std::move(data), start, end);
    // Playing to an incoming call before answering it: early media.
    if (c.net && c.far.mode == FarSide::kCalling && c.state == kChPending) c.net->LineEarlyMedia(c.number);
    return 0;
  });
}

int SoftCard::PlayEnded(int ch) {
  return WithChannel(At(ch), [](Channel& c) { return c.filePlay.Ended(); });
}

int SoftCard::StopPlay(int ch) {
  return WithChannel(At(ch), [](Channel& c) {
    c.filePlay.Stop(2);
    return 0;
  });
}

int SoftCard::PlayMemory(int ch, const uint8_t* data, int64_t start, int64_t end, int format) {
  if (format != kFormatALaw || !data || start < 0 || end < start) return Fail("bad memory play", -2);
  return WithChannel(At(ch), [&](Channel& c) {
    c.memoryPlay.Start(data, start, end);
    return 0;
  });
}

int SoftCard::PlayMemoryEnded(int ch) {
  return WithChannel(At(ch), [](Channel& c) { return c.memoryPlay.Ended(); });
}

int SoftCard::StopPlayMemory(int ch) {
  return WithChannel(At(ch), [](Channel& c) {
    c.memoryPlay.Stop(2);
    c.memoryPlay.data = nullptr;  // the caller may free the block now
    return 0;
  });
}

int SoftCard::RecordFile(int ch, const std::string& file, int format, int64_t position, int maxMs,
                         CardBlockCallback onBlock) {
  if (!At(ch)) return Fail("no channel " + std::to_string(ch), -1);
  if (format != kFormatALaw) return Fail("sound format " + std::to_string(format) + " is not A-law", -2);
  auto writer = std::make_unique<WaveWriter>();
  if (!writer->Create(file, position)) return Fail("cannot create " + file, -3);
  return WithChannel(At(ch), [&](Channel& c) {
    c.record = std::move(writer);
    c.recordLimit = maxMs > 0 ? static_cast<long>(maxMs) * 8 : 0;  // 8 bytes per ms
    c.recordEndCode = 0;
    c.recordBlock = std::move(onBlock);
    c.recordBlockBuffer.clear();
    return 0;
  });
}

int SoftCard::RecordEnded(int ch) { return WithChannel(At(ch), [](Channel& c) { return c.record ? 0 : c.recordEndCode; }); }

int SoftCard::StopRecord(int ch) {
  return WithChannel(At(ch), [](Channel& c) {
    if (c.record) c.recordEndCode = 2;
    c.record.reset();
    c.recordBlock = nullptr;
    return 0;
  });
}

int SoftCard::RecordMemory(int ch, int capacity) {
  if (capacity <= 0) return Fail("bad memory record size", -2);
  return WithChannel(At(ch), [&](Channel& c) {
    c.memoryRecord.clear();
    c.memoryRecord.reserve(static_cast<size_t>(capacity));
    c.memoryRecordCapacity = static_cast<size_t>(capacity);
    c.memoryRecording = true;
    return 0;
  });
}

int SoftCard::RecordedMemory(int ch, std::string* out) {
  return WithChannel(At(ch), [&](Channel& c) { return CopyText(c.memoryRecord, out); });
}

int SoftCard::RecordedMemoryFrom(int ch, size_t from, std::string* out) {
  return WithChannel(At(ch), [&](Channel& c) {
    out->assign(c.memoryRecord, std::min(from, c.memoryRecord.size()));
    return static_cast<int>(c.memoryRecord.size());
  });
}

int SoftCard::StopRecordMemory(int ch) {
  return WithChannel(At(ch), [](Channel& c) {
    c.memoryRecording = false;
    return 0;
  });
}

int SoftCard::SetRecordMixer(int ch, bool) { return WithChannel(At(ch), [](Channel&) { return 0; }); }

int SoftCard::SetGains(int ch, int inputGain, int outputGain) {
  return WithChannel(At(ch), [&](Channel& c) {
    c.inputScale = GainFactor(inputGain);
    c.outputScale = GainFactor(outputGain);
    return 0;
  });
}

// ---------------------------------------------------------------- switching

int SoftCard::FreeConference(int conf) {
  return mixer_.Free(conf) == 0 ? 0 : Fail("no conference " + std::to_string(conf), -1);
}

int SoftCard::AddToConference(int conf, int ch, int mode, int gain) {
  int r = mixer_.Add(conf, ch, mode, gain);
  if (r == -2) return Fail("channel " + std::to_string(ch) + " is in a conference already", r);
  return r == 0 ? 0 : Fail("cannot add channel " + std::to_string(ch) + " to conference " + std::to_string(conf), r);
}

int SoftCard::RemoveFromConference(int conf, int ch) {
  int r = mixer_.Remove(conf, ch);
  return r == 0 ? 0 : Fail("channel " + std::to_string(ch) + " is not in conference " + std::to_string(conf), r);
}

int SoftCard::TalkWith(int ch, int other, int gain) {
  int r = mixer_.Talk(ch, other, gain);
  return r == 0 ? 0 : Fail("channels " + std::to_string(ch) + " and " + std::to_string(other) + " cannot talk", r);
}

int SoftCard::StopTalkWith(int ch, int other) {
  int r = mixer_.StopTalk(ch, other);
  return r == 0 ? 0 : Fail("channels " + std::to_string(ch) + " and " + std::to_string(other) + " do not talk", r);
}

// ---------------------------------------------------------------- stations

int SoftCard::HookState(int ch) { return WithChannel(At(ch), [](Channel& c) { return c.hook; }); }
int SoftCard::HookFlashCount(int ch) {
  return WithChannel(At(ch), [](Channel& c) {
    int n = c.flashes;
    c.flashes = 0;
    return n;
  });
}

int SoftCard::RingStation(int ch, const std::string& text) {
  FarAnswerPlan plan;
  std::shared_ptr<FarSession> session;
  Channel* channel = At(ch);
  if (!channel || WithChannel(channel, [](Channel& c) { return !IsStation(c.kind) || c.hook; })) return -1;
  TakeAnswerPlan(ch, &plan, &session);
  long now = frame_;
  return WithChannel(channel, [&](Channel& c) {
    FarSide& f = c.far;
    f.Begin(FarSide::kCalled, session, now, {}, nullptr);
    f.answer = plan;
    f.fax.Plan(plan.fax);
    c.state = kChDialling;
    if (!text.empty()) {
      // The caller identity goes out as FSK during the ringing: channel
      // seizure, marks, then the framed number (message type 4).
      c.SendFsk(FrameFskBits(FrameFskMessage(kCallerIdMessage, text), 300, 180));
    }
    c.Event("ringing");
    return 0;
  });
}

// ---------------------------------------------------------------- FSK

int SoftCard::EncodeFsk(int ch, std::string_view frame, int seizureBits, int markBits, std::string* encoded) {
  if (!At(ch)) return -1;
  *encoded = FrameFskBits(frame, std::clamp(seizureBits, 0, 600), std::clamp(markBits, 8, 600));
  return static_cast<int>(encoded->size());
}

int SoftCard::StartSendFsk(int ch, const std::string& encoded) {
  return WithChannel(At(ch), [&](Channel& c) {
    if (encoded.empty()) return 0;
    c.SendFsk(encoded);
    return static_cast<int>(encoded.size());
  });
}

int SoftCard::FskSendStatus(int ch) { return WithChannel(At(ch), [](Channel& c) { return c.fskSendStatus; }); }
int SoftCard::StopSendFsk(int ch) {
  return WithChannel(At(ch), [](Channel& c) {
    c.fsk.Stop();
    c.fskSendStatus = 1;
    return 0;
  });
}

int SoftCard::StartReceiveFsk(int ch, int timeoutMs, int maxBytes, int, int) {
  long now = frame_;
  return WithChannel(At(ch), [&](Channel& c) {
    c.fskIn.Reset();
    c.fskReceiving = true;
    c.fskStatus = 0;
    c.fskMaxBytes = static_cast<size_t>(std::max(3, maxBytes));
    c.fskDeadline = now + std::max(1, timeoutMs / kFrameMs);
    return 0;
  });
}

int SoftCard::FskReceiveStatus(int ch) { return WithChannel(At(ch), [](Channel& c) { return c.fskStatus; }); }
int SoftCard::ReadFsk(int ch, std::string* out) {
  return WithChannel(At(ch), [&](Channel& c) { return CopyText(c.fskIn.Bytes(), out); });
}
int SoftCard::StopReceiveFsk(int ch) {
  return WithChannel(At(ch), [](Channel& c) {
    c.fskReceiving = false;
    return 0;
  });
}
int SoftCard::ResetReceiveFsk(int ch) {
  return WithChannel(At(ch), [](Channel& c) {
    c.fskIn.Reset();
    c.fskReceiving = false;
    c.fskStatus = 0;
    return 0;
  });
}

}  // namespace vz::softcard

// ---------------------------------------------------------------- network far ends

namespace vz::softcard {

// Each SIP span is an endpoint of its own, with its own trunk.
int SoftCard::StartSip() {
  for (const SpanConfig& span : config_.spans) {
    if (span.transport != "sip") continue;
    std::vector<int> carried;
    for (int ch = span.first; ch <= span.last; ++ch) carried.push_back(ch);
    auto trunk = std::make_unique<sip::SipTrunk>(span.sip, carried, config_.noAnswerSeconds,
                                                 static_cast<sip::CardSide&>(*this));
    std::string error = trunk->Start();
    if (!error.empty()) {
      for (auto& c : channels_) c->net = nullptr;
      sip_.clear();
      return Fail(error, -6);
    }
    for (int ch : carried) channels_[ch]->net = trunk.get();
    sip_.push_back(std::move(trunk));
  }
  return 0;
}

int SoftCard::SipPort() const { return sip_.empty() ? 0 : sip_.front()->Port(); }

int SoftCard::SipPort(int ch) const {
  for (const auto& trunk : sip_) {
    if (trunk->Carries(ch)) return trunk->Port();
  }
  return 0;
}

int SoftCard::NetSeize(const std::vector<int>& channels, const sip::IncomingNumbers& numbers) {
  long now = frame_;
  for (int ch : channels) {
    int seized = WithChannel(At(ch), [&](Channel& c) {
      if (c.Active() || !TakesCalls(c.kind)) return -1;
      c.far.Begin(FarSide::kCalling, nullptr, now, {}, nullptr);
      TakeIncomingNumbers(c, numbers.calling, numbers.called);
      c.originalCalled = numbers.originalCalled;
      isup::IamRequest redirection;
      redirection.firstCalled = numbers.originalCalled;
      redirection.redirectReason = numbers.redirectReason;
      AwaitPlatformWithIam(c, redirection);
      return c.number;
    });
    if (seized >= 0) return seized;
  }
  return -1;
}

void SoftCard::NetAlerting(int ch) {
  WithChannel(At(ch), [](Channel& c) {
    if (c.far.mode != FarSide::kCalled || c.state != kChDialling) return 0;
    std::string acm = isup::BuildAcm(isup::SwapLabel(isup::RoutingLabel(c.number)), true, 0, "");
    acm[11] = 0x16;  // charge, called party free, ordinary subscriber
    c.acmIn = acm;
    c.state = kChAlerting;
    c.dialStatus = kDialWaitAnswer;
    return 0;
  });
}

void SoftCard::NetAnswered(int ch) {
  long now = frame_;
  WithChannel(At(ch), [&](Channel& c) {
    if (c.far.mode != FarSide::kCalled) return 0;
    c.far.answerFrame = now;
    c.far.replied = true;
    c.state = kChTalking;
    c.dialStatus = kDialAnsweredBySignal;
    return 0;
  });
}

// The far end ended the call: an answered call waits for the line to notice
// the release; an unanswered outgoing call fails with the cause; an
// unanswered incoming call goes away.
void SoftCard::NetReleased(int ch, int cause) {
  WithChannel(At(ch), [&](Channel& c) {
    if (c.far.mode == FarSide::kNone) return 0;
    c.relCause = cause;
    if (c.state == kChTalking) {
      c.state = kChPending;
      c.pendingReason = 0;
    } else if (c.far.mode == FarSide::kCalled) {
      c.failureCause = kFailIsupRelease;
      c.state = kChReleased;
    } else {
      c.state = kChIdle;
      c.pendingReason = 0;
    }
    c.far.mode = FarSide::kNone;
    return 0;
  });
}

int SoftCard::NetDial(Channel* channel, const std::string& number) {
  long now = frame_;
  int r = WithChannel(channel, [&](Channel& c) {
    if (c.Active()) return -1;
    c.far.Begin(FarSide::kCalled, nullptr, now, {}, nullptr);
    c.state = kChDialling;
    c.dialStatus = kDialDialling;
    c.relCause = c.failureCause = c.failureInfo = 0;
    c.dtmfBuffer.clear();
    std::string from = c.localCaller, to = number;
    isup::Iam iam;
    if (!c.iamOut.empty() && isup::ParseIam(c.iamOut, &iam) == 0) {
      from = iam.calling;
      if (to.empty()) to = iam.called;
    }
    c.iamOut.clear();
    c.net->LineDials(c.number, from, to);
    return 0;
  });
  return r < 0 ? Fail("channel " + std::to_string(channel->number) + " cannot dial now", -1) : 0;
}

}  // namespace vz::softcard
