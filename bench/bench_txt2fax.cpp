// Text to fax: a page of 60 text lines (ASCII and GB2312 mixed, about 80
// columns) converted to a TIFF fax image, resources loaded each time as the
// built-in does; and the coding of one scan line alone. Figures: time per
// page, pages per second, and scan lines coded per second.
//
// The resources come from examples/fax (scripts/install-deps) or the folder
// in VUZIR_FAXRES.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fax/TagCvtFax.h"
#include "fax/TagTxtCvtFax.h"

namespace {

std::string ResourceFolder() {
  const char* folder = std::getenv("VUZIR_FAXRES");
  return std::string(folder ? folder : VUZIR_SOURCE_DIR "/examples/fax") + "/";
}

std::string PageText() {
  const std::string ascii = "Account 1234-5678: balance 123.45, last payment 2026-12-01, thank you for calling.\r\n";
  const std::string gb2312 = "\xB8\xD0\xD0\xBB\xC4\xFA\xD6\xC2\xB5\xE7\xB1\xBE\xB9\xAB\xCB\xBE\xBF\xCD\xBB\xA7"
                             "\xB7\xFE\xCE\xF1\xD6\xD0\xD0\xC4 VuZir 2026\r\n";
  std::string text;
  for (int i = 0; i < 30; ++i) text += ascii + gb2312;
  return text;
}

void BM_PageToTiff(benchmark::State& state) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / "vzbenchfax";
  fs::create_directories(dir);
  std::ofstream(dir / "page.txt", std::ios::binary) << PageText();
  for (auto _ : state) {
    vz::fax::TagTxtCvtFax converter;
    if (converter.Convert((dir / "page.txt").string(), (dir / "page.tif").string(), ResourceFolder()) != 0) {
      state.SkipWithError("conversion failed: run scripts/install-deps or set VUZIR_FAXRES");
      break;
    }
  }
  state.counters["pages_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  fs::remove_all(dir);
}
BENCHMARK(BM_PageToTiff)->Unit(benchmark::kMillisecond);

// A busy scan line: alternating 2-pixel runs over the text area.
void BM_CodeScanLine(benchmark::State& state) {
  vz::fax::TagCvtFax coder;
  if (!coder.Load(ResourceFolder() + vz::fax::kCodeTableFile)) {
    state.SkipWithError("no huffman.cod: run scripts/install-deps or set VUZIR_FAXRES");
    return;
  }
  std::array<uint8_t, vz::fax::kLineBytes> line{};
  for (size_t i = 5; i < line.size() - 5; ++i) line[i] = 0x33;
  for (auto _ : state) {
    vz::fax::TagBitWriter bits;
    coder.CodeLine(line, bits);
    benchmark::DoNotOptimize(bits.bytes().data());
  }
  state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CodeScanLine);

}  // namespace
