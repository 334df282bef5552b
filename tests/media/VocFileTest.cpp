/*
 * Checks how wave files are read, how sound names become paths and how sounds are appended to one
 * another. Reader cases start from a sound wave built in memory, break one property of it and pass
 * the bytes to ReadWave, which reports a byte count and fills the data and format. The append
 * cases work on real files and then compare the header fields at fixed offsets with the amount of
 * data present. The offsets follow from an 18-byte fmt chunk: it ends at 38, and the data begins
 * at 46.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "MediaTestUtil.h"
#include "media/VocFile.h"

namespace vz {
namespace {

using test::LogLines;

// A wave file as bytes, with fields a case can break.
struct WaveSpec {
  // The defaults describe a wave the reader accepts, so a case sets only the fields it is about.
  int formatTag = kWaveALaw;
  uint32_t rate = 8000;
  int bits = 8;
  uint32_t fmtSize = 18;
  std::vector<uint8_t> data = std::vector<uint8_t>(400, 0xD5);
  const char* extraChunk = nullptr;  // a chunk before "data"
};

// Lays out the RIFF header, the fmt chunk, an optional extra chunk and the data chunk. fmtSize
// must be at least 16, because the bit depth is written at offsets 34 and 35 whatever the size;
// smaller sizes are patched in after building. The byte rate at 28 and the block size at 32 stay
// zero, and the reader accepts that.
std::vector<uint8_t> Build(const WaveSpec& spec) {
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  b.resize(20 + spec.fmtSize, 0);
  PutLe32(&b[16], spec.fmtSize);
  PutLe16(&b[20], static_cast<uint16_t>(spec.formatTag));
  PutLe16(&b[22], 1);
  PutLe32(&b[24], spec.rate);
  PutLe16(&b[34], static_cast<uint16_t>(spec.bits));
  if (spec.extraChunk) {
    size_t at = b.size();
    // The extra chunk takes 12 bytes: a 4-byte name, a 4-byte size and 4 zero bytes of content.
    // The name must have at least four characters, as exactly four are copied.
    b.resize(at + 12, 0);
    std::memcpy(&b[at], spec.extraChunk, 4);
    PutLe32(&b[at + 4], 4);
  }
  size_t at = b.size();
  b.resize(at + 8);
  std::memcpy(&b[at], "data", 4);
  PutLe32(&b[at + 4], static_cast<uint32_t>(spec.data.size()));
  b.insert(b.end(), spec.data.begin(), spec.data.end());
  // The RIFF size counts all bytes after the first 8, so it can be filled in only once the vector
  // is complete.
  PutLe32(&b[4], static_cast<uint32_t>(b.size() - 8));
  return b;
}

TEST(WaveReader, AcceptsTheThreeFormatsAndSkipsOneChunk) {
  struct Case {
    WaveSpec spec;
    int format;
  };
  WaveSpec mu;
  mu.formatTag = kWaveMuLaw;
  WaveSpec pcm;
  pcm.formatTag = kWavePcm;
  pcm.bits = 16;
  // The shorter fmt chunk moves the data from offset 46 to 44, so the reader has to go by the
  // chunk's size field.
  pcm.fmtSize = 16;
  WaveSpec fact;
  fact.extraChunk = "fact";
  WaveSpec other;  // an unknown tag is read as A-law data
  other.formatTag = 2;
  for (const auto& c : {Case{WaveSpec{}, kVocALaw}, Case{mu, kVocMuLaw}, Case{pcm, kVocPcm16}, Case{fact, kVocALaw},
                        Case{other, kVocALaw}}) {
    std::vector<uint8_t> data;
    int format = -1;
    // The count is in bytes, not samples: the PCM case also returns 400, which is 200 samples.
    EXPECT_EQ(ReadWave(Build(c.spec), SIZE_MAX, data, format), 400u) << c.spec.formatTag;
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(data, c.spec.data);
  }
}

TEST(WaveReader, CapacityLimitsTheBytesRead) {
  std::vector<uint8_t> data;
  int format;
  // The data holds 400 bytes and the capacity cuts that to 100. The other cases pass SIZE_MAX to
  // have no limit.
  EXPECT_EQ(ReadWave(Build(WaveSpec{}), 100, data, format), 100u);
  EXPECT_EQ(data.size(), 100u);
}

TEST(WaveReader, HeaderlessDataIsALaw) {
  LogLines log;
  std::vector<uint8_t> raw(1000, 0x2A);
  std::vector<uint8_t> data;
  int format = -1;
  // Bytes without a RIFF mark are taken whole as sound, though the log notes that they are no wave
  // file. Once the mark is there, a broken rest is refused instead, as the "only RIFF" case below
  // shows.
  EXPECT_EQ(ReadWave(raw, SIZE_MAX, data, format), 1000u);
  EXPECT_EQ(format, kVocALaw);
  EXPECT_TRUE(log.Has("不是Wave文件"));
}

// Malformed files are refused (0 bytes) with the reason where one is defined.
TEST(WaveReader, RejectsMalformedFiles) {
  // Cuts a sound file after n bytes. 19 is one byte short of the fmt chunk's content, 30 lies
  // inside that content (20 to 38), and 40 is inside the data chunk's header (38 to 46).
  auto truncated = [](size_t n) {
    auto b = Build(WaveSpec{});
    b.resize(n);
    return b;
  };
  // Overwrites a 32-bit field after building, so the remaining layout no longer agrees with it.
  auto withField = [](size_t at, uint32_t value, const char* extraChunk = nullptr) {
    WaveSpec spec;
    spec.extraChunk = extraChunk;
    auto b = Build(spec);
    PutLe32(&b[at], value);
    return b;
  };
  WaveSpec rate16k;
  rate16k.rate = 16000;
  WaveSpec alaw16;
  alaw16.bits = 16;
  WaveSpec mu4;
  mu4.formatTag = kWaveMuLaw;
  mu4.bits = 4;
  WaveSpec pcm8;
  pcm8.formatTag = kWavePcm;
  WaveSpec empty;
  empty.data.clear();
  WaveSpec twoChunks;  // a second non-data chunk is not sound
  twoChunks.extraChunk = "LIST";
  auto list = Build(twoChunks);
  // The extra chunk starts at 38 and is 12 bytes long, so offset 50 holds the name "data".
  // Replacing it leaves two chunks in a row that are not data, and only one may be skipped.
  std::memcpy(&list[38 + 12], "junk", 4);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* log;
  };
  // The size 0xFFFFFFF0 is chosen for its overflow: added to an offset of 20 in 32 bits it wraps
  // to 4, which would pass a simple bounds check. A null log text means that no reason is checked.
  const std::vector<Case> cases = {
      {"16 kHz", Build(rate16k), "采样率不是8000"},
      {"16-bit A-law", Build(alaw16), "数据位不是8Bit"},
      {"4-bit mu-law", Build(mu4), "数据位不是8Bit"},
      {"8-bit PCM", Build(pcm8), "PCM数据位不是16Bit"},
      {"only RIFF", truncated(4), nullptr},
      {"RIFF header cut", truncated(19), nullptr},
      {"fmt chunk cut", truncated(30), nullptr},
      {"no data header", truncated(40), nullptr},
      {"fmt size 8", withField(16, 8), nullptr},
      {"fmt size beyond the file", withField(16, 0xFFFFFFF0u), nullptr},
      {"skipped chunk beyond the file", withField(38 + 4, 0xFFFFFFF0u, "fact"), nullptr},
      {"zero-length data", Build(empty), nullptr},
      {"second chunk not data", list, nullptr},
  };
  for (const auto& c : cases) {
    // A new log for each case keeps an entry from an earlier case from satisfying this one.
    LogLines log;
    // The vector starts with content, so the test also proves that a refusal empties it.
    std::vector<uint8_t> data(5, 1);
    int format;
    EXPECT_EQ(ReadWave(c.bytes, SIZE_MAX, data, format), 0u) << c.name;
    EXPECT_TRUE(data.empty()) << c.name;
    if (c.log) {
      EXPECT_TRUE(log.Has(c.log)) << c.name;
    }
  }
}

TEST(WaveReader, DataSizeBeyondTheFileReadsWhatIsThere) {
  auto b = Build(WaveSpec{});
  // Offset 42 is the data chunk's size. Too large a value here is cut to the 400 bytes present,
  // unlike an oversized fmt or skipped chunk, which gets the file refused.
  PutLe32(&b[42], 1000000);
  std::vector<uint8_t> data;
  int format;
  EXPECT_EQ(ReadWave(b, SIZE_MAX, data, format), 400u);
}

TEST(WaveReader, MissingFileReadsNothing) {
  std::vector<uint8_t> data;
  int format;
  EXPECT_EQ(ReadWaveFile("/nonexistent/x.wav", SIZE_MAX, data, format), 0u);
}

TEST(VocPath, Resolution) {
  struct Case {
    const char* name;
    const char* expected;
  };
  // The folder is put in front unless the name starts with a slash, a backslash or a drive letter.
  // The extension is added only when the last part of the path has no dot, so the dot in "dir.v2"
  // does not count, with either kind of separator.
  const Case cases[] = {
      {"hello", "snd/hello.WAV"},
      {"sub/hello", "snd/sub/hello.WAV"},
      {"hello.vox", "snd/hello.vox"},
      {"dir.v2/hello", "snd/dir.v2/hello.WAV"},
      {"dir.v2\\hello", "snd/dir.v2\\hello.WAV"},
      {"/abs/hello", "/abs/hello.WAV"},
      {"\\abs\\hello.wav", "\\abs\\hello.wav"},
      {"c:\\voc\\hello.wav", "c:\\voc\\hello.wav"},
      {"\\\\server\\share\\a.wav", "\\\\server\\share\\a.wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveVocPath(c.name, "snd/", ".WAV"), c.expected) << c.name;
  // Backslashes are turned round only by LocalPath; ResolveVocPath above leaves them as they are.
  EXPECT_EQ(LocalPath("snd\\sub\\a.wav"), "snd/sub/a.wav");
}

class AppendTest : public ::testing::Test {
 protected:
  // Appends the files to a new output and returns the output's bytes.
  std::vector<uint8_t> AppendAll(const std::vector<std::string>& files, std::vector<int>* results = nullptr) {
    // The stream is open for reading and writing and stays open across the calls, since a later
    // append has to update sizes already in the file.
    std::FILE* out = std::fopen((dir / "out.wav").c_str(), "w+b");
    // ASSERT_NE cannot be used here: it returns without a value, and this function returns a
    // vector.
    EXPECT_NE(out, nullptr);
    for (const auto& f : files) {
      int r = AppendVoc(out, f);
      if (results) results->push_back(r);
    }
    // Closing comes before reading back, because buffered output may not have reached the file
    // until then.
    std::fclose(out);
    return test::ReadBytes(dir / "out.wav");
  }
  test::ScratchDir dir;
};

TEST_F(AppendTest, TwoALawFilesMakeOneWaveWithBothSounds) {
  test::WriteWave(dir / "a.wav", test::Tone(4000));
  test::WriteWave(dir / "b.wav", test::Silence(3000));
  std::vector<uint8_t> out = AppendAll({dir / "a.wav", dir / "b.wav"});
  // One header of 46 bytes and 4000 + 3000 bytes of sound: the second file adds its data but not
  // its header.
  ASSERT_EQ(out.size(), 46u + 7000);
  EXPECT_EQ(GetLe32(&out[4]), out.size() - 8);
  EXPECT_EQ(GetLe32(&out[16]), 18u);
  EXPECT_EQ(GetLe16(&out[20]), kWaveALaw);
  EXPECT_EQ(GetLe32(&out[42]), 7000u);
  std::vector<int16_t> samples = test::ReadSamples(dir / "out.wav");
  ASSERT_EQ(samples.size(), 7000u);
  EXPECT_GT(test::PeakOf(samples, 0, 4000), 7000);
  EXPECT_LE(test::PeakOf(samples, 4000, 7000), 8);  // A-law's smallest level
  test::ExpectSoxReads(dir / "out.wav");
}

TEST_F(AppendTest, FactChunkOfTheOutputCountsTheSamples) {
  test::WriteWave(dir / "a.wav", test::Tone(1000));
  WaveSpec spec;
  spec.extraChunk = "fact";
  spec.data = test::ALawBytes(test::Tone(500));
  test::WriteBytes(dir / "out.wav", Build(spec));
  // The mode "r+b" keeps the wave just written; "w+b" as in AppendAll would empty it.
  std::FILE* out = std::fopen((dir / "out.wav").c_str(), "r+b");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(AppendVoc(out, dir / "a.wav"), 0);
  std::fclose(out);
  auto bytes = test::ReadBytes(dir / "out.wav");
  // Build leaves the fact count at 0, so just adding the new 1000 samples would give 1000. The
  // expected 1500 is the whole data chunk, 500 + 1000, at one byte per A-law sample.
  EXPECT_EQ(GetLe32(&bytes[38 + 8]), 1500u);   // fact: samples in the data chunk
  EXPECT_EQ(GetLe32(&bytes[50 + 4]), 1500u);   // data size
  EXPECT_EQ(GetLe32(&bytes[4]), bytes.size() - 8);
  test::ExpectSoxReads(dir / "out.wav");
}

TEST_F(AppendTest, HeaderlessFilesAreCopiedWholeAndMissingOnesFail) {
  LogLines log;
  test::WriteBytes(dir / "a.vox", std::vector<uint8_t>(300, 0x11));
  std::vector<int> results;
  std::vector<uint8_t> out = AppendAll({dir / "a.vox", dir / "missing.wav", dir / "a.vox"}, &results);
  // A missing file yields -1 but does not spoil the output: the next append still succeeds.
  EXPECT_EQ(results, (std::vector<int>{0, -1, 0}));
  EXPECT_EQ(out, std::vector<uint8_t>(600, 0x11));
  EXPECT_TRUE(log.Has("Open file error: " + (dir / "missing.wav")));
}

// A wave appended after headerless data must not overwrite that data with
// a header.
TEST_F(AppendTest, WaveAfterHeaderlessDataLeavesTheDataAlone) {
  test::WriteBytes(dir / "a.vox", std::vector<uint8_t>(300, 0x11));
  test::WriteWave(dir / "b.wav", test::Silence(100));
  std::vector<uint8_t> out = AppendAll({dir / "a.vox", dir / "b.wav"});
  // 300 + 100 bytes: of the wave only its sound is added, without its 46-byte header.
  ASSERT_EQ(out.size(), 400u);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 300), std::vector<uint8_t>(300, 0x11));
}

}  // namespace
}  // namespace vz
