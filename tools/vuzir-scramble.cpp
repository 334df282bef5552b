// vuzir-scramble: writes a scrambled copy of a script file. The platform
// runs a scrambled script exactly as its plain source; people reading the
// file see no source text.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "engine/TagMemNvs.h"

namespace {

// Reads IN whole into memory, scrambles it with four fresh random bytes, then writes the mark
// byte, those four bytes and the text. Wrong usage exits with 64, a file that can't be opened with
// 1.
const char kUsage[] =
    "Usage: vuzir-scramble IN OUT\n"
    "\n"
    "Writes OUT as the scrambled form of the script file IN. A scrambled file\n"
    "starts with the byte 1 and four bytes of key material; the platform\n"
    "unscrambles it when it reads the script, so OUT runs exactly as IN does,\n"
    "includes and all. Scrambling hides the source from casual readers; it is\n"
    "not encryption.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 64;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "vuzir-scramble: cannot read %s\n", argv[1]);
    return 1;
  }
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::random_device random;
  uint8_t material[4];
  for (uint8_t& m : material) m = static_cast<uint8_t>(random());
  vz::ScrambleBytes(text, material);
  // Truncates OUT only now, after IN has been read in full.
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.put(static_cast<char>(vz::kScrambledMark));
  out.write(reinterpret_cast<const char*>(material), 4);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // A failed open leaves the stream failed through the later writes, so this one test reports it
  // too.
  if (!out) {
    std::fprintf(stderr, "vuzir-scramble: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
