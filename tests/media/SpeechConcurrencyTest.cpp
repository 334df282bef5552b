// Lines speak at the same time: the shared syllable engine and espeak-ng
// (serialised by its lock) give every line its whole speech.
#include <gtest/gtest.h>

#include <thread>

#include "media/SpeechTestUtil.h"
#include "media/speech/CGetHypy.h"
#include "media/speech/Espeak.h"

namespace vz::test {
namespace {

constexpr int kLines = 4;
constexpr int kRounds = 5;

TEST(SpeechConcurrency, EveryLineGetsItsWholeSyllableSpeech) {
  ScratchDir dir;
  ToneLibrary lib;
  lib.readings = {{"你", "NI3"}, {"好", "HAO3"}};
  lib.names = {"1", "2", "3", "mute"};
  lib.WriteTo(dir / "");
  CGetHypy engine;
  std::vector<std::thread> lines;
  std::vector<int> complete(kLines, 0);
  for (int line = 0; line < kLines; ++line) {
    lines.emplace_back([&, line] {
      // The first request of every line may be the one that loads.
      engine.Load(dir / "");
      std::string path = dir / ("line" + std::to_string(line) + ".wav");
      for (int round = 0; round < kRounds; ++round) {
        bool whole = engine.Synthesize(Gbk("好你，123"), path) == 6 &&
                     ReadSamples(path).size() == 6 * lib.samples;
        complete[line] += whole ? 1 : 0;
      }
    });
  }
  for (std::thread& t : lines) t.join();
  EXPECT_EQ(complete, std::vector<int>(kLines, kRounds));
}

TEST(SpeechConcurrency, EspeakSpeaksForEveryLineInTurn) {
  if (StartEspeak() != 0) GTEST_SKIP() << "espeak-ng cannot start here";
  std::vector<int16_t> alone;
  ASSERT_EQ(EspeakToSamples("one two three", false, alone), 0);
  std::vector<std::thread> lines;
  std::vector<size_t> lengths(kLines);
  for (int line = 0; line < kLines; ++line) {
    lines.emplace_back([&, line] {
      std::vector<int16_t> samples;
      if (EspeakToSamples("one two three", false, samples) == 0) lengths[line] = samples.size();
    });
  }
  for (std::thread& t : lines) t.join();
  // The same text gives about the same speech whichever line asks (espeak-ng
  // varies a few milliseconds from one utterance to the next).
  for (size_t length : lengths) {
    EXPECT_GT(length, alone.size() * 9 / 10);
    EXPECT_LT(length, alone.size() * 11 / 10);
  }
}

}  // namespace
}  // namespace vz::test
