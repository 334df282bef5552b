// What the script engine needs from the program around it: the run log,
// the line status display, message boxes, the debugger and the request to
// quit. The engine depends on nothing above it, so the shell installs its
// implementations here at start-up; until then logs are dropped and
// messages go to standard error.
//
// Every function here may be called from any thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace vz {

class TagOper;
class TagTelBasic;

// The run log level (IS_WRITE_LOG): 0 plain entries only, 1 also traces,
// 2 also RawLog.txt, 3 also a copy of every run-log entry in RawLog.txt.
int LogLevel();
void SetLogLevel(int level);

// Receives the entries that pass the level checks.
class TagLogSink {
 public:
  virtual ~TagLogSink() = default;
  // Queues one run-log entry.
  virtual void Write(std::string_view text) = 0;
  // Appends one line to RawLog.txt.
  virtual void WriteRaw(std::string_view text) = 0;
};
// Installs the sink (nullptr removes it). The caller keeps it alive until removed.
void SetLogSink(TagLogSink* sink);

// Run-log entry; at level 3 and above also copied to RawLog.txt.
void WriteLog(std::string_view text);
// As WriteLog when the level is not 0.
void WriteTraceLog(std::string_view text);
// A RawLog.txt line when the level is 2 or more.
void WriteRawLog(std::string_view text);

// printf-style formatting into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The shell's side of the line display, dialogs and debugger.
class TagShell {
 public:
  explicit TagShell(bool showsRunLines = false) : showsRunLines_(showsRunLines) {}
  virtual ~TagShell() = default;
  virtual void SetLineStatus(int line, std::string_view text);
  virtual void SetLineScript(int line, std::string_view text);
  // A text of one of the three user columns (index 0..2) of a line's row.
  virtual void SetLineInfo(int line, int index, std::string_view text);
  virtual void SetLineUserColors(int line, int font, int background);
  // Keys received on a line, shown as the script's key display mode says.
  virtual void ShowLineKeys(int line, std::string_view keys);
  // The keys typed for a virtual line in the status display.
  virtual std::string PeekKeys(int line);
  // Takes (removes and returns) up to n typed keys; n < 0 takes all.
  virtual std::string TakeKeys(int line, int n);
  // Replaces the typed keys of a line.
  virtual void SetKeys(int line, std::string_view keys);
  // Called before each statement a line runs, when ShowsRunLines().
  virtual void ShowRunLine(int line, const TagOper& op);
  // False when ShowRunLine does nothing: the run loop then skips the call,
  // which would otherwise cost every statement of every line (and keeps
  // every statement from its short ways). A run reads it when it starts.
  bool ShowsRunLines() const { return showsRunLines_.load(std::memory_order_relaxed); }
  // A message box that never blocks the calling thread.
  virtual void ShowMessage(std::string_view caption, std::string_view text);
  // Opens a document for the user (the shell's "open" verb).
  virtual void OpenDocument(std::string_view path);
  // Asks the whole application to quit (the script built-in Exit).
  virtual void RequestQuit();
  // A line stopped at a breakpoint or an assertion; the debugger shows it.
  virtual void OnPaused(TagTelBasic& script);
  // Whether the debugger shows this line (an assertion then stops in it).
  virtual bool IsDebugging(int line);
  // The current function of a line changed (for the call stack view).
  virtual void OnFunctionChanged(TagTelBasic& main, TagTelBasic* function);

 protected:
  void SetShowsRunLines(bool on) { showsRunLines_.store(on, std::memory_order_relaxed); }

 private:
  std::atomic<bool> showsRunLines_;
};
TagShell& Shell();
// Installs the shell (nullptr restores the default). Kept alive by the caller.
void SetShell(TagShell* shell);

// How many lines a debugger follows. User calls tell the shell of the
// function they enter and leave (OnFunctionChanged) only while it is not 0:
// the two virtual calls would otherwise cost every call of every line.
namespace host_detail {
inline std::atomic<int32_t> gFunctionWatchers{0};
}  // namespace host_detail
inline void SetFunctionWatchers(int32_t lines) {
  host_detail::gFunctionWatchers.store(lines, std::memory_order_relaxed);
}
inline bool FunctionsWatched() { return host_detail::gFunctionWatchers.load(std::memory_order_relaxed) != 0; }

}  // namespace vz
