// The CPU a fax costs the soft card: two fax terminals exchange a fax
// frame by frame through A-law coding, as a fax resource channel and the
// far end's machine do on the media clock, without waiting for real time.
// Reports the CPU per second of fax sound for the pair, and how many fax
// terminals one core could keep at real time (counter terminals_per_core).
//   bench_fax [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <string>

#include "lines/FaxTestKit.h"
#include "lines/softcard/FaxTerminal.h"
#include "support/TempDir.h"

namespace {

using vz::softcard::FaxTerminal;

// One fax from call to disconnect; the frames it took (20 ms each), 0 when it failed.
long OneFax(const std::string& in, const std::string& out) {
  FaxTerminal sender, receiver;
  if (!sender.StartSend(in, true, "BENCH SENDER").empty()) return 0;
  if (!receiver.StartReceive(out, false, "BENCH RECEIVER").empty()) return 0;
  uint8_t forward[160], back[160];
  long frames = 0;
  for (; frames < 30000 && (sender.Current() != FaxTerminal::kEnded || receiver.Current() != FaxTerminal::kEnded);
       ++frames) {
    sender.Speak(forward);
    receiver.Speak(back);
    receiver.Hear(forward);
    sender.Hear(back);
  }
  return sender.Succeeded() && receiver.Succeeded() ? frames : 0;
}

void BM_FaxPages(benchmark::State& state) {
  vz::test::TempDir dir;
  std::vector<vz::test::FaxPageSpec> pages(static_cast<size_t>(state.range(0)), vz::test::FaxPageSpec{1728, 1100});
  if (!vz::test::WriteFaxTiff(dir / "in.tif", pages)) {
    state.SkipWithError("cannot write the fax image");
    return;
  }
  long frames = 0;
  for (auto _ : state) {
    long n = OneFax(dir / "in.tif", dir / "out.tif");
    if (n == 0) {
      state.SkipWithError("the fax failed");
      return;
    }
    frames += n;
  }
  double soundSeconds = frames * 0.020;
  state.counters["sound_s"] = benchmark::Counter(soundSeconds);
  // CPU seconds per second of sound for two terminals; its inverse, doubled,
  // is how many terminals one core keeps at real time.
  state.counters["terminals_per_core"] =
      benchmark::Counter(2 * soundSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FaxPages)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
