// The voice card library as the card lines see it: every operation the
// platform needs from a telephony card, by role. TagShDrive and TagShCall
// talk to a card only through this interface, so any implementation serves:
// the software card of lines/softcard, or a binding to real hardware.
//
// Conventions, kept by every implementation:
// - the channel number comes first (except start, close and conferences);
// - results are ints, negative on failure; the text of the last failure is
//   available from LastErrorText;
// - sound is 8000 samples per second, one A-law byte each (format code 6);
// - operations are called from line run threads, each thread on its own
//   channel, plus the drive's thread at start and close. An implementation
//   locks per channel; conference and talk operations that touch two
//   channels take the card's locks in a fixed order.
//
// Extending: a later transport (a SIP trunk, an RTP peer) enters as a far
// end of a channel inside the card, not here: TagShCall does not see where
// a channel's other side is. A conference mixer plugs into the card's
// media clock (see lines/softcard/MediaClock.h) and is driven through the
// conference operations below.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vz {

// Channel states as the card reports them (the values the call logic tests).
enum CardChannelState : int {
  kChIdle = 0, kChLocalBlock = 1, kChSeized = 2, kChTalking = 3, kChDialling = 5, kChPending = 7,
  kChReleased = 8, kChAlerting = 9, kChBlocked = 11,
};
// The pending reason of an incoming call waiting for the platform's answer.
inline constexpr int kPendingIncoming = 10;
// Dial progress statuses (DialStatus).
enum CardDialStatus : int {
  kDialIdle = 0, kDialDialling = 1, kDialWaitAnswer = 2, kDialNoDialTone = 3, kDialBusy = 4,
  kDialAnsweredByVoice = 7, kDialAnsweredBySignal = 8, kDialAnsweredByPolarity = 9, kDialNoAnswer = 10,
  kDialFailed = 11, kDialRejected = 12, kDialRingback = 14,
};
// Failure cause of a call released by an ISUP release message.
inline constexpr int kFailIsupRelease = 66;
// Sound format: A-law, 8000 samples per second.
inline constexpr int kFormatALaw = 6;
// ISUP message types handled by the user-part operations.
inline constexpr int kIsupIam = 1, kIsupAcm = 6;

// Receives each block of a memory stream; returns false to stop it.
using CardBlockCallback = std::function<bool(const uint8_t* data, int length)>;
// Tells a channel's line that something it may wait for changed.
using CardWakeCallback = std::function<void()>;

class CardLibrary {
 public:
  virtual ~CardLibrary() = default;

  // ---- start, close, card facts
  // Starts the card with its configuration and index files; 0 on success.
  virtual int StartCti(const std::string& configFile, const std::string& indexFile) = 0;
  // The two set-up calls made after a successful start.
  virtual int SetupEvents() = 0;
  virtual int SetupDefaults() = 0;
  virtual int CloseCti() = 0;
  virtual std::string LastErrorText() = 0;
  virtual long SerialNumber() = 0;
  virtual int ChannelCount() = 0;
  // The channel kind number (0 analog trunk, 1/2 station, 11 ISUP, ...).
  virtual int ChannelKind(int ch) = 0;

  // ---- states and causes
  virtual int ChannelState(int ch) = 0;
  virtual int PendingReason(int ch) = 0;
  virtual int FailureCause(int ch) = 0;
  virtual int FailureInfo(int ch) = 0;
  // The cause value of the last release message received.
  virtual int ReleaseCauseReceived(int ch) = 0;

  // ---- numbers
  virtual int CallerNumber(int ch, std::string* out) = 0;
  virtual int CalledNumber(int ch, std::string* out) = 0;
  virtual int CallerSubAddress(int ch, std::string* out) = 0;
  virtual int CalledSubAddress(int ch, std::string* out) = 0;
  virtual int OriginalCalledNumber(int ch, std::string* out) = 0;
  virtual int SetCallerNumber(int ch, const std::string& number) = 0;
  virtual int SetOriginalCalledNumber(int ch, const std::string& number) = 0;
  virtual int SetSubAddresses(int ch, const std::string& caller, const std::string& called) = 0;

  // ---- call control
  virtual int Pickup(int ch) = 0;
  virtual int Hangup(int ch) = 0;
  virtual int ResetChannel(int ch) = 0;
  virtual int AutoDial(int ch, const std::string& number) = 0;
  virtual int AutoDialEx(int ch, const std::string& number, int parameter) = 0;
  virtual int DialStatus(int ch) = 0;
  virtual int PolarityReversalCount(int ch) = 0;
  // Answers an incoming digital call; chargeCode 1 charged, 2 free.
  virtual int AnswerCall(int ch, int chargeCode) = 0;
  // A TUP/R2 backward signal.
  virtual int SetKB(int ch, int kb) = 0;
  virtual int ReleaseWithCause(int ch, int cause) = 0;
  // Accepts the set-up of a pending incoming call (1).
  virtual int AcceptCall(int ch, int flag) = 0;
  virtual int SetAutoAcm(int ch, bool on) = 0;
  virtual int AutoAcm(int ch) = 0;
  virtual int PrepareMode3Dial(int ch) = 0;
  // A channel setting by number (analog trunk tuning); unknown numbers are kept.
  virtual int SetChannelSetting(int ch, int setting, int value) = 0;
  virtual int SetSignallingOption(int ch, bool on) = 0;

  // ---- ISUP user parts (at most 300 bytes, routing label first)
  virtual int SetIsupUserPart(int ch, int messageType, std::string_view bytes) = 0;
  virtual int GetIsupUserPart(int ch, int messageType, std::string* out) = 0;
  virtual int SendIsupMessage(int ch, int messageType) = 0;

  // ---- DTMF
  virtual int DtmfCount(int ch) = 0;
  virtual int ReadDtmf(int ch, std::string* out) = 0;
  virtual int ClearDtmf(int ch) = 0;
  virtual int SendDtmf(int ch, const std::string& digits) = 0;
  // 1 while digits are being sent, 0 when done.
  virtual int IsSendingDtmf(int ch) = 0;
  virtual int SetDtmfStopsPlay(int ch, bool on) = 0;

  // ---- play
  // Plays a file from a byte offset; length -1 plays to the end.
  virtual int PlayFile(int ch, const std::string& file, int format, int64_t offset, int64_t length) = 0;
  // 0 while playing, else the end code (1 finished, 2 stopped, 3 DTMF).
  virtual int PlayEnded(int ch) = 0;
  virtual int StopPlay(int ch) = 0;
  // Plays bytes [start, end) of a memory block the caller keeps alive until stopped.
  virtual int PlayMemory(int ch, const uint8_t* data, int64_t start, int64_t end, int format) = 0;
  virtual int PlayMemoryEnded(int ch) = 0;
  virtual int StopPlayMemory(int ch) = 0;
  // Streams: the callback supplies (play) or receives (record) each block.
  virtual int PlayMemBlock(int ch, CardBlockCallback fill) = 0;
  virtual int RecordMemBlock(int ch, CardBlockCallback take) = 0;
  virtual int StopMemBlocks(int ch) = 0;

  // ---- record
  // Records into a file from a byte position for at most maxMs (0 no limit);
  // with a block callback each recorded block (one second, 8000 bytes) is
  // also handed to it, on the card's media thread.
  virtual int RecordFile(int ch, const std::string& file, int format, int64_t position, int maxMs,
                         CardBlockCallback onBlock) = 0;
  // 0 while recording, else the end code (1 time limit, 2 stopped, 3 DTMF).
  virtual int RecordEnded(int ch) = 0;
  virtual int StopRecord(int ch) = 0;
  // Records into a memory buffer of the given size.
  virtual int RecordMemory(int ch, int capacity) = 0;
  // Copies what the memory recording holds; returns its length.
  virtual int RecordedMemory(int ch, std::string* out) = 0;
  virtual int StopRecordMemory(int ch) = 0;
  virtual int SetRecordMixer(int ch, bool on) = 0;
  // Monitoring record of the line a recording channel watches.
  virtual int SpyRecord(int ch, const std::string& file, int maxMs) = 0;
  virtual int StopSpyRecord(int ch) = 0;

  // ---- gains (dB) and stations
  virtual int SetGains(int ch, int inputGain, int outputGain) = 0;
  virtual int HookState(int ch) = 0;
  virtual int HookFlashCount(int ch) = 0;
  // Rings a station; with a text, the text goes out as FSK caller identity.
  virtual int RingStation(int ch, const std::string& text) = 0;

  // ---- switching and conferences
  virtual int CreateConference() = 0;
  virtual int FreeConference(int conf) = 0;
  // mode 0 talk, 2 listen.
  virtual int AddToConference(int conf, int ch, int mode, int gain) = 0;
  virtual int RemoveFromConference(int conf, int ch) = 0;
  // Records what a conference member puts into its conference, as an
  // A-law wave file, until stopped or until the member leaves. A handle
  // from 1 up, or negative; libraries without it return -1.
  virtual int RecordConferenceMember(int, const std::string&) { return -1; }
  virtual int StopRecordConferenceMember(int) { return -1; }
  // The two channels hear each other, each with the gain (dB).
  virtual int TalkWith(int ch, int other, int gain) = 0;
  virtual int StopTalkWith(int ch, int other) = 0;
  virtual int ConnectChannels(int ch, int other) = 0;
  virtual int DisconnectChannels(int ch, int other) = 0;

  // ---- fax resource channels
  virtual int FaxSend(int ch, const std::string& file) = 0;
  virtual int FaxReceive(int ch, const std::string& file) = 0;
  virtual int FaxState(int ch) = 0;
  virtual int FaxCheckEnd(int ch) = 0;
  virtual int FaxStop(int ch) = 0;
  virtual int FaxSetLocalId(int ch, const std::string& id) = 0;

  // ---- FSK data
  // Encodes a frame for sending (mark and seizure lengths in bits); the
  // result is what StartSendFsk takes.
  virtual int EncodeFsk(int ch, std::string_view frame, int seizureBits, int markBits, std::string* encoded) = 0;
  // Returns the number of bytes queued, 0 or below on failure.
  virtual int StartSendFsk(int ch, const std::string& encoded) = 0;
  // 0 while sending, 1 done, negative on an error.
  virtual int FskSendStatus(int ch) = 0;
  virtual int StopSendFsk(int ch) = 0;
  virtual int StartReceiveFsk(int ch, int timeoutMs, int maxBytes, int endByte, int flags) = 0;
  // 0 receiving, 1 timed out, 2 or above data complete, negative on an error.
  virtual int FskReceiveStatus(int ch) = 0;
  virtual int ReadFsk(int ch, std::string* out) = 0;
  virtual int StopReceiveFsk(int ch) = 0;
  virtual int ResetReceiveFsk(int ch) = 0;

  // ---- waking the line
  // Calls wake whenever the channel's state, hook, pending reason, received
  // digits, dial status, FSK status or linked fax's state change, a file
  // play, memory play, recording or DTMF sending ends or starts, or a memory
  // recording has grown by 40 ms of sound, so a waiting line need not poll;
  // it may run on any thread under the channel's lock, so it must only
  // signal.
  // nullptr removes it. -1 when the library cannot: the line then polls.
  virtual int SetChannelWake(int, CardWakeCallback) { return -1; }

  // ---- reading a memory recording as it grows
  // Copies what the memory recording holds from byte `from` on; returns the
  // whole recording's length, as RecordedMemory does. A library that can
  // copy only the new part overrides it.
  virtual int RecordedMemoryFrom(int ch, size_t from, std::string* out) {
    int length = RecordedMemory(ch, out);
    out->erase(0, std::min(from, out->size()));
    return length;
  }
};

}  // namespace vz
