// Lines change their call state on their own threads at once: the gauge of
// lines by type and state and the call counters must lose or double nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/TagNvCall.h"
#include "platform/Metrics.h"

namespace vz {
namespace {

// The fax type: no other test of this program tracks a fax line.
constexpr int kType = kLineFax;

// Reads one series from the rendered metrics text. The space after the name stops a longer name
// from matching, and a series that is not there reads as 0.
double Value(const std::string& series) {
  std::string text = RenderMetrics();
  size_t at = text.find(series + " ");
  return at == std::string::npos ? 0 : std::stod(text.substr(at + series.size() + 1));
}

TEST(CallStateConcurrency, EveryCallOfEveryLineIsCountedOnce) {
  constexpr int kLines = 8, kCalls = 2000;
  const std::string type = "type=\"FAX\"";
  // The counters belong to the whole process and may not start at 0, so the test compares
  // differences. The gauge of lines is compared directly.
  const double answeredBefore = Value("vuzir_calls_answered_total{" + type + "}");
  const double completedBefore = Value("vuzir_calls_completed_total{" + type + "}");
  const double offeredBefore = Value("vuzir_calls_offered_total{" + type + "}");

  std::vector<std::unique_ptr<TagNvCall>> calls;
  for (int i = 0; i < kLines; ++i) {
    calls.push_back(std::make_unique<TagNvCall>());
    // Tracking alone enters a line in the gauge as idle, before its state is ever stored.
    calls.back()->state.Track(kType);
  }
  EXPECT_EQ(Value("vuzir_lines{" + type + ",state=\"idle\"}"), kLines);
  std::vector<std::thread> threads;
  for (auto& call : calls) {
    threads.emplace_back([&state = call->state] {
      for (int n = 0; n < kCalls; ++n) {
        state.store(kCallRinging);
        state.store(kCallConnected);
        state.store(kCallReleased);
        // compare_exchange_strong takes the expected value by reference, so it needs a variable.
        // Only this thread changes the state, so the exchange succeeds and tests that way of
        // changing it beside store().
        int32_t released = kCallReleased;
        state.compare_exchange_strong(released, kCallReleaseHandled);
        state.store(kCallIdle);
      }
    });
  }
  // The metrics are read only after the join, when each line is idle again; earlier, a line could
  // be caught in the middle of a call.
  for (auto& t : threads) t.join();

  // 8 lines of 2000 calls make 16000, with one offer, one answer and one completion for each call.
  EXPECT_EQ(Value("vuzir_calls_offered_total{" + type + "}") - offeredBefore, kLines * kCalls);
  EXPECT_EQ(Value("vuzir_calls_answered_total{" + type + "}") - answeredBefore, kLines * kCalls);
  EXPECT_EQ(Value("vuzir_calls_completed_total{" + type + "}") - completedBefore, kLines * kCalls);
  EXPECT_EQ(Value("vuzir_lines{" + type + ",state=\"idle\"}"), kLines);
  // A lost or doubled step would stay visible here: a line not taken out of "ringing", say, would
  // leave that gauge above 0.
  for (const char* state : {"connected", "ringing", "released", "release_handled"}) {
    EXPECT_EQ(Value("vuzir_lines{" + type + ",state=\"" + state + "\"}"), 0) << state;
  }
  // Untracking takes the idle lines out of the gauge again, so it ends at 0.
  for (auto& call : calls) call->state.Untrack();
  EXPECT_EQ(Value("vuzir_lines{" + type + ",state=\"idle\"}"), 0);
}

// The line has a type but Track() was never called, so going through connected and released must
// leave the answered counter as it was.
TEST(CallStateConcurrency, AnUntrackedCallCountsNothing) {
  const double before = Value("vuzir_calls_answered_total{type=\"A_IN\"}");
  TagNvCall call;
  call.lineType = kLineAnalogStation;
  call.state.store(kCallConnected);
  call.state.store(kCallReleased);
  EXPECT_EQ(Value("vuzir_calls_answered_total{type=\"A_IN\"}"), before);
}

}  // namespace
}  // namespace vz
