// Waits for a condition with a generous upper bound, polling: what tests
// that watch another thread or process use instead of sleeping.
#pragma once
#include "platform/Clock.h"

namespace vz::test {

template <class F>
inline bool Eventually(F f, int seconds = 30) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (f()) return true;
    SleepMs(50);
  }
  return f();
}

}  // namespace vz::test
