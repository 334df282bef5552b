// What conference and link mixing costs on the soft card, per mixed
// channel: a 30-member conference and 60 linked pairs (two-member card
// conferences, as LinkTo makes them), each channel with a call up whose
// caller says a tone.
//
// 1. The mixer alone: the work of one 20 ms frame for those 150 channels,
//    timed over many frames.
// 2. The whole card: process CPU with the 150 calls up and unlinked, then
//    with the same calls linked; the difference is the mixing.
//   bench_conference [SECONDS per phase, default 20]
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "lines/softcard/ConferenceMixer.h"
#include "lines/softcard/SoftCard.h"
#include "media/G711.h"
#include "media/VocFile.h"
#include "platform/Clock.h"

namespace {

using namespace vz;
using softcard::kFrameSamples;

constexpr int kConferenceMembers = 30, kPairs = 60;
constexpr int kChannels = kConferenceMembers + 2 * kPairs;

// Puts the channels into one 30-member conference and 60 pairs.
template <class Create, class Add>
void Link(Create create, Add add) {
  int big = create();
  for (int ch = 0; ch < kConferenceMembers; ++ch) add(big, ch);
  for (int p = 0; p < kPairs; ++p) {
    int conf = create();
    add(conf, kConferenceMembers + 2 * p);
    add(conf, kConferenceMembers + 2 * p + 1);
  }
}

double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

double ThreadCpuNs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e9 + t.tv_nsec;
}

// Nanoseconds of mixing work per channel and frame, the mixer alone.
double MixerNsPerChannelFrame() {
  softcard::ConferenceMixer mixer;
  mixer.Resize(kChannels);
  Link([&] { return mixer.Create(); }, [&](int conf, int ch) { mixer.Add(conf, ch, 0, 0); });
  std::vector<uint8_t> speech(kFrameSamples), out(kFrameSamples);
  for (int i = 0; i < kFrameSamples; ++i) speech[i] = EncodeALaw(static_cast<int16_t>(4000 * std::sin(i * 0.39)));
  constexpr int kFrames = 5000;
  // CPU time of this thread: other work on the machine does not count.
  double start = ThreadCpuNs();
  for (int f = 0; f < kFrames; ++f) {
    mixer.BeginFrame();
    for (int ch = 0; ch < kChannels; ++ch) {
      mixer.Mix(ch, speech.data(), out.data());
      mixer.Mix(ch, speech.data(), out.data());  // the caller's side and the recording's
      mixer.Capture(ch, speech.data(), speech.data());
    }
  }
  return (ThreadCpuNs() - start) / kFrames / kChannels;
}

void WriteTone(const std::string& path, double seconds) {
  auto n = static_cast<uint32_t>(8000 * seconds);
  std::vector<uint8_t> out = WaveHeader(16, kWaveALaw, n);
  for (uint32_t i = 0; i < n; ++i) out.push_back(EncodeALaw(static_cast<int16_t>(4000 * std::sin(i * 0.39))));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), static_cast<long>(out.size()));
}

// Process CPU in % of one core over `seconds`.
double CpuPercentOver(int seconds) {
  double cpu0 = CpuSeconds();
  uint32_t start = TickMs();
  SleepMs(seconds * 1000);
  return 100.0 * (CpuSeconds() - cpu0) / ((TickMs() - start) / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
  double ns = MixerNsPerChannelFrame();
  std::printf("mixer alone: %.0f ns per channel and 20 ms frame (%.4f%% of one core per channel)\n", ns,
              100.0 * ns / 20e6);

  std::string dir = "/tmp/vz-bench-conference-" + std::to_string(::getpid());
  std::system(("mkdir -p " + dir).c_str());
  std::ofstream(dir + "/ShConfig.ini") << "[SoftCard]\n";
  std::ofstream(dir + "/ShIndex.ini") << "0-" << kChannels - 1 << " = 11\n";
  WriteTone(dir + "/say.wav", 3 * seconds + 10);
  softcard::SoftCard card(false);
  if (card.StartCti(dir + "/ShConfig.ini", dir + "/ShIndex.ini") != 0) return 1;
  softcard::FarCallPlan plan;
  plan.play = dir + "/say.wav";
  plan.hangupAfterMs = -1;
  std::vector<std::shared_ptr<softcard::FarSession>> callers;
  for (int ch = 0; ch < kChannels; ++ch) {
    callers.push_back(std::make_shared<softcard::FarSession>());
    if (card.FarCall(ch, plan, callers.back()) != 0 || card.AnswerCall(ch, 1) != 0) return 1;
  }
  SleepMs(500);
  double unlinked = CpuPercentOver(seconds);
  Link([&] { return card.CreateConference(); }, [&](int conf, int ch) { card.AddToConference(conf, ch, 0, 0); });
  double linked = CpuPercentOver(seconds);
  std::printf("soft card, %d calls up: %.2f%% of one core unlinked, %.2f%% linked (30-member conference + %d pairs)\n",
              kChannels, unlinked, linked, kPairs);
  std::printf("mixing on the card: %.4f%% of one core per mixed channel\n", (linked - unlinked) / kChannels);
  card.CloseCti();
  std::system(("rm -rf " + dir).c_str());
  return 0;
}
