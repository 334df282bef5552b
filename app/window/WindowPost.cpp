#include "app/window/WindowPost.h"

#include <QCoreApplication>
#include <QEvent>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define VZ_TSAN_ANNOTATIONS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VZ_TSAN_ANNOTATIONS 1
#endif
#endif

#ifdef VZ_TSAN_ANNOTATIONS
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace vz {

namespace {

// The event's address is the token that carries the ordering from the
// poster to the window thread.
void Released(void* event) {
#ifdef VZ_TSAN_ANNOTATIONS
  __tsan_release(event);
#else
  (void)event;
#endif
}

void Acquired(void* event) {
#ifdef VZ_TSAN_ANNOTATIONS
  __tsan_acquire(event);
#else
  (void)event;
#endif
}

const QEvent::Type kWorkEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class WorkEvent final : public QEvent {
 public:
  explicit WorkEvent(std::function<void()> work) : QEvent(kWorkEvent), work_(std::move(work)) {}
  // Also when the event is dropped undelivered, its work is destroyed on
  // the window thread.
  ~WorkEvent() override { Acquired(this); }
  void Run() { work_(); }

 private:
  std::function<void()> work_;
};

}  // namespace

void TagWindowPost::Post(std::function<void()> work) {
  auto* event = new WorkEvent(std::move(work));
  Released(event);
  QCoreApplication::postEvent(this, event);
}

void TagWindowPost::customEvent(QEvent* event) {
  // Before anything of the event is read, its type included.
  Acquired(event);
  if (event->type() != kWorkEvent) return;
  static_cast<WorkEvent*>(event)->Run();
}

}  // namespace vz
