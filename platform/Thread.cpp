/*
 * Runs a std::function on a pthread by handing it over as a heap object, which the new thread
 * deletes when the function ends.
 */
#include "platform/Thread.h"

#include <memory>

namespace vz {

namespace {
void* Trampoline(void* arg) {
  std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(arg));
  (*f)();
  return nullptr;
}
}  // namespace

TagThread::~TagThread() { Join(); }

bool TagThread::Start(std::function<void()> f, size_t stackBytes) {
  if (joinable_) return false;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  // pthread_create passes a single pointer, so the function moves to the heap; if the start fails,
  // fn still owns it and frees it.
  auto fn = std::make_unique<std::function<void()>>(std::move(f));
  bool ok = pthread_attr_setstacksize(&attr, stackBytes) == 0 &&
            pthread_create(&thread_, &attr, Trampoline, fn.get()) == 0;
  pthread_attr_destroy(&attr);
  if (!ok) return false;
  fn.release();  // the thread owns it now
  joinable_ = true;
  return true;
}

void TagThread::Join() {
  if (!joinable_) return;
  pthread_join(thread_, nullptr);
  joinable_ = false;
}

}  // namespace vz
