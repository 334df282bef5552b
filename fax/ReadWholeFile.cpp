/*
 * Gathers a file in 64 KiB blocks; a failure after opening leaves bytes partly filled.
 */
#include "fax/ReadWholeFile.h"

#include <cstdio>
#include <memory>

namespace vz::fax {

bool ReadWholeFile(const std::string& path, std::string& bytes, size_t limit) {
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return false;
  bytes.clear();
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    // Subtracting cannot wrap, since bytes never outgrows limit; a sum could.
    if (n > limit - bytes.size()) return false;
    bytes.append(buffer, n);
  }
  // fread returns 0 at the end and on errors alike.
  return std::ferror(file.get()) == 0;
}

}  // namespace vz::fax
