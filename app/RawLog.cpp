#include "app/RawLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/Clock.h"

namespace vz {

void FormatLogHead(char* buf) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // Real dates fit in 45 bytes; the wider buffer only keeps the compiler
  // from assuming ten-digit months.
  char wide[128];
  std::snprintf(wide, sizeof wide, "%d-%02d-%02d %02d:%02d:%02d.%03d 0x%x [", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1000000),
                ThreadId());
  size_t n = std::min(std::strlen(wide), kLogHeadBytes - 1);
  std::memcpy(buf, wide, n);
  buf[n] = '\0';
}

void AppendRawLogTo(const std::string& file, std::string_view text) {
  char head[kLogHeadBytes];
  FormatLogHead(head);
  std::string line(head);
  line.append(text);
  line.append("]\n");
  int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write per line keeps concurrent appends whole; a short write leaves
  // a cut line, which is all a diagnostic trace can do.
  ssize_t written = write(fd, line.data(), line.size());
  (void)written;
  close(fd);
}

void AppendRawLog(std::string_view text) { AppendRawLogTo(kRawLogFile, text); }

}  // namespace vz
