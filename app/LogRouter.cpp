#include "app/LogRouter.h"

#include <mutex>
#include <shared_mutex>

#include "app/RawLog.h"

namespace vz {

namespace {

class TagLogRouter final : public TagLogSink {
 public:
  void Write(std::string_view text) override {
    std::shared_lock guard(lock_);
    if (log_) log_->Write(text);
  }
  void WriteRaw(std::string_view text) override {
    std::shared_lock guard(lock_);
    if (log_) {
      log_->WriteRaw(text);
    } else {
      AppendRawLog(text);
    }
  }
  void Attach(TagLogSink* log) {
    std::unique_lock guard(lock_);
    log_ = log;
  }

 private:
  // Readers are the logging threads; the writer side is attach/detach only.
  std::shared_mutex lock_;
  TagLogSink* log_ = nullptr;
};

TagLogRouter& Router() {
  // Never destroyed: threads may log during static destruction.
  static TagLogRouter* router = new TagLogRouter;
  return *router;
}

}  // namespace

void InstallLogRouter() { SetLogSink(&Router()); }

void AttachRunLog(TagLogSink* log) { Router().Attach(log); }

}  // namespace vz
