// File-system helpers behind the file and directory built-ins. Stateless;
// callable from any thread (SetCurWorkDir changes the whole process).
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace vz {

// "%4d%02d%02d %02d:%02d:%02d" of a modification time in local time, at the
// two-second resolution of the FAT date/time layout scripts were written
// for (years 1980 to 2107; earlier times show as 1980-01-01 00:00:00).
std::string FileTimeText(std::time_t mtime);

// One file found by a name or a pattern.
struct TagFoundFile {
  std::string path;  // as matched
  std::string name;  // without its directory
  struct stat info {};
};

// The files and directories a name matches: the name itself, or with '*'
// or '?' in it every match of the pattern (glob(3), no other expansion),
// sorted by name.
std::vector<TagFoundFile> MatchFiles(const std::string& pattern);

// Moves a file, replacing the target; across file systems it copies and
// removes the source. Returns 0 or the errno of the failure.
int32_t MoveFile(const std::string& source, const std::string& target);

// The process's memory figures from /proc/self/status, in KiB.
struct TagMemInfo {
  int64_t workingSet = 0, peakWorkingSet = 0, pageFile = 0, peakPageFile = 0;
};
std::optional<TagMemInfo> ReadMemInfo();

}  // namespace vz
