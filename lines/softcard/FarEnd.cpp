/*
 * Keeps the log and the verdict of one far-end call behind one mutex, with a condition variable
 * that every change signals. Writers append an event or set a flag and wake all waiters, and each
 * waiter then tests its own condition again.
 */
#include "lines/softcard/FarEnd.h"

#include <chrono>

#include "platform/Clock.h"

namespace vz::softcard {

FarSession::FarSession() : startMs_(TickMs()) {}

// The cast to 32 bits keeps the difference right when a 32-bit millisecond count wraps: started at
// 4294967290 and read at 10, it gives 16.
long FarSession::Elapsed() const { return static_cast<long>(static_cast<uint32_t>(TickMs() - startMs_)); }

void FarSession::Event(const std::string& text) {
  std::lock_guard g(lock_);
  events_.push_back({Elapsed(), text});
  changed_.notify_all();
}

void FarSession::Finish(bool ok, const std::string& why) {
  std::lock_guard g(lock_);
  // The first verdict stands; a later call changes neither ok_ nor why_.
  if (finished_) return;
  finished_ = true;
  ok_ = ok;
  why_ = why;
  changed_.notify_all();
}

bool FarSession::WaitFinished(int timeoutMs) {
  std::unique_lock g(lock_);
  return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return finished_; });
}

bool FarSession::WaitEvent(const std::string& prefix, int timeoutMs) {
  std::unique_lock g(lock_);
  return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
    // The search starts at the first event, so one recorded before the call satisfies the wait at
    // once.
    for (const FarEvent& e : events_) {
      if (e.text.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
  });
}

std::vector<FarEvent> FarSession::EventsSince(size_t from) {
  std::unique_lock g(lock_);
  changed_.wait(g, [&] { return events_.size() > from || finished_ || waitsEnded_; });
  if (from >= events_.size()) return {};
  return std::vector<FarEvent>(events_.begin() + static_cast<long>(from), events_.end());
}

void FarSession::EndWaits() {
  std::lock_guard g(lock_);
  waitsEnded_ = true;
  changed_.notify_all();
}

std::vector<FarEvent> FarSession::Events() {
  std::lock_guard g(lock_);
  return events_;
}

bool FarSession::Finished() {
  std::lock_guard g(lock_);
  return finished_;
}

bool FarSession::Ok() {
  std::lock_guard g(lock_);
  return ok_;
}

std::string FarSession::Why() {
  std::lock_guard g(lock_);
  return why_;
}

}  // namespace vz::softcard
