/*
 * Mixes two prompts into one wave file, and cuts the quiet ends off a recording in place. For a
 * mix, LoadVocForMix decodes each file to 16-bit samples and applies its gain; MixVocFile then
 * adds the shorter prompt into the longer and writes the result. Trimming decodes only to measure:
 * FindSpeechUnits returns sample positions, and TrimVocFile copies the file's own encoded bytes
 * between them, so the kept sound is not encoded again.
 */
#include "media/VocEdit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include "engine/Host.h"
#include "media/G711.h"
#include "media/VocFile.h"

namespace vz {

namespace {

// Automatic gain: 20 ms frames; the mean loudness is learnt over the first
// 10 seconds; a segment closes after more than 26 quiet frames.
constexpr int kGainFrame = 160;
constexpr int kGainLearnSamples = 80000;
constexpr int kGainQuietFrames = 26;
// Mixing leaves the last 6000 samples of a long prompt alone.
constexpr size_t kMixLongPrompt = 80000;
constexpr size_t kMixTail = 6000;
// Trimming: 20-sample frames, loud at a mean of 450, speech after 20 loud frames.
constexpr int kTrimFrame = 20;
constexpr int kTrimLoudMean = 450;
constexpr int kTrimMinFrames = 20;
constexpr int kTrimSumFrames = 8;

// Takes 64 bits so that a sum or product may overshoot the 16-bit range before it is cut to the
// limit.
int16_t Clamp(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -kMixLimit, kMixLimit)); }

// State of the automatic gain while it walks the frames.
struct GainSegment {
  bool open = false;
  int first = 0;
  int end = 0;
  // The loudest frame's sum of 160 absolute samples, not a mean.
  int64_t maximum = 0;
  // Quiet frames in a row since the last loud one.
  int quiet = 0;
};

// Scales one closed segment; true when it changed the samples.
bool ScaleSegment(std::vector<int16_t>& samples, const GainSegment& seg) {
  // The mean level of the loudest frame picks the factor. Above 9829 the segment is cut to two
  // thirds (12000 becomes 8000); from 3277 to 9829 it stays as it is; below that it is raised
  // towards 6553 by a whole factor of at most 10. A level of 1000 gives 6553 / 1000 = 6, while 500
  // would give 13 and is held to 10.
  int64_t a = seg.maximum / kGainFrame;
  int64_t multiply = 2, divide = 3;
  if (a <= 9829) {
    if (a <= 0 || a > 3276) return false;
    multiply = std::min<int64_t>(6553 / a, 10);
    divide = 1;
    if (multiply == 1) return false;
  }
  int end = std::min<int>(seg.end, static_cast<int>(samples.size()));
  for (int i = seg.first; i < end; ++i) samples[i] = Clamp(samples[i] * multiply / divide);
  return true;
}

void WriteFileOrLog(const std::string& path, const std::vector<uint8_t>& header, const std::vector<uint8_t>& data) {
  std::ofstream out(LocalPath(path), std::ios::binary | std::ios::trunc);
  if (out) {
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  if (!out) WriteLog(Format("'%s' 无法创建!", path.c_str()));
}

// Writes mixed samples as 16-bit PCM or as A-law, after the source format.
void WriteMix(const std::string& path, const std::vector<int16_t>& samples, int format) {
  std::vector<uint8_t> data;
  if (format == kVocPcm16) {
    data.resize(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) PutLe16(&data[2 * i], static_cast<uint16_t>(samples[i]));
    WriteFileOrLog(path, WaveHeader(16, kWavePcm, static_cast<uint32_t>(data.size())), data);
  } else {
    // Mu-law sources come this way too, so their mix is written as A-law.
    data.reserve(samples.size());
    for (int16_t s : samples) data.push_back(EncodeALaw(s));
    WriteFileOrLog(path, WaveHeader(18, kWaveALaw, static_cast<uint32_t>(data.size())), data);
  }
}

// Adds `from` into `into` starting at `at`, for `count` samples at most.
void MixInto(std::vector<int16_t>& into, size_t at, const std::vector<int16_t>& from, size_t count) {
  // Stops at the end of `into`, so the target never grows and whatever reaches past it is dropped.
  // `count` must not exceed the size of `from`, which is not checked here.
  for (size_t i = 0; i < count && at + i < into.size(); ++i) into[at + i] = Clamp(into[at + i] + from[i]);
}

// 80000 samples are mixed whole, but 80001 give 74001.
size_t MixCount(size_t count) { return count > kMixLongPrompt ? count - kMixTail : count; }

// Adds one loud frame to the open stretch.
void AddLoudFrame(TagVocUnit& unit, const int16_t* frame, int mean, int& positive, int& negative) {
  unit.energy += mean;
  ++unit.loudFrames;
  for (int i = 0; i < kTrimFrame; ++i) (frame[i] > 0 ? positive : negative) += std::abs(frame[i]);
  // The two sums cover 8 loud frames each time; a remainder of fewer frames is discarded when the
  // stretch closes.
  if (unit.loudFrames % kTrimSumFrames == 0) {
    unit.positiveSums.push_back(positive);
    unit.negativeSums.push_back(negative);
    positive = negative = 0;
  }
}

}  // namespace

// Any format other than 16-bit PCM and mu-law is decoded as A-law. An odd last byte of PCM data is
// ignored.
std::vector<int16_t> DecodeVocData(const std::vector<uint8_t>& data, int format) {
  std::vector<int16_t> samples;
  if (format == kVocPcm16) {
    samples.resize(data.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(GetLe16(&data[2 * i]));
  } else {
    samples.reserve(data.size());
    for (uint8_t b : data) samples.push_back(format == kVocMuLaw ? DecodeMuLaw(b) : DecodeALaw(b));
  }
  return samples;
}

int AutoGain(std::vector<int16_t>& samples) {
  int64_t threshold = 65535, loudnessSum = 0, learnt = 0;
  GainSegment seg;
  int scaled = 0;
  for (size_t pos = 0; pos + kGainFrame <= samples.size(); pos += kGainFrame) {
    int64_t loudness = 0;
    for (int i = 0; i < kGainFrame; ++i) loudness += std::abs(samples[pos + i]);
    if (pos < kGainLearnSamples && loudness <= 65535) {
      loudnessSum += loudness;
      ++learnt;
      // Three times the running mean, with the current frame already counted in. Frame sums of
      // 1000 and then 5000 give a mean of 3000 and a threshold of 9000, so the second is still
      // quiet. Sums above 65535 are not learnt, as they exceed the highest threshold and count as
      // loud anyway.
      threshold = std::clamp<int64_t>(3 * (loudnessSum / learnt), 200, 65535);
    }
    int frameEnd = static_cast<int>(pos) + kGainFrame;
    if (loudness > threshold) {
      if (!seg.open) seg = GainSegment{true, static_cast<int>(pos), 0, 0, 0};
      seg.maximum = std::max(seg.maximum, loudness);
      seg.end = frameEnd;
      seg.quiet = 0;
      continue;
    }
    if (!seg.open) continue;
    seg.end = frameEnd;
    // The 27th quiet frame in a row closes the segment. Shorter pauses, up to 520 ms, stay inside
    // it, so the words around them get the same factor and their relative loudness is kept.
    if (++seg.quiet > kGainQuietFrames && seg.maximum > 0) {
      scaled += ScaleSegment(samples, seg) ? 1 : 0;
      seg = GainSegment{};
    }
  }
  return scaled;
}

TagVocFile LoadVocForMix(const std::string& path, double gain) {
  TagVocFile voc;
  // A gain of zero or below also asks for the automatic gain.
  bool automatic = gain < 0.0001;
  auto file = ReadWholeFile(path);
  if (!file) {
    WriteLog(Format("'%s' open err", path.c_str()));
    return voc;
  }
  if (file->size() <= 159) {
    WriteLog(Format("'%s' 太小!", path.c_str()));
    return voc;
  }
  std::vector<uint8_t> data;
  if (ReadWave(*file, file->size(), data, voc.format) == 0) {
    WriteLog(Format("'%s' 文件头不正确!", path.c_str()));
    return voc;
  }
  voc.samples = DecodeVocData(data, voc.format);
  // 16-bit PCM keeps its level: neither the automatic nor a given gain is applied to it.
  if (voc.format != kVocPcm16) {
    if (automatic) {
      WriteLog(Format("AutoGainCount=%d: %s", AutoGain(voc.samples), path.c_str()));
    } else if (gain != 1.0) {
      for (int16_t& s : voc.samples) s = Clamp(static_cast<int64_t>(std::trunc(s * gain)));
    }
  }
  voc.status = 0;
  return voc;
}

int MixVocFile(const std::string& file1, double gain1, int offsetMs, const std::string& file2, double gain2,
               const std::string& output) {
  WriteLog(Format("Mix:%s - %s", file1.c_str(), file2.c_str()));
  TagVocFile voc1 = LoadVocForMix(file1, gain1);
  TagVocFile voc2 = LoadVocForMix(file2, gain2);
  if (voc1.status != 0 || voc2.status != 0) {
    WriteLog("Mix: 至少有一个文件不正确.");
    return 1;
  }
  WriteLog("Mix 1.");
  const size_t count1 = voc1.samples.size(), count2 = voc2.samples.size();
  // The longer prompt is the target and sets the length and format of the output; at equal lengths
  // that is the second one.
  TagVocFile* result = &voc2;
  if (count2 < count1) {
    // A negative offset would place the second prompt before the first one's start.
    size_t at = static_cast<size_t>(std::max(offsetMs, 0)) * 8;
    // At 8 samples per millisecond, an offset of 250 ms starts the mix at sample 2000.
    MixInto(voc1.samples, at, voc2.samples, MixCount(count2));
    result = &voc1;
  } else {
    // Here the offset is not used: the first prompt starts together with the second.
    MixInto(voc2.samples, 0, voc1.samples, MixCount(count1));
  }
  WriteLog("Mix 2.");
  WriteMix(output, result->samples, result->format);
  WriteLog("Mix 3.");
  return 1;
}

std::vector<TagVocUnit> FindSpeechUnits(const std::vector<int16_t>& samples) {
  std::vector<TagVocUnit> units;
  TagVocUnit current;
  int positive = 0, negative = 0;
  auto closeStretch = [&] {
    // Twenty loud frames are still dropped as a click or knock; 21 frames, 420 samples, are kept.
    // If frames 10 to 40 are loud, the stretch runs from sample 200 to 200 + 31 * 20 = 820, the
    // end being exclusive.
    if (current.loudFrames > kTrimMinFrames) {
      current.endSample = current.firstSample + current.loudFrames * kTrimFrame;
      units.push_back(current);
    }
    current = TagVocUnit{};
    positive = negative = 0;
  };
  size_t frames = samples.size() / kTrimFrame;
  for (size_t f = 0; f < frames; ++f) {
    const int16_t* frame = &samples[f * kTrimFrame];
    int sum = 0;
    for (int i = 0; i < kTrimFrame; ++i) sum += std::abs(frame[i]);
    int mean = sum / kTrimFrame;
    if (mean >= kTrimLoudMean) {
      if (current.loudFrames == 0) current.firstSample = static_cast<int>(f) * kTrimFrame;
      AddLoudFrame(current, frame, mean, positive, negative);
    } else if (current.loudFrames > 0) {
      // One quiet frame is enough to end a stretch.
      closeStretch();
    }
  }
  // Sound that is loud up to the last frame has met no quiet frame to close it.
  closeStretch();
  return units;
}

int TrimVocFile(const std::string& path) {
  auto file = ReadWholeFile(path);
  if (!file) {
    WriteLog(Format("Open '%s' Error!", path.c_str()));
    return -2;
  }
  if (file->size() < 160) {
    WriteLog(Format("'%s' 太小!", path.c_str()));
    return -2;
  }
  std::vector<uint8_t> data;
  int format = kVocALaw;
  if (file->size() < 1000 || ReadWave(*file, file->size(), data, format) == 0) return -2;
  std::vector<TagVocUnit> units = FindSpeechUnits(DecodeVocData(data, format));
  if (units.empty()) return -2;
  // Turns sample positions into byte positions: sample 200 is byte 400 in 16-bit PCM and byte 200
  // in the 8-bit formats.
  size_t width = format == kVocPcm16 ? 2 : 1;
  size_t first = static_cast<size_t>(units.front().firstSample) * width;
  size_t end = static_cast<size_t>(units.back().endSample) * width;
  if (end > data.size()) return -3;
  // Pauses between the first and the last stretch are kept; only the outer ends go.
  std::vector<uint8_t> kept(data.begin() + static_cast<std::ptrdiff_t>(first),
                            data.begin() + static_cast<std::ptrdiff_t>(end));
  int tag = format == kVocPcm16 ? kWavePcm : format == kVocMuLaw ? kWaveMuLaw : kWaveALaw;
  std::vector<uint8_t> header = WaveHeader(18, tag, static_cast<uint32_t>(kept.size()));
  // Written beside the original and renamed over it, so a failed write leaves the old recording in
  // place. The inner block closes the stream before the rename.
  std::string temporary = LocalPath(path) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    out.write(reinterpret_cast<const char*>(kept.data()), static_cast<std::streamsize>(kept.size()));
    if (!out) {
      out.close();
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return -4;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, LocalPath(path), error);
  // Counts the gaps between stretches: one stretch gives 0, three give 2.
  return error ? -4 : static_cast<int>(units.size()) - 1;
}

}  // namespace vz
