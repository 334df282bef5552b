/*
 * Appends entries to a text file through a handle set once in the constructor. One mutex per log
 * covers the write and its flush together, so entries from several threads stay whole. Each entry
 * is flushed out of the process's buffer before the call returns.
 */
#include "data/DbLog.h"

#include <sys/time.h>

#include <ctime>
#include <filesystem>

#include "platform/LocalPath.h"

namespace vz {

TagDbLog::TagDbLog(const std::string& path) {
  std::string local = LocalPath(path);
  std::error_code ec;
  std::filesystem::path parent = std::filesystem::path(local).parent_path();
  // A bare name such as "db.log" has no parent to create. The error code keeps a failure from
  // throwing; fopen then fails and leaves file_ null.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  file_ = std::fopen(local.c_str(), "a");
}

TagDbLog::~TagDbLog() {
  if (file_) std::fclose(file_);
}

std::string TagDbLog::Now() {
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  tm t{};
  ::localtime_r(&tv.tv_sec, &t);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(tv.tv_usec / 1000));
  return buf;
}

void TagDbLog::Write(std::string_view text) {
  std::lock_guard hold(lock_);
  if (!file_) return;
  // A string_view need not end in a zero, so its length goes in as the precision.
  std::fprintf(file_, "[%s] %.*s\n", Now().c_str(), static_cast<int>(text.size()), text.data());
  std::fflush(file_);
}

void TagDbLog::WriteRaw(std::string_view text) {
  std::lock_guard hold(lock_);
  if (!file_) return;
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fflush(file_);
}

std::unique_ptr<TagDbLog> OpenNamedDbLog(const std::string& logName) {
  return std::make_unique<TagDbLog>(logName + ".log");
}

}  // namespace vz
