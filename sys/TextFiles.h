// Files that scripts open: handle-based files of one script instance
// (TTextFileSet, owned by the main script in its text-file service slot and
// used only by its run thread) and append-only text files shared by every
// line and named by their path (TTxtAppend, one per process, called from
// any line thread).
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/TagTelBasic.h"

namespace vz {

// One open file stream of a script.
class TTextFileRead {
 public:
  // Opens `path` with a mode text of letters: r read, w write (truncate),
  // a append, + read and write (ignored with a), b binary. nullptr when
  // the mode has no access letter or the file cannot be opened.
  static std::unique_ptr<TTextFileRead> Open(const std::string& path, std::string_view mode);
  ~TTextFileRead();
  TTextFileRead(const TTextFileRead&) = delete;
  TTextFileRead& operator=(const TTextFileRead&) = delete;

  // Up to `count` bytes; count <= 0 reads everything up to the end.
  std::string Read(int32_t count);
  // One line of at most 8191 characters without its CR/LF; nullopt at the end.
  std::optional<std::string> ReadLine();
  // Sets the read and the write position; returns it, -1 on failure.
  int32_t Seek(int32_t position);
  // Writes the bytes and flushes; false when they did not all reach the
  // file (a full disk, an I/O error).
  bool Write(std::string_view bytes);

 private:
  explicit TTextFileRead(std::FILE* f) : file_(f) {}
  // C streams need a positioning call between reading and writing.
  void Switch(bool toWrite);

  std::FILE* file_;
  bool writing_ = false;
};

// The handle-based files of one script instance. Handles count up from 0
// and are never reused while the script lives.
class TTextFileSet final : public TagScriptService {
 public:
  // The set of a main script, created on first use.
  static TTextFileSet& Of(TagTelBasic& main);

  // Returns the new handle, or -1 when the file cannot be opened.
  int32_t Open(const std::string& path, std::string_view mode);
  // nullptr when the handle is not open.
  TTextFileRead* Find(int32_t handle);
  void Close(int32_t handle) { files_.erase(handle); }
  void CloseAll() { files_.clear(); }

 private:
  std::map<int32_t, std::unique_ptr<TTextFileRead>> files_;
  int32_t next_ = 0;
};

// One shared append file: its stream, its own write lock and the time of
// its last write.
struct TTxtRec {
  std::mutex lock;
  // Unbuffered: each entry goes out in one write, so a write that fails
  // leaves nothing behind in a buffer to surface in the middle of a later
  // entry.
  std::FILE* file = nullptr;  // guarded by lock
  int64_t lastWrite = 0;      // seconds of the TTxtAppend clock; guarded by the map lock
  ~TTxtRec();
};

// The append-only text files shared by all lines, by path. The map lock
// guards the map; each record's lock keeps one entry whole, so lines
// appending to one file write whole entries one after the other.
class TTxtAppend {
 public:
  // Seconds of a monotonic clock; injectable so idle closing can be tested.
  using Clock = std::function<int64_t()>;
  // Files idle this many seconds are closed after the next append.
  static constexpr int64_t kIdleSeconds = 601;

  explicit TTxtAppend(Clock clock = SteadySeconds);
  // The process-wide store.
  static TTxtAppend& Shared();
  static int64_t SteadySeconds();

  // Appends `text` in the given mode (0 alone, 1 with a line feed, 2 with a
  // time stamp, 3 and more with a time stamp and `lineNo`), opening and
  // creating the file on first use. Returns 0, -1 when it cannot be opened
  // or the entry cannot be written (a full disk).
  int32_t Append(const std::string& path, std::string_view text, int32_t mode, int32_t lineNo);
  // Returns 0, -1 when the file was not open.
  int32_t Close(const std::string& path);
  size_t OpenCount();

 private:
  std::shared_ptr<TTxtRec> Record(const std::string& path);
  void CloseIdle();

  Clock clock_;
  std::mutex lock_;
  std::map<std::string, std::shared_ptr<TTxtRec>> files_;  // guarded by lock_
};

// The text of one append entry: the prefix of its mode (local date and
// time with milliseconds), the text and the line feed.
std::string AppendEntry(std::string_view text, int32_t mode, int32_t lineNo);

}  // namespace vz
