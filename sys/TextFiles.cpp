#include "sys/TextFiles.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "engine/Host.h"
#include "engine/ScriptLimits.h"
#include "engine/ScriptServices.h"
#include "platform/LocalPath.h"

namespace vz {

// ---- TTextFileRead ----

namespace {

// The C stream mode for the script's mode letters; empty when there is no
// access letter. '+' adds reading and writing unless the file appends.
std::string StreamMode(std::string_view mode) {
  auto has = [&](char c) { return mode.find(c) != std::string_view::npos; };
  bool plus = has('+') || (has('r') && (has('w') || has('a')));
  if (has('a')) return has('r') ? "a+" : "a";
  if (has('w')) return plus ? "w+" : "w";
  if (has('r') || has('+')) return plus ? "r+" : "r";
  return {};
}

constexpr size_t kReadPiece = 1024;
constexpr size_t kMaxLine = 8191;

}  // namespace

std::unique_ptr<TTextFileRead> TTextFileRead::Open(const std::string& path, std::string_view mode) {
  std::string m = StreamMode(mode);
  if (m.empty()) return nullptr;
  std::FILE* f = std::fopen(LocalPath(path).c_str(), m.c_str());
  if (!f) return nullptr;
  return std::unique_ptr<TTextFileRead>(new TTextFileRead(f));
}

TTextFileRead::~TTextFileRead() { std::fclose(file_); }

void TTextFileRead::Switch(bool toWrite) {
  if (writing_ != toWrite) std::fseek(file_, 0, SEEK_CUR);
  writing_ = toWrite;
}

std::string TTextFileRead::Read(int32_t count) {
  Switch(false);
  std::string out;
  char buf[kReadPiece];
  size_t want = count > 0 ? static_cast<size_t>(count) : SIZE_MAX;
  // One byte past the text size limit is enough to tell the reader that the
  // rest does not fit; reading on would only exhaust memory.
  want = std::min(want, static_cast<size_t>(ScriptLimits().textBytes) + 1);
  while (out.size() < want) {
    size_t n = std::fread(buf, 1, std::min(kReadPiece, want - out.size()), file_);
    out.append(buf, n);
    if (n == 0) break;
  }
  return out;
}

std::optional<std::string> TTextFileRead::ReadLine() {
  Switch(false);
  char buf[kMaxLine + 1];
  if (!std::fgets(buf, sizeof buf, file_)) return std::nullopt;
  std::string_view line(buf);
  return std::string(line.substr(0, line.find_first_of("\r\n")));
}

int32_t TTextFileRead::Seek(int32_t position) {
  if (std::fseek(file_, position, SEEK_SET) != 0) return -1;
  writing_ = false;
  return position;
}

bool TTextFileRead::Write(std::string_view bytes) {
  Switch(true);
  bool whole = std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
  whole = std::fflush(file_) == 0 && whole;
  // The next write tries afresh: a disk with room again takes it.
  std::clearerr(file_);
  return whole;
}

// ---- TTextFileSet ----

TTextFileSet& TTextFileSet::Of(TagTelBasic& main) {
  return ScriptService<TTextFileSet>(main, kSlotTextFiles);
}

int32_t TTextFileSet::Open(const std::string& path, std::string_view mode) {
  auto file = TTextFileRead::Open(path, mode);
  if (!file) return -1;
  int32_t handle = next_++;
  files_[handle] = std::move(file);
  return handle;
}

TTextFileRead* TTextFileSet::Find(int32_t handle) {
  auto it = files_.find(handle);
  return it == files_.end() ? nullptr : it->second.get();
}

// ---- TTxtAppend ----

TTxtRec::~TTxtRec() {
  if (file) std::fclose(file);
}

std::string AppendEntry(std::string_view text, int32_t mode, int32_t lineNo) {
  std::string entry;
  if (mode >= 2) {
    auto now = std::chrono::system_clock::now();
    time_t secs = std::chrono::system_clock::to_time_t(now);
    int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    struct tm t {};
    localtime_r(&secs, &t);
    entry = Format("%d-%02d-%02d %02d:%02d:%02d.%03d ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                   t.tm_min, t.tm_sec, ms);
    entry += mode == 2 ? std::string(": ") : Format("[%d]: ", lineNo);
  }
  entry += text;
  if (mode >= 1) entry += '\n';
  return entry;
}

TTxtAppend::TTxtAppend(Clock clock) : clock_(std::move(clock)) {}

TTxtAppend& TTxtAppend::Shared() {
  static TTxtAppend store;
  return store;
}

int64_t TTxtAppend::SteadySeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::shared_ptr<TTxtRec> TTxtAppend::Record(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  auto& rec = files_[path];
  if (!rec) {
    auto made = std::make_shared<TTxtRec>();
    made->file = std::fopen(path.c_str(), "a");
    if (!made->file) {
      files_.erase(path);
      return nullptr;
    }
    std::setvbuf(made->file, nullptr, _IONBF, 0);
    rec = std::move(made);
  }
  rec->lastWrite = clock_();
  return rec;
}

int32_t TTxtAppend::Append(const std::string& path, std::string_view text, int32_t mode, int32_t lineNo) {
  std::shared_ptr<TTxtRec> rec = Record(LocalPath(path));
  if (!rec) return -1;
  // Built before taking the lock: the lock then covers only the write, and
  // one fwrite keeps the entry in one piece.
  std::string entry = AppendEntry(text, mode, lineNo);
  bool written = false;
  int error = 0;
  {
    std::lock_guard<std::mutex> hold(rec->lock);
    written = std::fwrite(entry.data(), 1, entry.size(), rec->file) == entry.size();
    error = errno;
    std::clearerr(rec->file);
  }
  CloseIdle();
  if (written) return 0;
  WriteLog(Format("%d TextFileAppend(%s): %s", lineNo, path.c_str(), std::strerror(error)));
  return -1;
}

void TTxtAppend::CloseIdle() {
  // A record still in use by a writer stays open until that writer lets go
  // of it: the shared pointer closes the stream with the last reference.
  std::lock_guard<std::mutex> hold(lock_);
  int64_t now = clock_();
  std::erase_if(files_, [now](const auto& item) { return now - item.second->lastWrite >= kIdleSeconds; });
}

int32_t TTxtAppend::Close(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  return files_.erase(LocalPath(path)) ? 0 : -1;
}

size_t TTxtAppend::OpenCount() {
  std::lock_guard<std::mutex> hold(lock_);
  return files_.size();
}

}  // namespace vz
