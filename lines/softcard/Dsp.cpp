#include "lines/softcard/Dsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <spandsp.h>
}

namespace vz::softcard {

void ToLinear(const uint8_t* alaw, int16_t* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = alaw_to_linear(alaw[i]);
}

void ToALaw(const int16_t* linear, uint8_t* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = linear_to_alaw(linear[i]);
}

double GainFactor(int gainDb) { return std::pow(10.0, gainDb / 20.0); }

void ScaleALaw(uint8_t* alaw, int n, double factor) {
  if (factor == 1.0) return;
  for (int i = 0; i < n; ++i) {
    long v = std::lround(alaw_to_linear(alaw[i]) * factor);
    alaw[i] = linear_to_alaw(static_cast<int16_t>(std::clamp<long>(v, INT16_MIN, INT16_MAX)));
  }
}

// ---------------------------------------------------------------- DTMF

DtmfSender::DtmfSender() : state_(dtmf_tx_init(nullptr)) {}
DtmfSender::~DtmfSender() { dtmf_tx_free(state_); }

void DtmfSender::Queue(std::string_view digits) {
  std::string text(digits);
  dtmf_tx_put(state_, text.c_str(), static_cast<int>(text.size()));
  // 50 ms tone and 55 ms pause per digit (spandsp's defaults), plus a frame.
  pendingSamples_ += static_cast<int>(text.size()) * 840 + kFrameSamples;
}

bool DtmfSender::Busy() const { return pendingSamples_ > 0; }

bool DtmfSender::Fill(int16_t* out) {
  if (pendingSamples_ <= 0) return false;
  int n = dtmf_tx(state_, out, kFrameSamples);
  // dtmf_tx returns a short count when its queue runs dry: the rest is silence.
  std::memset(out + n, 0, sizeof(int16_t) * (kFrameSamples - n));
  pendingSamples_ = n == 0 ? 0 : pendingSamples_ - kFrameSamples;
  return true;
}

DtmfDetector::DtmfDetector() : state_(dtmf_rx_init(nullptr, &DtmfDetector::OnDigits, this)) {}
DtmfDetector::~DtmfDetector() { dtmf_rx_free(state_); }

void DtmfDetector::OnDigits(void* self, const char* digits, int len) {
  static_cast<DtmfDetector*>(self)->digits_.append(digits, len);
}

void DtmfDetector::Feed(const int16_t* in, int n) { dtmf_rx(state_, in, n); }

std::string DtmfDetector::Take() {
  std::string out;
  out.swap(digits_);
  return out;
}

// ---------------------------------------------------------------- FSK

std::string FrameFskBits(std::string_view bytes, int seizureBits, int markBits) {
  std::string bits;
  for (int i = 0; i < seizureBits; ++i) bits.push_back(i % 2 ? 1 : 0);
  bits.append(markBits, 1);
  for (unsigned char c : bytes) {
    bits.push_back(0);
    for (int b = 0; b < 8; ++b) bits.push_back(c >> b & 1);
    bits.push_back(1);
  }
  return bits;
}

FskSender::FskSender() : state_(fsk_tx_init(nullptr, &preset_fsk_specs[FSK_V23CH1], &FskSender::NextBit, this)) {}
FskSender::~FskSender() { fsk_tx_free(state_); }

void FskSender::Start(std::string bits) {
  bits_ = std::move(bits);
  next_ = 0;
  tail_ = 0;
  sending_ = !bits_.empty();
}

int FskSender::NextBit(void* self) {
  auto* s = static_cast<FskSender*>(self);
  if (s->next_ < s->bits_.size()) return s->bits_[s->next_++] == 0 || s->bits_[s->next_ - 1] == '0' ? 0 : 1;
  ++s->tail_;
  return 1;
}

bool FskSender::Fill(int16_t* out) {
  if (!sending_) return false;
  fsk_tx(state_, out, kFrameSamples);
  // 30 mark bits after the data tell the receiver the message ended.
  if (next_ >= bits_.size() && tail_ > 30) sending_ = false;
  return true;
}

FskReceiver::FskReceiver()
    : state_(fsk_rx_init(nullptr, &preset_fsk_specs[FSK_V23CH1], FSK_FRAME_MODE_SYNC, &FskReceiver::OnBit, this)) {}
FskReceiver::~FskReceiver() { fsk_rx_free(state_); }

void FskReceiver::Reset() {
  fsk_rx_restart(state_, &preset_fsk_specs[FSK_V23CH1], FSK_FRAME_MODE_SYNC);
  bytes_.clear();
  ones_ = 0;
  bitIndex_ = -1;
  armed_ = false;
  complete_ = false;
}

void FskReceiver::Feed(const int16_t* in, int n) { fsk_rx(state_, in, n); }

void FskReceiver::OnBit(void* self, int bit) { static_cast<FskReceiver*>(self)->Bit(bit); }

// Our own asynchronous framing over the synchronous bit stream: after at
// least 8 marks a space is a start bit; 8 data bits and a mark stop bit
// make a byte. 20 marks after data end the message.
void FskReceiver::Bit(int bit) {
  if (bit < 0) {  // carrier up or down, or another status report
    if (bit == SIG_STATUS_CARRIER_DOWN && !bytes_.empty()) complete_ = true;
    bitIndex_ = -1;
    ones_ = 0;
    return;
  }
  if (complete_) return;
  if (bitIndex_ < 0) {
    if (bit) {
      if (++ones_ >= 8) armed_ = true;
      if (ones_ >= 20 && !bytes_.empty()) complete_ = true;
    } else {
      if (armed_) {
        bitIndex_ = 0;
        current_ = 0;
      }
      ones_ = 0;
    }
    return;
  }
  if (bitIndex_ < 8) {
    current_ |= bit << bitIndex_++;
    return;
  }
  bitIndex_ = -1;
  if (bit) {
    bytes_.push_back(static_cast<char>(current_));
    ones_ = 1;
  } else {
    armed_ = false;  // framing error: wait for marks again
  }
}

// ---------------------------------------------------------------- tones

ToneSender::ToneSender() = default;
ToneSender::~ToneSender() {
  if (state_) tone_gen_free(state_);
}

void ToneSender::Start(Tone tone) {
  if (state_) tone_gen_free(state_);
  state_ = nullptr;
  tone_ = tone;
  // 450 Hz at -10 dBm0; cadences in ms (on, off): dial continuous,
  // ringback 1000/4000, busy 350/350, reorder 200/200.
  int on = 0, off = 0;
  switch (tone) {
    case Tone::kNone: return;
    case Tone::kDial: on = 100000; break;
    case Tone::kRingback: on = 1000; off = 4000; break;
    case Tone::kBusy: on = 350; off = 350; break;
    case Tone::kReorder: on = 200; off = 200; break;
  }
  tone_gen_descriptor_t* desc = tone_gen_descriptor_init(nullptr, 450, -10, 0, 0, on, off, 0, 0, 1);
  state_ = tone_gen_init(nullptr, desc);
  tone_gen_descriptor_free(desc);
}

bool ToneSender::Fill(int16_t* out) {
  if (!state_) return false;
  int n = tone_gen(state_, out, kFrameSamples);
  std::memset(out + n, 0, sizeof(int16_t) * (kFrameSamples - n));
  return true;
}

ProgressDetector::ProgressDetector() {
  goertzel_descriptor_t desc;
  make_goertzel_descriptor(&desc, 450.0f, kFrameSamples);
  tone_ = goertzel_init(nullptr, &desc);
}

ProgressDetector::~ProgressDetector() { goertzel_free(tone_); }

void ProgressDetector::Reset() {
  goertzel_reset(tone_);
  onFrames_ = offFrames_ = voiceFrames_ = shortBursts_ = veryShortBursts_ = 0;
  ringbackSeen_ = false;
}

ProgressDetector::Verdict ProgressDetector::EndOfToneRun(int frames) {
  if (frames >= 40 && frames <= 60) {
    ringbackSeen_ = true;
    return kRinging;
  }
  if (frames >= 14 && frames <= 22 && ++shortBursts_ >= 2) return kBusy;
  if (frames >= 7 && frames <= 13 && ++veryShortBursts_ >= 2) return kReorder;
  return kNothing;
}

ProgressDetector::Verdict ProgressDetector::Feed(const int16_t* in, int n) {
  double energy = 0;
  for (int i = 0; i < n; ++i) energy += static_cast<double>(in[i]) * in[i];
  goertzel_reset(tone_);
  goertzel_update(tone_, in, n);
  double tonePower = goertzel_result(tone_);
  bool loud = energy / n > 100.0 * 100.0;
  // spandsp's Goertzel power of a pure tone is n times the frame's energy
  // (160 for a 20 ms frame); half of that is a 450 Hz tone, while 480 Hz
  // already falls to about 44.
  bool tone = loud && tonePower > energy * n / 2;
  Verdict verdict = kNothing;
  if (tone) {
    ++onFrames_;
    offFrames_ = 0;
    voiceFrames_ = 0;
    return kNothing;
  }
  if (onFrames_ > 0) verdict = EndOfToneRun(onFrames_);
  onFrames_ = 0;
  if (loud) {
    offFrames_ = 0;
    // 200 ms of sound that is not the tone: someone speaks.
    if (++voiceFrames_ >= 10) return kVoice;
  } else {
    voiceFrames_ = 0;
    // The ringback pause is 4 s: 6 s of silence after ringback means it stopped.
    if (++offFrames_ >= 300 && ringbackSeen_) return kRingbackStopped;
  }
  return verdict;
}

}  // namespace vz::softcard
