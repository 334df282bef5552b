// Work handed from any thread (a line thread, the shell) to the window
// thread. Qt's event queue carries it under Qt's own futex-based lock,
// which ThreadSanitizer cannot see; the poster therefore marks the event
// it filled in as released, and the window thread acquires it before
// reading it: whatever the poster wrote before posting happens before the
// work runs, as the queue guarantees. Builds without ThreadSanitizer
// compile the marks away.
#pragma once
#include <QObject>
#include <functional>

namespace vz {

class TagWindowPost final : public QObject {
 public:
  // Lives on the thread that makes it: the window thread.
  TagWindowPost() = default;

  // Any thread: queues `work` to run on the window thread and returns at
  // once. Work still queued when this object goes is dropped.
  void Post(std::function<void()> work);

 protected:
  void customEvent(QEvent* event) override;
};

}  // namespace vz
