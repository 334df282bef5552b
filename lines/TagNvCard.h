// Cards (the producers of lines) and the configured line records.
//
// Ownership: the line drive owns the cards and the TagTelLine records; a
// line owns its call object and its current script instance. The table of
// lines is built before any line thread starts and only read afterwards.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/TagNvCall.h"
#include "engine/TagTelBasic.h"
#include "platform/Thread.h"

namespace vz {

class TagNvCard;

struct TagTelLine {
  int32_t lineNo = 0;
  std::string name;           // display name from the card
  std::string scriptFile;     // the script last assigned to the line
  std::atomic<uint8_t> loaded{1};
  TagNvCard* card = nullptr;
  std::unique_ptr<TagNvCall> call;
  // The script instance; replaced by the load and run threads, read by the
  // shell's timer and the debugger under scriptLock.
  std::unique_ptr<TagTelBasic> script;
  std::mutex scriptLock;
  TagThread loadThread;
  TagThread runThread;
  std::atomic<bool> runActive{false};  // the run thread has not finished

  // The instance for the line's own threads (the only ones that replace it).
  TagTelBasic* Script() {
    std::lock_guard g(scriptLock);
    return script.get();
  }
  // Other threads work on the instance only inside f, which runs under the
  // lock so the instance cannot be replaced meanwhile; false when there is none.
  template <class F>
  bool WithScript(F f) {
    std::lock_guard g(scriptLock);
    if (!script) return false;
    f(*script);
    return true;
  }
};

class TagNvCard {
 public:
  explicit TagNvCard(int32_t lines) : lineCount_(lines) {}
  virtual ~TagNvCard() = default;
  // The display name of a card-relative line; -1 (empty name) out of range.
  virtual int32_t LineName(int32_t index, std::string* name) const = 0;
  // A new line with its call object; nullptr out of range.
  virtual std::unique_ptr<TagTelLine> MakeLine(int32_t index, int32_t lineNo) = 0;
  int32_t LineCount() const { return lineCount_; }
  // Destroys a line's call object, then the line with its script instance.
  static void FreeLine(std::unique_ptr<TagTelLine> line);

 protected:
  int32_t lineCount_;
};

// SIP lines are not provided by this system: a card with no lines.
class TagSipNoneDrive final : public TagNvCard {
 public:
  TagSipNoneDrive() : TagNvCard(0) {}
  int32_t LineName(int32_t, std::string* name) const override;
  std::unique_ptr<TagTelLine> MakeLine(int32_t, int32_t) override { return nullptr; }
};

}  // namespace vz
