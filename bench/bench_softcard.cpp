// Load run of the soft card: N card channels (default 480), each with its
// own line thread running a full call cycle against the far-end simulator,
// for a given time (default 120 s): ring, answer, a 3-second prompt, 4 DTMF
// digits, a 3-second recording, the caller hangs up, again. Reports CPU
// (% of one core), resident memory per line, calls completed and calls
// that did not complete.
//   bench_softcard [CHANNELS] [SECONDS]
// With a third argument "play", each line instead answers once and plays a
// one-minute prompt while its caller listens; the run reports the CPU of the
// process and of the line threads alone (a playing line should cost next to
// nothing beyond the card's own media work).
//   bench_softcard 240 30 play
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "lines/TagShCall.h"
#include "lines/TagShDrive.h"
#include "lines/softcard/SoftCard.h"
#include "media/G711.h"
#include "media/VocFile.h"
#include "platform/Clock.h"
#include "platform/Thread.h"

namespace {

using namespace vz;

long ResidentKiB() {
  std::ifstream in("/proc/self/status");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "VmRSS:") {
      in >> value;
      return value;
    }
    in.ignore(4096, '\n');
  }
  return 0;
}

double CpuSeconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ThreadCpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

void WritePrompt(const std::string& path, int seconds) {
  const int samples = 8000 * seconds;
  std::vector<uint8_t> out = WaveHeader(16, kWaveALaw, samples);
  for (int i = 0; i < samples; ++i) out.push_back(EncodeALaw(static_cast<int16_t>(5000 * std::sin(i * 0.785))));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), static_cast<long>(out.size()));
}

}  // namespace

int main(int argc, char** argv) {
  int channels = argc > 1 ? std::atoi(argv[1]) : 480;
  int seconds = argc > 2 ? std::atoi(argv[2]) : 120;
  bool playOnly = argc > 3 && std::string(argv[3]) == "play";
  std::string dir = "/tmp/vz-bench-softcard-" + std::to_string(::getpid());
  std::system(("mkdir -p " + dir).c_str());
  std::ofstream(dir + "/ShConfig.ini") << "[SoftCard]\n";
  std::ofstream(dir + "/ShIndex.ini") << "0-" << channels - 1 << " = 11\n";
  WritePrompt(dir + "/prompt.wav", playOnly ? 60 : 3);
  long rssBefore = ResidentKiB();

  auto owned = std::make_unique<softcard::SoftCard>(false);
  softcard::SoftCard* card = owned.get();
  TagShDrive drive(std::move(owned), dir + "/");
  if (drive.initResult != 0) return 1;
  std::vector<std::unique_ptr<TagTelLine>> lines;
  for (int ch = 0; ch < channels; ++ch) lines.push_back(drive.MakeLine(ch, ch));

  std::atomic<bool> stop{false};
  std::atomic<long> lineCalls{0}, wrongKeys{0}, started{0};
  std::vector<clockid_t> lineClocks(channels);
  std::vector<std::unique_ptr<TagThread>> threads;
  for (int ch = 0; ch < channels; ++ch) {
    threads.push_back(std::make_unique<TagThread>());
    threads.back()->Start([&, ch] {
      auto& call = static_cast<TagShCall&>(*lines[ch]->call);
      std::string rec = dir + "/rec" + std::to_string(ch) + ".wav";
      pthread_getcpuclockid(pthread_self(), &lineClocks[ch]);
      ++started;
      if (playOnly) {
        call.WaitRing(1);
        call.Play(dir + "/prompt.wav", false, false);
        return;
      }
      while (!stop.load()) {
        call.state.store(kCallIdle);
        call.WaitRing(1);
        if (stop.load()) break;
        call.Play(dir + "/prompt.wav", false, false);
        std::string keys;
        if (call.GetKeys(&keys, 4, 10, 0) != 4 || keys != "1234") wrongKeys += stop.load() ? 0 : 1;
        call.Record(rec, 3, false);
        while (call.IsOnline()) SleepMs(100);
        if (!stop.load()) ++lineCalls;
      }
    });
  }
  // The callers: one session per channel, a new call as soon as one ends.
  std::vector<std::shared_ptr<softcard::FarSession>> sessions(channels);
  long completed = 0, failed = 0;
  softcard::FarCallPlan plan;
  plan.from = "13800000000";
  plan.to = "95588";
  plan.keys = "1234";
  plan.keysAfterMs = 3200;
  plan.hangupAfterMs = playOnly ? -1 : 7500;
  while (started.load() < channels) SleepMs(10);
  if (playOnly) {
    for (int ch = 0; ch < channels; ++ch) {
      sessions[ch] = std::make_shared<softcard::FarSession>();
      card->FarCall(ch, plan, sessions[ch]);
    }
    SleepMs(5000);  // every line answered and playing
  }
  auto lineCpu = [&] {
    double sum = 0;
    for (clockid_t c : lineClocks) sum += ThreadCpuSeconds(c);
    return sum;
  };
  double cpu0 = CpuSeconds(), lineCpu0 = lineCpu();
  uint32_t start = TickMs();
  long rssPeak = 0;
  while (TickMs() - start < static_cast<uint32_t>(seconds) * 1000u) {
    for (int ch = 0; ch < channels && !playOnly; ++ch) {
      auto& s = sessions[ch];
      if (s && !s->Finished()) continue;
      if (s && s->Ok()) ++completed;
      if (s && !s->Ok()) {
        if (++failed <= 5) std::printf("channel %d: call not completed: %s\n", ch, s->Why().c_str());
      }
      s = std::make_shared<softcard::FarSession>();
      if (card->FarCall(ch, plan, s) == -2) s.reset();  // still releasing the last call
    }
    rssPeak = std::max(rssPeak, ResidentKiB());
    SleepMs(100);
  }
  double cpu = CpuSeconds() - cpu0, lineThreadsCpu = lineCpu() - lineCpu0;
  double wall = (TickMs() - start) / 1000.0;
  stop.store(true);
  for (auto& l : lines) l->call->abort.store(true);
  for (auto& t : threads) t->Join();
  long unfinished = 0;
  for (auto& s : sessions) unfinished += s && !s->Finished() ? 1 : 0;
  std::printf("channels %d, %.0f s\n", channels, wall);
  std::printf("CPU %.1f%% of one core, of which the line threads %.2f%%\n", 100.0 * cpu / wall,
              100.0 * lineThreadsCpu / wall);
  std::printf("resident memory %.0f KiB per line (%ld KiB before the card, %ld KiB at peak)\n",
              static_cast<double>(rssPeak - rssBefore) / channels, rssBefore, rssPeak);
  std::printf("calls completed %ld, failed %ld, cut by the end of the run %ld; line side %ld, wrong keys %ld\n",
              completed, failed, unfinished, lineCalls.load(), wrongKeys.load());
  std::system(("rm -rf " + dir).c_str());
  return failed == 0 && wrongKeys.load() == 0 ? 0 : 1;
}
