// Opens arbitrary bytes as a dBASE III table and reads every field of
// every record: the platform opens tables it did not write, so no file may
// crash the reader or make it read outside its buffers.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/TagDbfData.h"

namespace {

std::string TablePath() {
  static std::string path = [] {
    char dir[] = "/tmp/vzfuzzXXXXXX";
    if (!mkdtemp(dir)) std::abort();
    return std::string(dir) + "/t.dbf";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = TablePath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  vz::TagDbfData dbf(path);
  if (dbf.status < 0) return 0;
  // A damaged record count may claim billions of rows: read the first few.
  int32_t rows = dbf.GetRows();
  std::string value;
  for (int32_t row = 0; row <= rows && row < 64; ++row) {
    for (int32_t col = -1; col <= dbf.GetCols(); ++col) dbf.GetVar(value, col, row);
  }
  dbf.SetVar("AB", 0, 1);
  dbf.SetVar("x", 0, -1);
  return 0;
}
