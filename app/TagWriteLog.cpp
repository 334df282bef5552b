#include "app/TagWriteLog.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/Clock.h"

namespace vz {

namespace {

// The text part of a slot: at most 127 bytes, stopping at a NUL. A cut never
// splits a UTF-8 sequence (the log is read as UTF-8), so it may be shorter.
void CopyText(std::string_view text, char (&out)[128]) {
  size_t n = std::min(text.size(), sizeof out - 1);
  n = std::min(n, text.substr(0, n).find('\0'));
  if (n < text.size() && text[n] != '\0') {
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// Names given with '\' (from Windows-made configurations) open as '/'.
std::string NativePath(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

bool IsLargerThan(const std::string& path, uint32_t size) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) > size;
}

}  // namespace

TagWriteLog::TagWriteLog(std::string fileName, uint32_t maxSize, bool immediate, bool fixedName)
    : maxSize_(maxSize), immediate_(immediate), fixedName_(fixedName) {
  SplitName(fileName);
  std::lock_guard<std::mutex> guard(lock_);
  if (OpenFileLocked()) {
    std::fputs("\nSystem Start...\n", stream_.get());
    std::fflush(stream_.get());
  }
}

TagWriteLog::~TagWriteLog() {
  Flush();
  std::lock_guard<std::mutex> guard(lock_);
  if (stream_) std::fputs("System Closed.\n", stream_.get());
  recs_.clear();
  stream_.reset();
}

void TagWriteLog::SplitName(const std::string& fileName) {
  baseName_ = fileName;
  extension_.clear();
  if (fixedName_) return;
  for (size_t i = fileName.size(); i-- > 0;) {
    if (fileName[i] == '\\' || fileName[i] == '/') return;
    if (fileName[i] == '.') {
      baseName_ = fileName.substr(0, i);
      extension_ = fileName.substr(i);
      return;
    }
  }
}

// "<base>YYYYMMDD_hhmmss<ext>". When a file of that name already passed the
// limit (a second rotation within one second), "_2", "_3", ... follow the
// stamp, so a rotation never truncates a file written a moment ago.
std::string TagWriteLog::StampedName() const {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%d%02d%02d_%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  std::string name = NativePath(baseName_ + stamp + extension_);
  for (int n = 2; maxSize_ != 0 && IsLargerThan(name, maxSize_); ++n) {
    name = NativePath(baseName_ + stamp + "_" + std::to_string(n) + extension_);
  }
  return name;
}

bool TagWriteLog::OpenFile() {
  std::lock_guard<std::mutex> guard(lock_);
  return OpenFileLocked();
}

void TagWriteLog::CloseFile() {
  std::lock_guard<std::mutex> guard(lock_);
  stream_.reset();
}

bool TagWriteLog::IsOpen() const {
  std::lock_guard<std::mutex> guard(lock_);
  return stream_ != nullptr;
}

std::string TagWriteLog::CurrentFile() const {
  std::lock_guard<std::mutex> guard(lock_);
  return currentFile_;
}

bool TagWriteLog::OpenFileLocked() {
  stream_.reset();
  currentFile_ = fixedName_ ? NativePath(baseName_) : StampedName();
  // Update mode keeps what the file holds; a missing file fails here and is
  // created below.
  stream_.reset(std::fopen(currentFile_.c_str(), "r+"));
  if (stream_) std::fseek(stream_.get(), 0, SEEK_END);
  bool tooBig = stream_ && maxSize_ != 0 && std::ftell(stream_.get()) > static_cast<long>(maxSize_);
  if (!stream_ || tooBig) {
    stream_.reset();
    if (fixedName_) std::rename(currentFile_.c_str(), (currentFile_ + ".bak").c_str());
    stream_.reset(std::fopen(currentFile_.c_str(), "w+"));
  }
  return stream_ != nullptr;
}

ThreadLogRec& TagWriteLog::OwnRec() {
  int32_t id = static_cast<int32_t>(ThreadId());
  std::lock_guard<std::mutex> guard(lock_);
  auto& rec = recs_[id];
  if (!rec) rec = std::make_unique<ThreadLogRec>();
  return *rec;
}

void TagWriteLog::Write(std::string_view text) {
  ThreadLogRec& rec = OwnRec();
  LogEntry* slot = nullptr;
  for (LogEntry& e : rec.slots) {
    if (e.used.load(std::memory_order_acquire) == 0) {
      slot = &e;
      break;
    }
  }
  if (slot) {
    FormatLogHead(slot->head);
    CopyText(text, slot->text);
    slot->used.store(1, std::memory_order_release);
  } else {
    // All slots wait: write them out and take slot 0. Without a file slot 0
    // is still pending and gets overwritten (the entry in it is lost); doing
    // that under the lock keeps a flusher from reading it half-written.
    std::lock_guard<std::mutex> guard(lock_);
    FlushLocked();
    LogEntry& first = rec.slots[0];
    FormatLogHead(first.head);
    CopyText(text, first.text);
    first.used.store(1, std::memory_order_release);
  }
  if (immediate_) Flush();
}

void TagWriteLog::WriteRaw(std::string_view text) { AppendRawLog(text); }

int TagWriteLog::Flush() {
  std::lock_guard<std::mutex> guard(lock_);
  return FlushLocked();
}

int TagWriteLog::WriteSlots(ThreadLogRec& rec) {
  int count = 0;
  for (LogEntry& e : rec.slots) {
    if (e.used.load(std::memory_order_acquire) == 0) continue;
    std::fputs(e.head, stream_.get());
    std::fputs(e.text, stream_.get());
    std::fputs("]\n", stream_.get());
    e.used.store(0, std::memory_order_release);
    ++count;
  }
  return count;
}

void TagWriteLog::NoteWriteResult(bool failed) {
  if (failed) {
    int error = errno;
    std::clearerr(stream_.get());
    if (!writeFailing_) {
      std::fprintf(stderr, "VuZir: cannot write the run log '%s': %s; entries are lost until it can\n",
                   currentFile_.c_str(), std::strerror(error));
    }
  } else if (writeFailing_) {
    std::fprintf(stderr, "VuZir: the run log '%s' is written again\n", currentFile_.c_str());
  }
  writeFailing_ = failed;
}

int TagWriteLog::FlushLocked() {
  if (!stream_) return -1;
  int count = 0;
  for (auto& [id, rec] : recs_) count += WriteSlots(*rec);
  if (count == 0) return 0;
  NoteWriteResult(std::fflush(stream_.get()) != 0 || std::ferror(stream_.get()));
  if (maxSize_ != 0 && std::ftell(stream_.get()) > static_cast<long>(maxSize_)) {
    if (fixedName_) {
      // Later entries overwrite the oldest in place; the file keeps its length.
      std::fseek(stream_.get(), 0, SEEK_SET);
    } else {
      OpenFileLocked();
    }
  }
  return count;
}

}  // namespace vz
