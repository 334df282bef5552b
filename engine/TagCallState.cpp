/*
 * Keeps one gauge cell per pair of line type and call state, with call counters per type, in step
 * with the tracked lines. Track adds a line to the cell of its present state, Changed moves it
 * from the old state's cell to the new one's and counts calls on the way, and Untrack takes it out
 * again. The metrics are one object shared by the whole process.
 */
#include "engine/TagCallState.h"

#include <string>

#include "engine/TagNvCall.h"
#include "platform/Metrics.h"
#include "platform/WakeEvent.h"

namespace vz {

namespace {

constexpr size_t kTypes = kLineTypeSlots;
constexpr size_t kStates = 9;

// The slot numbers index kNames, so the two must change together; a state without a case of its
// own falls into slot 8.
size_t StateSlot(int32_t state) {
  switch (state) {
    case kCallIdle: return 0;
    case kCallDialling: return 1;
    case kCallConnected: return 2;
    case kCallReleased: return 3;
    case kCallRingbackOnly: return 4;
    case kCallRinging: return 5;
    case kCallDialFailed: return 6;
    case kCallReleaseHandled: return 7;
    default: return 8;
  }
}

const char* StateName(size_t slot) {
  static const char* const kNames[kStates] = {"idle",        "dialling", "connected",       "released", "ringback_only",
                                              "ringing",     "dial_failed", "release_handled", "other"};
  return kNames[slot];
}

struct TagCallMetrics {
  TagIndexedMetrics<kTypes * kStates> lines{
      MetricKind::kGauge, "vuzir_lines", "Lines by line type and call state", [](size_t i) {
        // Undoes type * kStates + state: a connected line of type 2 sits at 2 * 9 + 2 = 20, and
        // both 20 / 9 and 20 % 9 give 2 back.
        return LineTypeLabel(i / kStates) + "," + MetricLabel("state", StateName(i % kStates));
      }};
  TagIndexedMetrics<kTypes> offered{MetricKind::kCounter, "vuzir_calls_offered_total",
                                    "Calls that reached a line: it rang, or was connected without ringing or dialling",
                                    LineTypeLabel};
  TagIndexedMetrics<kTypes> answered{MetricKind::kCounter, "vuzir_calls_answered_total",
                                     "Calls that became connected", LineTypeLabel};
  TagIndexedMetrics<kTypes> completed{MetricKind::kCounter, "vuzir_calls_completed_total",
                                      "Connected calls that ended", LineTypeLabel};
};

TagCallMetrics& CallMetrics() {
  static TagCallMetrics* metrics = new TagCallMetrics;  // never destroyed, as the registry
  return *metrics;
}

// The families are listed from program start, before the first call.
[[maybe_unused]] TagCallMetrics& g_declared = CallMetrics();

}  // namespace

size_t LineTypeSlot(int lineType) {
  // Types 0 to 8 keep their number; -1, 9 and anything above share slot 9.
  return lineType >= 0 && lineType < static_cast<int>(kTypes) - 1 ? static_cast<size_t>(lineType) : kTypes - 1;
}

std::string LineTypeLabel(size_t slot) {
  std::string code = LineTypeCode(static_cast<int>(slot));
  while (!code.empty() && code.back() == ' ') code.pop_back();
  return MetricLabel("type", code);
}

void TagCallState::Track(int lineType) {
  size_t type = LineTypeSlot(lineType);
  trackedType_.store(static_cast<int>(type));
  CallMetrics().lines[type * kStates + StateSlot(load())].Add(1);
}

void TagCallState::Untrack() {
  // The exchange turns a second Untrack into a no-op and stops Changed from counting.
  int type = trackedType_.exchange(-1);
  if (type >= 0) CallMetrics().lines[static_cast<size_t>(type) * kStates + StateSlot(load())].Add(-1);
}

void TagCallState::Changed(int32_t from, int32_t to) {
  // Untracked lines wake their waiter too, so this comes before the tracking test.
  if (wake_ && from != to) wake_->Signal();
  int tracked = trackedType_.load(std::memory_order_relaxed);
  if (tracked < 0 || from == to) return;
  auto type = static_cast<size_t>(tracked);
  TagCallMetrics& m = CallMetrics();
  m.lines[type * kStates + StateSlot(from)].Add(-1);
  m.lines[type * kStates + StateSlot(to)].Add(1);
  // An incoming call counts once: idle, ringing, connected adds to offered at ringing and not
  // again at connected. A dialled call that connects is answered but not offered.
  if (to == kCallRinging || (to == kCallConnected && from != kCallRinging && from != kCallDialling)) {
    m.offered[type].Add();
  }
  if (to == kCallConnected) m.answered[type].Add();
  if (from == kCallConnected) m.completed[type].Add();
}

}  // namespace vz
