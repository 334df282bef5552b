// Throughput of one message queue: each benchmark thread sends a message
// with a text value and two fields into the same queue and takes one out,
// as lines that exchange work through a system queue do. Figures are
// messages per second (one push and one pop each), for 1, 8 and 64 threads.
#include <benchmark/benchmark.h>

#include "lines/TagRunCfg.h"
#include "services/MsgQueues.h"

namespace {

vz::TagMsgList& SharedQueue() {
  static vz::TagMsgList queue;
  return queue;
}

void BM_OneQueue(benchmark::State& state) {
  // 64 senders may get ahead of the takers: no limit (set once, before any thread pushes).
  static const bool unlimited = [] {
    vz::RunCfg().maxMsgNum = 0;
    return true;
  }();
  benchmark::DoNotOptimize(unlimited);
  vz::TagMsgFields msg, got;
  msg.value.SetText("incoming call");
  msg.fields[0].SetInt(static_cast<int32_t>(state.thread_index()));
  msg.fields[1].SetText("queue 1");
  msg.SetCount(2);
  vz::TagMsgList& q = SharedQueue();
  int64_t taken = 0;
  for (auto _ : state) {
    q.Push(msg);
    taken += q.Take(vz::AnyMsg(), &got) ? 1 : 0;
  }
  benchmark::DoNotOptimize(taken);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OneQueue)->Threads(1)->Threads(8)->Threads(64)->UseRealTime();

}  // namespace
