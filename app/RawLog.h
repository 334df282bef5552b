// The raw trace RawLog.txt and the time-stamped head shared with the run
// log. A raw line is appended by one open-append-close with a single
// write(), so lines of different threads never interleave and no lock is
// needed; the file works before, without and after the run-log writer.
// Any thread.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace vz {

inline constexpr const char* kRawLogFile = "RawLog.txt";

// Room for a head: "2014-03-05 08:09:10.011 0x" + 8 hex digits + " [" + NUL.
inline constexpr size_t kLogHeadBytes = 45;
// Writes "%d-%02d-%02d %02d:%02d:%02d.%03d 0x%x [" with the local time and the
// calling thread's id into buf (kLogHeadBytes bytes).
void FormatLogHead(char* buf);

// Appends "<head><text>]\n" to the file; a file that cannot be opened is
// skipped silently.
void AppendRawLogTo(const std::string& file, std::string_view text);
// The same for RawLog.txt in the working directory.
void AppendRawLog(std::string_view text);

}  // namespace vz
