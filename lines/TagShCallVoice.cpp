// TagShCall: playing, recording, DTMF keys and FSK messages.
#include <sys/stat.h>

#include <cctype>

#include "engine/Host.h"
#include "lines/TagShCall.h"
#include "lines/TagShDrive.h"
#include "lines/card/ALawLevel.h"
#include "lines/card/FskFrame.h"
#include "platform/Clock.h"

namespace vz {

namespace {

// Keys that arrive when the buffer holds this many are dropped for good, since RefreshKeys clears
// the card's own buffer whether or not it kept them.
constexpr size_t kMaxKeys = 1023;
// A recording with silence stop ends after this many silent blocks in a row.
constexpr int32_t kMuteBlocksToStop = 2;
// SendFskMsg gives up when the card has not finished sending after 30 s.
constexpr uint32_t kFskSendLimitMs = 30001;

// Letters count in upper case alone, so a received 'a' is dropped while 'A' is kept.
bool IsKeyChar(char c) { return (c >= '0' && c <= '9') || c == '*' || c == '#' || (c >= 'A' && c <= 'D'); }

// The length test comes first because size() - 4 would wrap on a shorter name and make substr
// throw. The extension is compared without regard to case.
bool IsPlayableSystemSound(const std::string& file) {
  if (file.size() < 4) return false;
  std::string ext = file.substr(file.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct stat st;
  return ext == ".WAV" && ::stat(file.c_str(), &st) == 0;
}

}  // namespace

// ---------------------------------------------------------------- keys

void TagShCall::RefreshKeys() {
  // Moves the card's received keys into the line's buffer. With nothing received it leaves the
  // buffer and the shell's display alone, so the wait loops can call it on each pass at little
  // cost.
  if (Lib().DtmfCount(channel) <= 0) return;
  std::string received;
  Lib().ReadDtmf(channel, &received);
  Lib().ClearDtmf(channel);
  LineLog(Format("Keys Buf=%s", received.c_str()));
  for (char c : received) {
    if (IsKeyChar(c) && keys.size() < kMaxKeys) keys.push_back(c);
  }
  Shell().ShowLineKeys(channel, keys);
}

// Returns the number of keys put in out, -1 on a timeout (out then has the keys typed so far), -2
// when the line is down, and 0 with out untouched on an abort. For example "12#34" with end key
// '#' gives "12" and 2, and "34" stays buffered for the next call.
int32_t TagShCall::GetKeys(std::string* out, int32_t maxLen, int32_t timeout, char endKey) {
  auto ends = [&](char c) {
    // Without an end key '#' is an ordinary key. With one, '#' ends the input whichever end key
    // was asked for.
    if (!endKey) return false;
    if (c == '#') return true;
    if (endKey == '*' || endKey == '.') return c == '*' || c == '.';
    return c == endKey;
  };
  LineLog(Format("GetKeys(%d, %d, '%c'):", maxLen, timeout, endKey ? endKey : ' '));
  // A maximum of zero or less means one key.
  size_t limit = maxLen <= 0 ? 1 : static_cast<size_t>(maxLen);
  uint32_t start = TickMs(), keyClock = start;
  // Keys buffered before the call count as seen, so they do not restart the clock between keys.
  size_t seen = keys.size();
  int32_t result = 0;
  while (!abort.load()) {
    // The mark is taken before the state is looked at. A wake signalled while the checks run is
    // then newer than the mark, and the wait below does not sleep through it. The other wait loops
    // depend on the same order.
    uint64_t mark = wake.Mark();
    if (!IsOnline()) {
      out->clear();
      result = -2;
      break;
    }
    RefreshKeys();
    std::string copied;
    // Each pass scans the buffer again from its front. used also counts the end key, so that the
    // erase below takes it out although '#' is not copied.
    size_t used = 0;
    bool complete = false;
    while (used < keys.size() && !complete) {
      char c = keys[used++];
      if (ends(c)) {
        // An end key other than '#' stays in the result: "12*" with end key '*' gives "12*" and 3.
        if (c != '#') copied.push_back(c);
        complete = true;
      } else {
        copied.push_back(c);
        // Reaching the maximum leaves a following end key behind. With a maximum of 4, "1234#"
        // gives "1234" and keeps '#', which ends the next call at once with 0 if that call has an
        // end key.
        complete = copied.size() >= limit;
      }
    }
    if (complete) {
      *out = copied;
      keys.erase(0, used);
      result = static_cast<int32_t>(copied.size());
      break;
    }
    // A new key restarts the clock between keys but not the one for the whole call. The short
    // sleep lets keys that follow closely be taken in the next pass.
    if (keys.size() > seen) {
      seen = keys.size();
      SleepMs(35);
      keyClock = TickMs();
      continue;
    }
    // The unsigned differences stay right when the tick counter wraps. keyTimeout limits the gap
    // since the last new key, timeout the whole call, and zero or less turns either off.
    uint32_t now = TickMs();
    if ((keyTimeout > 0 && now - keyClock > static_cast<uint32_t>(keyTimeout) * 1000u) ||
        (timeout > 0 && now - start > static_cast<uint32_t>(timeout) * 1000u)) {
      *out = keys;
      ClearKeys();
      result = -1;
      break;
    }
    // Sleeps until the nearer of the two limits; -1 stands for no limit.
    int64_t wait = ShorterWait(keyTimeout > 0 ? MsUntilPassed(keyClock, int64_t{keyTimeout} * 1000) : -1,
                               timeout > 0 ? MsUntilPassed(start, int64_t{timeout} * 1000) : -1);
    WaitForWake(mark, wait);
  }
  LineLog(Format("GetKeys('%s'), len=%d.", out->c_str(), result));
  return result;
}

int32_t TagShCall::KeysLen() {
  RefreshKeys();
  IsOnline();
  return static_cast<int32_t>(keys.size());
}

// Both buffers must be emptied: keys left on the card would come back with the next RefreshKeys.
void TagShCall::ClearKeys() {
  keys.clear();
  Lib().ClearDtmf(channel);
  Shell().ShowLineKeys(channel, "");
}

// Blocks until the card is no longer sending. After a good start the result is the last sending
// status, not the value SendDtmf gave, unless an abort comes before the first status query.
int32_t TagShCall::SetKeys(const std::string& digits) {
  int32_t r = Lib().SendDtmf(channel, digits);
  LineLog(Format("SetKeys(%s) : %d", digits.c_str(), r));
  if (r < 0) {
    LineLog(LastError());
    return r;
  }
  while (true) {
    uint64_t mark = wake.Mark();
    if (abort.load() || (r = Lib().IsSendingDtmf(channel)) != 1) break;
    // The card signals the end of the sending, its own or a network far end's.
    WaitForWake(mark, -1);
  }
  LineLog(Format("CheckTxDtmf() : %d", r));
  return r;
}

// ---------------------------------------------------------------- play

int32_t TagShCall::Play(const std::string& file, bool breakKey, bool systemSound) {
  // A system sound goes to the PC instead of the line, and the result is -1 whether or not it
  // could be played.
  if (systemSound) {
    if (IsPlayableSystemSound(file)) PcPlay(file, false, false, false);
    return -1;
  }
  RefreshKeys();
  // A key typed before the start suppresses the play. It is left in the buffer, as is one that
  // breaks a running play, so a following GetKeys still receives it.
  if (breakKey && !keys.empty()) return 1;
  int32_t r = Lib().PlayFile(channel, file, kFormatALaw, 0, -1);
  if (r < 0) {
    LineLog(Format("StartPlayFile(%s) Error : %d", file.c_str(), r));
    return r;
  }
  LineLog(Format("StartPlayFile(%s) ... : %d", file.c_str(), r));
  // An abort or a dropped line returns this start value. The card's end code or a key press
  // replaces it.
  int32_t result = r;
  while (true) {
    uint64_t mark = wake.Mark();
    if (abort.load()) break;
    if (!IsOnline()) {
      LineLog("!IsOnline()");
      break;
    }
    int32_t end = Lib().PlayEnded(channel);
    if (end != 0) {
      LineLog("End Play");
      result = end;
      break;
    }
    RefreshKeys();
    if (breakKey && !keys.empty()) {
      LineLog("press");
      result = 0;
      break;
    }
    WaitForWake(mark, -1);
  }
  Lib().StopPlay(channel);
  return result;
}

// Returns 1 when a key was waiting already, 2 for missing data or fewer than 58 bytes, a negative
// start error, or the card's end code. A key press, an abort, Stop() or a dropped line gives 0.
int32_t TagShCall::PlayMemory(const uint8_t* data, int32_t offset, int32_t length, bool loop, bool breakKey) {
  RefreshKeys();
  if (breakKey && !keys.empty()) return 1;
  if (!data || length < 58) return 2;
  // A wave image is played past its 46-byte header.
  bool wave = data[0] == 'R' && data[1] == 'I' && data[2] == 'F' && data[3] == 'F';
  // The range is a start and an end position, not a length: raw data with offset 100 and length
  // 800 plays from 100 to 900. For a wave image offset is ignored, so 8046 bytes play from 46 to
  // 8046. The sum is made in 64 bits so it cannot overflow.
  int64_t start = wave ? 46 : offset;
  int64_t end = wave ? length : static_cast<int64_t>(offset) + length;
  int32_t r = Lib().PlayMemory(channel, data, start, end, kFormatALaw);
  if (r < 0) return r;
  // Stop() clears this flag, which ends the loop below even when the sound is set to repeat.
  memoryPlaying_ = true;
  int32_t result = 0;
  while (true) {
    uint64_t mark = wake.Mark();
    if (abort.load() || !memoryPlaying_ || !IsOnline()) break;
    int32_t ended = Lib().PlayMemoryEnded(channel);
    if (ended != 0) {
      if (!loop) {
        result = ended;
        break;
      }
      Lib().PlayMemory(channel, data, start, end, kFormatALaw);
    }
    RefreshKeys();
    if (breakKey && !keys.empty()) {
      result = 0;
      break;
    }
    WaitForWake(mark, -1);
  }
  Lib().StopPlayMemory(channel);
  memoryPlaying_ = false;
  return result;
}

// Starts the play and returns without waiting. The file and position are kept for ReLoopPlay; a
// failed start leaves those of the earlier play in place.
int32_t TagShCall::StartPlay(const std::string& file) {
  int32_t r = Lib().PlayFile(channel, file, kFormatALaw, 0, -1);
  if (r < 0) {
    LineLog(Format("StartPlayFile(%s) Error : %d", file.c_str(), r));
    playing = 0;
    return r;
  }
  playFile = file;
  playing = 1;
  playStartTick = TickMs();
  playPosition = 0;
  return r;
}

// Starts the last StartPlay file again from playPosition. Returns -1 while a play is marked as
// running, -2 when no file is known and -3 when the card refuses.
int32_t TagShCall::ReLoopPlay() {
  if (playing) return -1;
  if (playFile.empty()) return -2;
  if (Lib().PlayFile(channel, playFile, kFormatALaw, playPosition, -1) < 0) return -3;
  playStartTick = TickMs();
  playing = 1;
  return 0;
}

void TagShCall::Stop() {
  TagNvCall::Stop();
  memoryPlaying_ = false;
  Lib().StopPlay(channel);
  // Mirrors StartRecord: a record line records by spying and needs the matching stop call.
  if (lineType == kLineRecord) {
    Lib().StopSpyRecord(channel);
  } else {
    Lib().StopRecord(channel);
    Lib().StopPlayMemory(channel);
  }
  playing = 0;
}

// ---------------------------------------------------------------- record

int32_t TagShCall::Record(const std::string& file, int32_t seconds, bool breakKey) {
  // A negative length turns on silence stop and its absolute value is the limit: -60 records at
  // most 60 seconds. The counter is reset before the start so that silence from an earlier
  // recording cannot end this one.
  muteCount_.store(0);
  CardBlockCallback onBlock;
  if (seconds < 0) {
    // Runs on the card's media thread: only the atomic counter is shared.
    onBlock = [this](const uint8_t* data, int n) {
      bool sound = false;
      // One 20-byte group with a mean above 100 makes the whole block sound. Bytes beyond the last
      // full group are not examined: a block of 170 bytes is judged by its first 160.
      for (int i = 0; i + 20 <= n && !sound; i += 20) sound = MeanALawMagnitude(data + i, 20) > 100;
      if (sound) {
        // Testing for equality wakes the line once per run of silence, at the second silent block,
        // and not again for the third.
        muteCount_.store(0);
      } else if (muteCount_.fetch_add(1) + 1 == kMuteBlocksToStop) {
        wake.Signal();
      }
      return true;
    };
  }
  int maxMs = (seconds < 0 ? -seconds : seconds) * 1000;
  int32_t r = Lib().RecordFile(channel, file, kFormatALaw, recordPosition, maxMs, onBlock);
  if (r < 0) {
    LineLog(Format("Record(%s) Error : %d, '%s'", file.c_str(), r, LastError().c_str()));
    return r;
  }
  int32_t result = r;
  while (true) {
    uint64_t mark = wake.Mark();
    if (abort.load()) {
      Stop();
      return r;
    }
    if (!IsOnline()) {
      result = -1;
      break;
    }
    if (muteCount_.load() >= kMuteBlocksToStop) {
      LineLog(Format("Record() muteCount : %d", muteCount_.load()));
      result = -1;
      break;
    }
    RefreshKeys();
    if (breakKey && !keys.empty()) {
      result = 0;
      break;
    }
    int32_t end = Lib().RecordEnded(channel);
    if (end != 0) {
      result = end;
      break;
    }
    WaitForWake(mark, -1);
  }
  // Stop() also ends a play on this channel and clears the playing mark, not just the recording.
  Stop();
  return result;
}

// Starts the recording and returns without waiting; Stop() ends it.
int32_t TagShCall::StartRecord(const std::string& file, int32_t seconds) {
  int32_t r;
  std::string text;
  if (lineType == kLineRecord) {
    r = Lib().SpyRecord(channel, file, seconds * 1000);
    text = Format("SpyRec(%s, %d) : %d", file.c_str(), seconds, r);
  } else {
    // The mixer's result is logged but does not decide anything: the recording is started either
    // way.
    LineLog(Format("SsmSetRecMixer() : %d", Lib().SetRecordMixer(channel, true)));
    r = Lib().RecordFile(channel, file, kFormatALaw, recordPosition, seconds * 1000, nullptr);
    text = Format("Record(%s, %d) : %d", file.c_str(), seconds, r);
  }
  if (r < 0) {
    LineNotice(text);
  } else {
    LineLog(text);
  }
  return r;
}

void TagShCall::SetVolume(int32_t percent, int32_t kindOfVolume) {
  TagNvCall::SetVolume(percent, kindOfVolume);
  if (kindOfVolume != 0 && kindOfVolume != 2) return;
  // 40 percent gives -3.6 and so -3 dB; 150 percent gives 51 * 0.06 = 3.06 and so 3 dB.
  double gain = percent <= 100 ? (100 - percent) * -0.06 : (percent % 100 + 1) * 0.06;
  int g = static_cast<int>(gain);  // truncated toward zero
  Lib().SetGains(channel, g, g);
}

uint8_t TagShCall::SetBreak(uint8_t flag) {
  TagNvCall::SetBreak(flag);
  Lib().SetDtmfStopsPlay(channel, flag != 0);
  return flag;
}

// ---------------------------------------------------------------- FSK

int32_t TagShCall::SendFskMsg(int32_t type, const std::string& text, int32_t parameter) {
  // Returns the size of the framed message, not of the text, once it is sent. A refused start
  // gives the card's value, a dropped line -100, a card error -150, the time limit -200 and an
  // abort 0.
  std::string frame = FrameFskMessage(type, text);
  std::string encoded;
  Lib().EncodeFsk(channel, frame, parameter, 32, &encoded);
  int32_t r = Lib().StartSendFsk(channel, encoded);
  if (r <= 0) {
    LineLog(Format("SsmStartSendFSK('%s') : %d", text.c_str(), r));
    return r;
  }
  uint32_t start = TickMs();
  int32_t result = 0;
  while (true) {
    uint64_t mark = wake.Mark();
    if (abort.load()) break;
    if (!IsOnline()) {
      LineLog("SendFskMsg: !IsOnline()");
      result = -100;
      break;
    }
    int32_t status = Lib().FskSendStatus(channel);
    if (status == 1) {
      LineLog("SendFskMsg: SendEnd, OK");
      result = static_cast<int32_t>(frame.size());
      break;
    }
    if (status < 0) {
      LineLog("SendFskMsg: SendEnd, Err");
      result = -150;
      break;
    }
    if (TickMs() - start >= kFskSendLimitMs) {
      LineLog("SendFskMsg: timeout");
      result = -200;
      break;
    }
    // The wait runs until more than 30000 ms have passed, which is the moment the >= 30001 test
    // above becomes true.
    WaitForWake(mark, MsUntilPassed(start, kFskSendLimitMs - 1));
  }
  Lib().StopSendFsk(channel);
  return result;
}

int32_t TagShCall::RecvFskMsg(int32_t* type, std::string* text, int32_t timeout) {
  Lib().ResetReceiveFsk(channel);
  // Shorter waits, zero and negative ones included, are raised to five seconds.
  if (timeout < 5) timeout = 5;
  // type works both ways: its low byte goes to the receiver here, and a message that unpacks well
  // overwrites it with the received type.
  int32_t r = Lib().StartReceiveFsk(channel, timeout * 1000, 256, *type & 0xFF, 1);
  if (r < 0) {
    LineLog(Format("SsmStartRcvFSK_II() is Fail: ret=%d: %s", r, LastError().c_str()));
    return r;
  }
  uint32_t start = TickMs();
  int32_t result = 0;
  while (true) {
    uint64_t mark = wake.Mark();
    if (abort.load()) break;
    if (!IsOnline()) {
      LineLog("RecvFskMsg: !IsOnline()");
      result = -100;
      break;
    }
    int32_t status = Lib().FskReceiveStatus(channel);
    if (status < 0) {
      LineLog("RecvFskMsg: <0, failed.");
      result = -101;
      break;
    }
    if (status == 1) {
      LineLog("RecvFskMsg: timeout, failed.");
      result = -102;
      break;
    }
    // Zero means still receiving. The line's own clock gives -1 here, apart from the card's
    // timeout, which gives -102 above.
    if (status == 0) {
      if (TickMs() - start > static_cast<uint32_t>(timeout) * 1000u) {
        LineLog("SendFskMsg: timeout");
        result = -1;
        break;
      }
      WaitForWake(mark, MsUntilPassed(start, int64_t{timeout} * 1000));
      continue;
    }
    LineLog("RecvFskMsg: end>1: ");
    std::string bytes;
    Lib().ReadFsk(channel, &bytes);
    int received = 0;
    int length = UnframeFskMessage(bytes, &received, text);
    // A negative length other than -2 leaves the result at 0 and type unchanged.
    if (length == -2) {
      LineLog("RecvFskMsg: CheckNum Err");
      result = -2;
    } else if (length >= 0) {
      *type = received;
      LineLog("RecvFskMsg: OK");
      result = length;
    }
    break;
  }
  Lib().StopReceiveFsk(channel);
  return result;
}

}  // namespace vz
