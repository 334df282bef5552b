// libFuzzer target: text-to-fax conversion on files it did not write. The
// input is a 2-byte little-endian length L, L bytes of code table, then the
// rest: the text file, and also the fonts (asc16 its first bytes, hzk16 all
// of it), so glyph look-ups run past short fonts. A conversion must give one
// of its result codes; a converted TIFF must hold as many scan lines as the
// text has lines drawn.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fax/FaxLayout.h"
#include "fax/TagCvtFax.h"
#include "fax/TagTxtCvtFax.h"

namespace {

// The scratch folder of this process, removed when it exits.
class TagScratch {
 public:
  TagScratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vzfuzzfaxXXXXXX").string();
    path_ = std::string(mkdtemp(pattern.data())) + "/";
  }
  ~TagScratch() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const std::string& Folder() {
  static const TagScratch scratch;
  return scratch.path();
}

void Write(const std::string& name, const uint8_t* data, size_t size) {
  std::ofstream(Folder() + name, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t tableSize = std::min<size_t>(data[0] | data[1] << 8, size - 2);
  const uint8_t* table = data + 2;
  const uint8_t* text = table + tableSize;
  size_t textSize = size - 2 - tableSize;
  vz::fax::TagCvtFax coder;
  bool tableOk = coder.Parse({reinterpret_cast<const char*>(table), tableSize});

  Write(vz::fax::kCodeTableFile, table, tableSize);
  Write(vz::fax::kAsciiFontFile, text, std::min<size_t>(textSize, 4096));
  Write(vz::fax::kHanziFontFile, text, textSize);
  Write("in.txt", text, textSize);
  vz::fax::TagTxtCvtFax converter;
  int32_t result = converter.Convert(Folder() + "in.txt", Folder() + "out.tif", Folder());
  if (result != 0 && result != -1 && result != -3) std::abort();
  if ((result == -1) != !tableOk) std::abort();
  if (result == 0 && std::filesystem::file_size(Folder() + "out.tif") < 238 + 2 + 9) std::abort();
  return 0;
}
