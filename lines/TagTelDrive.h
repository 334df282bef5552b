// The line drive: the cards, the table of lines, and the threads that build
// and run one script instance per line.
//
// Created and destroyed by the shell's thread; the main run thread and the
// reload thread load lines; one load thread per line and load; one run
// thread per line. The line table is built before any thread starts. Flags
// between threads are atomics; a script instance is destroyed only after
// its run thread has been joined.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lines/TagNvCard.h"
#include "lines/TagRunCfg.h"
#include "platform/Thread.h"
#include "platform/WakeEvent.h"

namespace vz {

// Line counts by group: virtual (type 0), external (1 and 4), internal (2)
// and IP (5 and above).
struct TagLineGroups {
  int32_t virtualLines = 0, external = 0, internal = 0, ip = 0;
  int32_t Sum() const { return virtualLines + external + internal + ip; }
};

class TagTelDrive {
 public:
  // Builds the cards and the line table from the configuration; initResult
  // tells whether it is ready (0) or the configuration could not be read (-100).
  TagTelDrive(const std::string& cfgFile, TagRunCfg* cfg);
  ~TagTelDrive();
  TagTelDrive(const TagTelDrive&) = delete;
  TagTelDrive& operator=(const TagTelDrive&) = delete;

  // The drive of this process while it exists (nullptr otherwise).
  static TagTelDrive* Instance();

  std::atomic<int32_t> initResult{-1};

  // kind: 1 card line, 0 SIP line, 2 virtual line, 255 no such line.
  TagNvCall* GetCall(int32_t line, int* kind);
  int32_t LineCount() const { return lineCount_; }
  TagTelLine* Line(int32_t line);

  // The initial load and the full reload: 0, 255 no lines, 254 cannot open the file.
  int32_t LoadAllLines(const std::string& cfgFile);
  // Assigns a script to a line and starts its load thread; -1 out of range.
  int32_t LoadLine(int32_t line, const std::string& script);
  // The reload command (runs on a thread of its own).
  void Reload();
  // Stops and destroys every line's script instance.
  void CloseAllTelLine();

  // ---- counters for the shell and the system information ----
  bool TalkInfo(int32_t line, int32_t* talkSeconds, int64_t* connectTime);
  int32_t Blocked(int32_t line);
  int32_t ConnectedCounts(TagLineGroups* groups);
  int32_t CallingCounts(int32_t* external, int32_t* ip);
  int32_t ReloadWaitingCount();
  int32_t LineCounts(TagLineGroups* groups);
  int32_t LoadedLinesCount() const { return loadedLines_.load(); }
  // Whether every load thread started since the last full load has ended.
  bool AllLinesLoaded() const { return loadedLines_.load() >= linesToLoad_.load(); }
  // Sleeps until AllLinesLoaded() or `closing` holds; whoever makes
  // `closing` true calls WakeLoadWaiters().
  void WaitAllLinesLoaded(const std::function<bool()>& closing);
  void WakeLoadWaiters() { lineLoaded_.Signal(); }

 private:
  void MakeCardDrive();
  void WriteLinesList() const;
  void LineLoadThread(TagTelLine* line);
  void LineRunThread(TagTelLine* line);
  void BuildScript(TagTelLine* line);
  void DestroyScript(TagTelLine* line);

  TagRunCfg* cfg_;
  std::string cfgFile_;
  std::unique_ptr<TagNvCard> phyCard_, sipCard_, virCard_;
  std::vector<std::unique_ptr<TagTelLine>> lines_;
  int32_t lineCount_ = 0;
  std::atomic<bool> runGate_{false};
  std::atomic<bool> closing_{false};
  std::atomic<int32_t> loadedLines_{0};
  std::atomic<int32_t> linesToLoad_{0};
  TagWakeEvent runEnded_;  // signalled whenever a line's run thread ends
  TagWakeEvent lineLoaded_;  // signalled whenever a line's load thread ends
  TagThread reloadThread_;
};

// Waits for CPU headroom: see lines/CpuLoad.h.
}  // namespace vz
