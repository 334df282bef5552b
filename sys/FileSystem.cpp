/*
 * Answers file and memory queries with plain values taken fresh from the system. MatchFiles passes
 * a literal name and each glob result alike through Found, which pairs the path with its stat
 * data. Failures reach the caller as an empty list, an empty optional or an error number.
 */
#include "sys/FileSystem.h"

#include <glob.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/Host.h"

namespace vz {

std::string FileTimeText(std::time_t mtime) {
  struct tm t {};
  localtime_r(&mtime, &t);
  if (t.tm_year < 80) {
    t = tm{};
    // A zeroed tm has day 0, so the day must be set; month 0 already prints as 01.
    t.tm_mday = 1;
    t.tm_year = 80;
  }
  // Clearing the lowest bit rounds odd seconds down: 59 prints as 58.
  return Format("%4d%02d%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                t.tm_sec & ~1);
}

namespace {

std::optional<TagFoundFile> Found(const std::string& path) {
  TagFoundFile f;
  // stat follows symbolic links, so a dangling link is left out.
  if (::stat(path.c_str(), &f.info) != 0) return std::nullopt;
  f.path = path;
  f.name = std::filesystem::path(path).filename().string();
  return f;
}

}  // namespace

std::vector<TagFoundFile> MatchFiles(const std::string& pattern) {
  std::vector<TagFoundFile> out;
  if (pattern.find_first_of("*?") == std::string::npos) {
    if (auto f = Found(pattern)) out.push_back(std::move(*f));
    return out;
  }
  glob_t g{};
  // Backslashes were already read as separators: no escapes, no braces or tildes.
  if (::glob(pattern.c_str(), GLOB_NOESCAPE, nullptr, &g) == 0) {
    for (size_t i = 0; i < g.gl_pathc; ++i) {
      if (auto f = Found(g.gl_pathv[i])) out.push_back(std::move(*f));
    }
  }
  ::globfree(&g);
  return out;
}

int32_t MoveFile(const std::string& source, const std::string& target) {
  if (std::rename(source.c_str(), target.c_str()) == 0) return 0;
  if (errno != EXDEV) return errno;
  std::error_code ec;
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, ec);
  // The source goes only after a successful copy; if its removal fails, both files remain and that
  // error is returned.
  if (!ec) std::filesystem::remove(source, ec);
  return ec.value();
}

std::optional<TagMemInfo> ReadMemInfo() {
  std::ifstream in("/proc/self/status");
  if (!in) return std::nullopt;
  TagMemInfo m;
  const std::pair<const char*, int64_t*> fields[] = {
      {"VmRSS:", &m.workingSet}, {"VmHWM:", &m.peakWorkingSet}, {"VmSize:", &m.pageFile}, {"VmPeak:", &m.peakPageFile}};
  std::string line;
  while (std::getline(in, line)) {
    for (const auto& [key, value] : fields) {
      // The key must start the line; extraction skips blanks and stops before the unit. A missing
      // key leaves 0.
      if (line.rfind(key, 0) == 0) std::istringstream(line.substr(std::strlen(key))) >> *value;
    }
  }
  return m;
}

}  // namespace vz
