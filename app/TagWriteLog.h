// The run log writer: one instance per process, owned by the main window
// (created right after the configuration is read, destroyed last). Any
// thread queues entries into a buffer of its own (ThreadLogRec, 40 slots);
// the entries reach the file at once (immediate mode) or when the window's
// timer calls Flush. A thread that fills all its slots flushes by itself.
//
// Hand-over of a slot: only the owning thread fills a free slot, outside the
// lock, and publishes it by storing used = 1 with release order; the flusher
// (any thread, under the lock) reads a slot only after an acquire load sees
// used == 1, writes it out and frees it by storing 0 with release order,
// which the owner's acquire load must see before it refills the slot. So one
// slot is never touched by both sides at once.
//
// The writer is a TagLogSink: attach it to the always-installed log router
// (app/LogRouter.h), which drops run-log entries while no writer is attached
// and writes RawLog.txt without one.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/RawLog.h"
#include "engine/Host.h"

namespace vz {

struct LogEntry {
  std::atomic<uint8_t> used{0};  // 1: holds an entry not yet written
  char head[kLogHeadBytes];      // time stamp and thread id, NUL-terminated
  char text[128];                // up to 127 bytes of the message, NUL-terminated
};

inline constexpr int kLogSlots = 40;

struct ThreadLogRec {
  LogEntry slots[kLogSlots];
};

class TagWriteLog final : public TagLogSink {
 public:
  // maxSize: bytes at which the file rotates (0: never). fixedName: one file
  // of exactly fileName, rotated at start to "<fileName>.bak" and overwritten
  // in place from its start later; otherwise each file gets the local time
  // of its opening inserted before the extension.
  TagWriteLog(std::string fileName, uint32_t maxSize, bool immediate, bool fixedName);
  ~TagWriteLog() override;
  TagWriteLog(const TagWriteLog&) = delete;
  TagWriteLog& operator=(const TagWriteLog&) = delete;

  // Queues one entry for the calling thread (text cut to 127 bytes).
  void Write(std::string_view text) override;
  // Appends one line to RawLog.txt in the working directory.
  void WriteRaw(std::string_view text) override;

  // Writes every queued entry; returns how many, or -1 without an open file
  // (the entries then stay queued).
  int Flush();
  // Closes the stream and opens the file for the current settings, rotating
  // by size; returns whether a file is open.
  bool OpenFile();
  void CloseFile();

  bool IsOpen() const;
  // The file now open (the window's "show run log" command opens it).
  std::string CurrentFile() const;
  const std::string& BaseName() const { return baseName_; }
  const std::string& Extension() const { return extension_; }

 private:
  using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

  void SplitName(const std::string& fileName);
  std::string StampedName() const;
  bool OpenFileLocked();
  int FlushLocked();
  int WriteSlots(ThreadLogRec& rec);
  ThreadLogRec& OwnRec();
  // Says on standard error when the file stops taking entries (a full or
  // read-only disk) and when it takes them again: the run log cannot.
  void NoteWriteResult(bool failed);

  mutable std::mutex lock_;  // guards stream_, currentFile_, recs_ and every flush
  FilePtr stream_{nullptr, &std::fclose};
  std::map<int32_t, std::unique_ptr<ThreadLogRec>> recs_;
  const uint32_t maxSize_;
  const bool immediate_;
  const bool fixedName_;
  std::string baseName_;
  std::string extension_;
  std::string currentFile_;
  bool writeFailing_ = false;  // guarded by lock_
};

}  // namespace vz
