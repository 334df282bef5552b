// Speech synthesis of a 200-character Chinese text: the syllable engine
// (joining recorded syllables from NvVocLib.dat) against espeak-ng (the
// system engine, resampled to 8000 Hz). Figures: time per call, and
// speech_x, the seconds of speech produced per second of synthesis.
//
// The syllable engine needs the voice library: examples/tts/NvVocLib.dat
// (scripts/install-deps), or the folder in VUZIR_VOCLIB.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "media/speech/CGetHypy.h"
#include "media/speech/Espeak.h"
#include "platform/CodePage.h"

namespace {

// 200 characters, punctuation included.
const char* const kText =
    "感谢您致电本公司客户服务中心，您的账户余额为一百二十三元四角五分，本月话费已经结清。查询账单请按一，办理业务请按二，"
    "人工服务请按零。我们的营业时间是每天上午八点到晚上十点，节假日照常营业。如需帮助，请在提示音后说出您的问题，我们将尽快为您"
    "解答。感谢您致电本公司客户服务中心，您的账户余额为一百二十三元四角五分，本月话费已经结清。查询账单请按一，办理业务请按二，"
    "人工服务请按零。我们的营业时间是每天上午";

// 8000 bytes or samples per second of speech.
constexpr double kLineRate = 8000;

std::string LibraryFolder() {
  const char* folder = std::getenv("VUZIR_VOCLIB");
  return folder ? folder : VUZIR_SOURCE_DIR "/examples/tts";
}

void BM_SyllableEngine(benchmark::State& state) {
  vz::CGetHypy engine;
  if (engine.Load(LibraryFolder()) != 0) {
    state.SkipWithError("no voice library: run scripts/install-deps or set VUZIR_VOCLIB");
    return;
  }
  std::string gbk;
  vz::ConvertText(kText, "UTF-8", "GBK", gbk);
  std::string out = (std::filesystem::temp_directory_path() / "vuzir-bench-tts.vox").string();
  double speechSeconds = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine.Synthesize(gbk, out));
    speechSeconds += static_cast<double>(std::filesystem::file_size(out)) / kLineRate;
  }
  std::filesystem::remove(out);
  state.counters["speech_x"] = benchmark::Counter(speechSeconds, benchmark::Counter::kIsRate);
  state.counters["speech_s"] = speechSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SyllableEngine)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Espeak(benchmark::State& state) {
  if (vz::StartEspeak() != 0) {
    state.SkipWithError("espeak-ng cannot start");
    return;
  }
  double speechSeconds = 0;
  for (auto _ : state) {
    std::vector<int16_t> samples;
    benchmark::DoNotOptimize(vz::EspeakToSamples(kText, true, samples));
    speechSeconds += static_cast<double>(samples.size()) / kLineRate;
  }
  state.counters["speech_x"] = benchmark::Counter(speechSeconds, benchmark::Counter::kIsRate);
  state.counters["speech_s"] = speechSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Espeak)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
