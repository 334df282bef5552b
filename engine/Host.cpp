/*
 * Keeps the log level, sink and shell in atomics, so threads can read them without a lock while
 * another replaces them. Log entries pass a level check and then go to the current sink. Shell
 * calls go through one pointer that falls back to a built-in default object.
 */
#include "engine/Host.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace vz {

namespace {

std::atomic<int> g_logLevel{0};
std::atomic<TagLogSink*> g_sink{nullptr};
TagShell g_defaultShell;
// Never null, so Shell() dereferences it without a test.
std::atomic<TagShell*> g_shell{&g_defaultShell};

}  // namespace

int LogLevel() { return g_logLevel.load(std::memory_order_relaxed); }
void SetLogLevel(int level) { g_logLevel.store(level, std::memory_order_relaxed); }
void SetLogSink(TagLogSink* sink) { g_sink.store(sink); }

void WriteLog(std::string_view text) {
  // Loaded once, so a sink removed after the test cannot turn the calls below into null calls.
  TagLogSink* sink = g_sink.load(std::memory_order_acquire);
  if (!sink) return;
  sink->Write(text);
  if (LogLevel() > 2) sink->WriteRaw(text);
}

void WriteTraceLog(std::string_view text) {
  if (LogLevel() != 0) WriteLog(text);
}

void WriteRawLog(std::string_view text) {
  TagLogSink* sink = g_sink.load(std::memory_order_acquire);
  if (sink && LogLevel() >= 2) sink->WriteRaw(text);
}

std::string Format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // The measuring pass uses up ap, so the writing pass needs its own copy.
  va_list again;
  va_copy(again, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  // A formatting error (negative n) gives an empty string.
  std::string out(n > 0 ? n : 0, '\0');
  // For "abc", n is 3 and the size passed is 4: the terminator lands on the string's own.
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, again);
  va_end(again);
  return out;
}

void TagShell::SetLineStatus(int, std::string_view) {}
void TagShell::SetLineScript(int, std::string_view) {}
void TagShell::SetLineInfo(int, int, std::string_view) {}
void TagShell::SetLineUserColors(int, int, int) {}
void TagShell::ShowLineKeys(int, std::string_view) {}
std::string TagShell::PeekKeys(int) { return std::string(); }
std::string TagShell::TakeKeys(int, int) { return std::string(); }
void TagShell::SetKeys(int, std::string_view) {}
void TagShell::ShowRunLine(int, const TagOper&) {}
void TagShell::ShowMessage(std::string_view caption, std::string_view text) {
  // The views need not end in a null, so the precision bounds each one.
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(), static_cast<int>(text.size()),
               text.data());
}
void TagShell::OpenDocument(std::string_view) {}
void TagShell::RequestQuit() {}
void TagShell::OnPaused(TagTelBasic&) {}
bool TagShell::IsDebugging(int) { return false; }
void TagShell::OnFunctionChanged(TagTelBasic&, TagTelBasic*) {}

TagShell& Shell() { return *g_shell.load(std::memory_order_acquire); }
void SetShell(TagShell* shell) { g_shell.store(shell ? shell : &g_defaultShell, std::memory_order_release); }

}  // namespace vz
