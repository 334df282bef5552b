// The debugger's hooks on the line threads. Owned by the main window, which
// outlives the line threads; the debugger pages (TagCtrlPages) come and go
// on the window thread. A line thread only reads the relay's atomics and
// queues work for the window thread: it never waits for the window and
// never touches a page. Statement marks are coalesced, so a line running
// at full speed under auto refresh queues at most one mark at a time.
#pragma once
#include <atomic>
#include <mutex>
#include <map>
#include <set>
#include <vector>

#include "app/TagShellApp.h"
#include "app/window/WindowPost.h"

namespace vz {

class TagCtrlPages;

class TagDebugRelay : public TagDebugHooks {
 public:
  // window: carries the queued work to the window thread.
  explicit TagDebugRelay(TagWindowPost& window) : window_(window) {}

  // Window thread: the page set that receives the work (nullptr: none).
  void SetPages(TagCtrlPages* pages) { pages_ = pages; }
  // Window thread: what the pages tell the line threads.
  void SetDebugging(int line, bool on);
  void SetCurrentLine(int line) { currentLine_.store(line); }
  void SetAutoRefresh(bool on) { autoRefresh_.store(on); }
  bool AutoRefresh() const { return autoRefresh_.load(); }
  // The functions a debugged line is in, innermost first (the call stack).
  std::vector<TagTelBasic*> CallStack(int line);

  // ---- TagDebugHooks (line threads) ----
  bool IsDebugging(int line) override;
  bool FollowsStatements(int line) override { return autoRefresh_.load() && currentLine_.load() == line; }
  void StatementRunning(TagTelBasic& main, const TagOper& op) override;
  void Paused(TagTelBasic& main) override;
  void FunctionChanged(TagTelBasic& main, TagTelBasic* function) override;

 private:
  struct Mark {
    int line = -1;
    TagTelBasic* main = nullptr;
    TagTelBasic* function = nullptr;  // nullptr: the main script
    int position = -1;                // within main or function
  };
  void DeliverMark();

  TagWindowPost& window_;
  TagCtrlPages* pages_ = nullptr;  // window thread only
  std::mutex lock_;
  std::set<int> debugging_;
  // Per debugged line the functions entered, outermost first.
  std::map<int, std::vector<TagTelBasic*>> stacks_;
  Mark mark_;
  bool markQueued_ = false;
  std::atomic<int> currentLine_{-1};
  // How many lines are debugged: lets the hooks of every other call return
  // without taking the lock.
  std::atomic<int> debugged_{0};
  std::atomic<bool> autoRefresh_{false};
};

}  // namespace vz
