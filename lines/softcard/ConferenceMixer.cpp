/*
 * Mixes A-law sound between channels joined in conferences or talking in pairs, one frame late.
 * Control calls change the links under lock_; BeginFrame takes the same lock, snapshots which
 * channels are linked and turns the sound captured last frame into what each channel hears. After
 * it, Mix adds that to a channel's output and Capture stores the channel's new sound for the next
 * BeginFrame. Those two take no lock, since they use only the per-frame arrays.
 */
#include "lines/softcard/ConferenceMixer.h"

#include <algorithm>
#include <cmath>

namespace vz::softcard {

namespace {

constexpr int kQ = 12;  // gains are Q12 fixed point: 4096 is a factor of 1

// A factor of 0.5 becomes 2048, so a sample of 1000 gives (1000 * 2048) >> 12 = 500.
int32_t GainQ(int gainDb) { return static_cast<int32_t>(std::lround(GainFactor(gainDb) * (1 << kQ))); }

}  // namespace

void ConferenceMixer::Resize(int channels) {
  auto n = static_cast<size_t>(std::max(0, channels));
  std::lock_guard g(lock_);
  confOf_.assign(n, -1);
  talk_.assign(n, Partner{});
  said_.assign(n, Said{});
  saidValid_.assign(n, 0);
  linked_.assign(n, 0);
  heard_.assign(n, Sum{});
  hears_.assign(n, 0);
}

int ConferenceMixer::Create() {
  std::lock_guard g(lock_);
  int id = nextConf_++;
  // Indexing inserts an empty member map, without which Add would not find the conference.
  confs_[id];
  return id;
}

int ConferenceMixer::Free(int conf) {
  std::lock_guard g(lock_);
  auto it = confs_.find(conf);
  if (it == confs_.end()) return -1;
  for (const auto& [ch, m] : it->second) {
    confOf_[static_cast<size_t>(ch)] = -1;
    StopRecordings(ch);
  }
  confs_.erase(it);
  return 0;
}

// Mode 0 speaks and hears, mode 2 only listens. Returns -1 for an unknown conference, channel or
// mode, and -2 if the channel is already in a conference, even this one.
int ConferenceMixer::Add(int conf, int ch, int mode, int gainDb) {
  std::lock_guard g(lock_);
  auto it = confs_.find(conf);
  if (it == confs_.end() || !Valid(ch) || (mode != 0 && mode != 2)) return -1;
  if (confOf_[static_cast<size_t>(ch)] != -1) return -2;
  it->second[ch] = Member{mode == 2, GainQ(gainDb)};
  confOf_[static_cast<size_t>(ch)] = conf;
  return 0;
}

int ConferenceMixer::Remove(int conf, int ch) {
  std::lock_guard g(lock_);
  auto it = confs_.find(conf);
  if (it == confs_.end() || !Valid(ch)) return -1;
  if (it->second.erase(ch) == 0) return -2;
  confOf_[static_cast<size_t>(ch)] = -1;
  StopRecordings(ch);
  return 0;
}

// Returns a handle, -1 if the channel is in no conference, or -2 if the file can't be created.
int ConferenceMixer::RecordMember(int ch, const std::string& file) {
  std::lock_guard g(lock_);
  if (!Valid(ch) || confOf_[static_cast<size_t>(ch)] == -1) return -1;
  auto writer = std::make_unique<WaveWriter>();
  if (!writer->Create(file, 0)) return -2;
  int handle = nextRecording_++;
  recordings_[handle] = Recording{ch, std::move(writer)};
  return handle;
}

int ConferenceMixer::StopRecordMember(int handle) {
  std::lock_guard g(lock_);
  return recordings_.erase(handle) ? 0 : -1;
}

// The caller must already hold lock_, as Free and Remove do.
void ConferenceMixer::StopRecordings(int ch) {
  std::erase_if(recordings_, [ch](const auto& r) { return r.second.ch == ch; });
}

int ConferenceMixer::Talk(int ch, int other, int gainDb) {
  std::lock_guard g(lock_);
  if (!Valid(ch) || !Valid(other) || ch == other) return -1;
  if (talk_[static_cast<size_t>(ch)].other != -1 || talk_[static_cast<size_t>(other)].other != -1) return -2;
  int32_t q = GainQ(gainDb);
  talk_[static_cast<size_t>(ch)] = {other, q};
  talk_[static_cast<size_t>(other)] = {ch, q};
  return 0;
}

// Passing -1 as other ends whatever talk ch has, and succeeds if there is none. Past the checks
// partner is a real channel, so both ends are cleared together.
int ConferenceMixer::StopTalk(int ch, int other) {
  std::lock_guard g(lock_);
  if (!Valid(ch) || (other != -1 && !Valid(other))) return -1;
  int partner = talk_[static_cast<size_t>(ch)].other;
  if (other == -1 && partner == -1) return 0;
  if (other != -1 && partner != other) return -2;
  talk_[static_cast<size_t>(ch)] = Partner{};
  talk_[static_cast<size_t>(partner)] = Partner{};
  return 0;
}

// ---------------------------------------------------------------- media thread

void ConferenceMixer::BeginFrame() {
  std::fill(hears_.begin(), hears_.end(), 0);
  {
    std::lock_guard g(lock_);
    for (size_t ch = 0; ch < linked_.size(); ++ch) linked_[ch] = confOf_[ch] != -1 || talk_[ch].other != -1;
    // Must run before saidValid_ is cleared below, as must the mixing. Conferences go before talks
    // because MixConference overwrites heard_ while MixTalk adds to it.
    WriteRecordings();
    for (const auto& [id, members] : confs_) MixConference(members);
    for (size_t ch = 0; ch < talk_.size(); ++ch) {
      if (talk_[ch].other != -1) MixTalk(static_cast<int>(ch), talk_[ch]);
    }
  }
  // What was said last frame is used up; channels that stay silent this
  // frame (idle ones are not served) put nothing in.
  std::fill(saidValid_.begin(), saidValid_.end(), 0);
}

// Last frame's contribution of each recorded member.
void ConferenceMixer::WriteRecordings() {
  for (auto& [handle, r] : recordings_) {
    uint8_t frame[kFrameSamples];
    auto c = static_cast<size_t>(r.ch);
    if (saidValid_[c]) {
      ToALaw(said_[c].data(), frame, kFrameSamples);
    } else {
      // Silence fills the gap, so the recording keeps pace with real time.
      std::fill(std::begin(frame), std::end(frame), kALawSilence);
    }
    r.file->Write(frame, kFrameSamples);
  }
}

// One pass builds the sum of all talkers; each member hears the sum less
// its own part, so a conference of n members costs O(n) frames of work.
void ConferenceMixer::MixConference(const std::map<int, Member>& members) {
  Sum total{};
  for (const auto& [ch, m] : members) {
    auto c = static_cast<size_t>(ch);
    if (m.listen || !saidValid_[c]) continue;
    for (int i = 0; i < kFrameSamples; ++i) total[i] += (said_[c][i] * m.gain) >> kQ;
  }
  for (const auto& [ch, m] : members) {
    auto c = static_cast<size_t>(ch);
    Sum& out = heard_[c];
    bool own = !m.listen && saidValid_[c];
    // With unity gains and samples 100, 200 and 300 the total is 600, and the first member hears
    // 500. Subtracting the identically scaled and shifted value cancels its own part exactly; a
    // listener or silent member put nothing in, so nothing is taken out.
    for (int i = 0; i < kFrameSamples; ++i) out[i] = total[i] - (own ? (said_[c][i] * m.gain) >> kQ : 0);
    hears_[c] = 1;
  }
}

void ConferenceMixer::MixTalk(int ch, const Partner& p) {
  auto c = static_cast<size_t>(ch), o = static_cast<size_t>(p.other);
  Sum& out = heard_[c];
  // Only a channel without a conference mix starts from zero; otherwise stale sound would remain.
  if (!hears_[c]) out.fill(0);
  hears_[c] = 1;
  if (!saidValid_[o]) return;
  for (int i = 0; i < kFrameSamples; ++i) out[i] += (said_[o][i] * p.gain) >> kQ;
}

// Returns false with out untouched when the channel is not linked this frame.
bool ConferenceMixer::Mix(int ch, const uint8_t* in, uint8_t* out) const {
  if (!Valid(ch) || !hears_[static_cast<size_t>(ch)]) return false;
  const Sum& heard = heard_[static_cast<size_t>(ch)];
  int16_t lin[kFrameSamples];
  ToLinear(in, lin, kFrameSamples);
  for (int i = 0; i < kFrameSamples; ++i) {
    // Sums are limited only here: 30000 + 10000 becomes 32767 rather than wrapping negative.
    lin[i] = static_cast<int16_t>(std::clamp<int32_t>(lin[i] + heard[i], INT16_MIN, INT16_MAX));
  }
  ToALaw(lin, out, kFrameSamples);
  return true;
}

void ConferenceMixer::Capture(int ch, const uint8_t* farSound, const uint8_t* cardSound) {
  auto c = static_cast<size_t>(ch);
  // Tests the snapshot from BeginFrame, so a new link starts capturing at the next frame.
  if (!Valid(ch) || !linked_[c]) return;
  int16_t a[kFrameSamples], b[kFrameSamples];
  ToLinear(farSound, a, kFrameSamples);
  ToLinear(cardSound, b, kFrameSamples);
  for (int i = 0; i < kFrameSamples; ++i) {
    said_[c][i] = static_cast<int16_t>(std::clamp<int32_t>(a[i] + b[i], INT16_MIN, INT16_MAX));
  }
  saidValid_[c] = 1;
}

}  // namespace vz::softcard
