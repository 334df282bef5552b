#include "platform/ShortLock.h"

#include <sched.h>

namespace vz {

namespace {

// Tells the processor that this is a spin: it lets the holder's hyperthread run.
inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

void TagShortLock::LockContended() {
  // Spins of this length outlast a section that is running; past them the
  // holder is most likely off its processor.
  constexpr int kSpins = 128;
  for (;;) {
    for (int i = 0; i < kSpins; ++i) {
      if (!taken_.load(std::memory_order_relaxed) && try_lock()) return;
      SpinPause();
    }
    sched_yield();
  }
}

}  // namespace vz
