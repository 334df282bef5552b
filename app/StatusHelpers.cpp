#include "app/StatusHelpers.h"

#include <algorithm>
#include <optional>
#include <string>

#include "app/Closing.h"

namespace vz {

std::atomic<TagMonitor*> pMonitor{nullptr};

namespace {

// At most this many stars stand for hidden keys.
constexpr size_t kMaxStars = 20;
constexpr std::string_view kStars = "********************";
static_assert(kStars.size() == kMaxStars);

// The table to write to, nullptr when there is none or shut-down began.
TagMonitor* ActiveMonitor() {
  if (isCloseing.load()) return nullptr;
  return pMonitor.load(std::memory_order_acquire);
}

// Runs show(table) for a line number that is not negative; the helpers'
// common return code.
template <typename Show>
int WithMonitor(int line, Show show) {
  if (line < 0) return -1;
  if (TagMonitor* monitor = ActiveMonitor()) show(*monitor);
  return 0;
}

// The part of a statement's source shown as run information, or nothing
// for display mode 0.
std::optional<std::string_view> RunInfoOf(std::string_view source, int dispMode) {
  if (dispMode == 1) return source;
  if (dispMode != 2) return std::nullopt;
  const size_t comment = source.find("//");
  if (comment == std::string_view::npos) return std::string_view();
  return source.substr(comment + 2);
}

}  // namespace

int SetLineStatus(int line, std::string_view text) {
  return WithMonitor(line, [&](TagMonitor& monitor) {
    const std::string shown = monitor.Settings().english
                                  ? TranslateStatus(text, monitor.Settings().dispTalkTime)
                                  : std::string(text);
    monitor.SetText(line, kColStatus, shown);
    if (const TagStatusWord* word = FindStatusWord(shown)) {
      monitor.SetStatusCode(line, word->code);
      monitor.SetStatusColors(line, word->font, word->background);
    }
  });
}

int SetLineScript(int line, std::string_view text) {
  return WithMonitor(line, [&](TagMonitor& monitor) {
    monitor.SetText(line, kColScript, text);
  });
}

int SetLineInfo(int line, int index, std::string_view text) {
  return WithMonitor(line, [&](TagMonitor& monitor) {
    // SetText ignores a column outside 0..7.
    monitor.SetText(line, index + kColFirstUser, text);
  });
}

int SetLineUserColors(int line, int font, int background) {
  return WithMonitor(line, [&](TagMonitor& monitor) {
    monitor.SetUserColors(line, font, background);
  });
}

int ShowLineKeys(int line, std::string_view keys) {
  return WithMonitor(line, [&](TagMonitor& monitor) {
    const int mode = monitor.GetKeyDisplayMode(line);
    if (mode == 0) return;
    const std::string_view shown =
        mode == 2 ? kStars.substr(0, std::min(keys.size(), kMaxStars)) : keys;
    monitor.SetText(line, kColKeys, shown);
  });
}

void ShowRunLine(int line, std::string_view source, int position) {
  WithMonitor(line, [&](TagMonitor& monitor) {
    if (auto shown = RunInfoOf(source, monitor.Settings().dispMode)) {
      monitor.SetText(line, kColRunInfo, *shown);
    }
    if (TagRunLineListener* debugger = monitor.RunLineListener()) {
      debugger->StatementRunning(line, position);
    }
  });
}

}  // namespace vz
