// libFuzzer target: a fax image the platform is asked to send comes from
// outside. The inspection must refuse bad files without harm, and a file
// it accepts must code page by page through the T.4 encoder that feeds the
// fax modem, exactly as a fax call reads it. A raw fax file goes through
// its TIFF copy first, as a fax call sends it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "lines/softcard/FaxImage.h"

extern "C" {
#include <spandsp.h>
}

namespace {

std::string MemoryFile(const char* name) {
  int fd = memfd_create(name, 0);
  if (fd < 0) std::abort();
  return "/proc/self/fd/" + std::to_string(fd);
}

// The inputs go through a memory file: the readers take a path.
const std::string& InputPath() {
  static const std::string path = MemoryFile("fax-image");
  return path;
}

// Where the TIFF copy of a raw input goes.
const std::string& CopyPath() {
  static const std::string path = MemoryFile("fax-copy");
  return path;
}

void Store(const uint8_t* data, size_t size) {
  int fd = std::stoi(InputPath().substr(InputPath().rfind('/') + 1));
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
}

// Codes every page as a fax call sends it; false when the encoder refuses.
bool CodeAllPages(const std::string& path, size_t pages) {
  t4_tx_state_t* t4 = t4_tx_init(nullptr, path.c_str(), -1, -1);
  if (!t4) return false;
  t4_tx_set_tx_encoding(t4, T4_COMPRESSION_ITU_T4_2D);
  uint8_t chunk[1024];
  size_t coded = 0;
  while (coded < pages && t4_tx_start_page(t4) == 0) {
    while (t4_tx_get_chunk(t4, chunk, sizeof chunk) == sizeof chunk) {
    }
    t4_tx_end_page(t4);
    ++coded;
  }
  t4_tx_free(t4);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Store(data, size);
  std::string image = InputPath();
  if (vz::softcard::IsRawFaxFile(image)) {
    if (!vz::softcard::RawFaxToTiff(image, CopyPath()).empty()) return 0;
    image = CopyPath();
  }
  std::vector<vz::softcard::FaxPage> pages;
  std::string why = vz::softcard::InspectFaxImage(image, &pages);
  if (why.empty() == pages.empty()) std::abort();  // a verdict and pages go together
  for (const auto& page : pages) {
    if (!vz::softcard::IsFaxWidth(page.width) || page.length == 0 || page.length > vz::softcard::kMaxFaxPageLines) {
      std::abort();
    }
  }
  if (!pages.empty()) CodeAllPages(image, pages.size());
  return 0;
}
