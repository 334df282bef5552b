// The signal work of one direction of a soft-card channel, on 20 ms frames
// of 8000 Hz A-law: DTMF sending and detection, FSK sending and receiving
// in bit mode with our own 8N1 framing, call-progress tones and their
// detection, and the block level used by silence detection. spandsp does
// the signal processing; these classes own its state objects.
//
// Each object belongs to one channel and is used by the media clock's
// thread under that channel's lock.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct dtmf_tx_state_s;
struct dtmf_rx_state_s;
struct fsk_tx_state_s;
struct fsk_rx_state_s;
struct tone_gen_state_s;
struct goertzel_state_s;

namespace vz::softcard {

inline constexpr int kFrameSamples = 160;  // 20 ms at 8000 Hz
inline constexpr int kFrameMs = 20;
using Frame = uint8_t[kFrameSamples];  // A-law bytes
using Linear = int16_t[kFrameSamples];

void ToLinear(const uint8_t* alaw, int16_t* out, int n);
void ToALaw(const int16_t* linear, uint8_t* out, int n);
// The linear factor of a gain in dB.
double GainFactor(int gainDb);
// Scales A-law sound by a factor, saturating at the 16-bit limits instead of
// wrapping round; a factor of 1 leaves the bytes as they are.
void ScaleALaw(uint8_t* alaw, int n, double factor);
// A-law silence (the code of a zero sample).
inline constexpr uint8_t kALawSilence = 0xD5;

class DtmfSender {
 public:
  DtmfSender();
  ~DtmfSender();
  void Queue(std::string_view digits);
  bool Busy() const;
  // Fills the frame while digits remain; false when nothing was sent.
  bool Fill(int16_t* out);

 private:
  dtmf_tx_state_s* state_;
  int pendingSamples_ = 0;  // rough count of samples still to send
};

class DtmfDetector {
 public:
  DtmfDetector();
  ~DtmfDetector();
  void Feed(const int16_t* in, int n);
  // Takes the digits detected so far.
  std::string Take();
  bool HasDigits() const { return !digits_.empty(); }

 private:
  static void OnDigits(void* self, const char* digits, int len);
  dtmf_rx_state_s* state_;
  std::string digits_;
};

// Bits of an FSK transmission: seizure (alternating), marks, then each byte
// as start bit, eight data bits (least significant first), stop bit.
std::string FrameFskBits(std::string_view bytes, int seizureBits, int markBits);

class FskSender {
 public:
  FskSender();
  ~FskSender();
  // Starts sending bits ('0'/'1' or 0/1 bytes) as 1200 baud V.23 tones.
  void Start(std::string bits);
  bool Busy() const { return sending_; }
  void Stop() { sending_ = false; }
  bool Fill(int16_t* out);

 private:
  static int NextBit(void* self);
  fsk_tx_state_s* state_;
  std::string bits_;
  size_t next_ = 0;
  int tail_ = 0;  // mark bits sent after the data so the last stop bit leaves whole
  bool sending_ = false;
};

class FskReceiver {
 public:
  FskReceiver();
  ~FskReceiver();
  void Reset();
  void Feed(const int16_t* in, int n);
  // Bytes received so far, and whether the message ended (a long mark run
  // after data, or the carrier dropped).
  const std::string& Bytes() const { return bytes_; }
  bool Complete() const { return complete_; }

 private:
  static void OnBit(void* self, int bit);
  void Bit(int bit);
  fsk_rx_state_s* state_;
  std::string bytes_;
  int ones_ = 0;       // consecutive mark bits seen
  int bitIndex_ = -1;  // -1 hunting for a start bit, 0..7 data, 8 stop
  int current_ = 0;
  bool armed_ = false;  // marks seen: a start bit may follow
  bool complete_ = false;
};

// Call-progress tones sent by the far end of an analog line.
enum class Tone { kNone, kDial, kRingback, kBusy, kReorder };

class ToneSender {
 public:
  ToneSender();
  ~ToneSender();
  void Start(Tone tone);
  Tone Current() const { return tone_; }
  bool Fill(int16_t* out);

 private:
  tone_gen_state_s* state_ = nullptr;
  Tone tone_ = Tone::kNone;
};

// Watches received audio during an outgoing analog call: the 450 Hz
// cadences of ringback and busy, speech after the ringback (the callee
// answered), and the end of ringback without an answer.
class ProgressDetector {
 public:
  enum Verdict { kNothing, kRinging, kBusy, kReorder, kVoice, kRingbackStopped };
  ProgressDetector();
  ~ProgressDetector();
  void Reset();
  Verdict Feed(const int16_t* in, int n);
  // Frames of unbroken 450 Hz tone up to the last one fed.
  int ToneFrames() const { return onFrames_; }

 private:
  Verdict EndOfToneRun(int frames);
  goertzel_state_s* tone_;
  int onFrames_ = 0, offFrames_ = 0, voiceFrames_ = 0;
  int shortBursts_ = 0, veryShortBursts_ = 0;
  bool ringbackSeen_ = false;
};

}  // namespace vz::softcard
