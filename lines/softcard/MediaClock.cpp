/*
 * Start launches one thread whose Run loop calls the handlers and sleeps to the next due time,
 * until Stop clears running_ and joins it.
 */
#include "lines/softcard/MediaClock.h"

#include <time.h>

namespace vz::softcard {

namespace {

constexpr long kFrameNs = 20'000'000;
constexpr long kStallNs = 200'000'000;

long long Ns(const timespec& t) { return t.tv_sec * 1'000'000'000LL + t.tv_nsec; }

}  // namespace

bool MediaClock::Start() {
  // A repeated Start finds the flag set and launches no second thread.
  if (running_.exchange(true)) return true;
  if (!thread_.Start([this] { Run(); })) {
    running_.store(false);
    return false;
  }
  return true;
}

void MediaClock::Stop() {
  running_.store(false);
  thread_.Join();
}

void MediaClock::Run() {
  timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  while (running_.load()) {
    for (Handler& h : handlers_) h();
    frames_.fetch_add(1);
    long long due = Ns(next) + kFrameNs;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // With due at 500 ms, waking at 750 skips the missed frames; at 650 the sleep returns at once.
    if (Ns(now) - due > kStallNs) due = Ns(now);
    next.tv_sec = due / 1'000'000'000LL;
    next.tv_nsec = due % 1'000'000'000LL;
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
}

}  // namespace vz::softcard
