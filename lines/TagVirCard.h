// Virtual lines: lines whose voice goes to and from the PC sound device and
// whose keys the operator types in the status display.
//
// The card and its call objects live as long as the line drive. A virtual
// call runs on its line's run thread; the typed keys are produced by the
// shell's thread and read through the shell hooks.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "lines/TagNvCard.h"

namespace vz {

class TagVirCard final : public TagNvCard {
 public:
  // A negative count gives one line, 0 none.
  TagVirCard(int32_t lines, bool english);
  int32_t LineName(int32_t index, std::string* name) const override;
  std::unique_ptr<TagTelLine> MakeLine(int32_t index, int32_t lineNo) override;
  int32_t initResult = 0;

 private:
  bool english_;
};

class TagVirCall final : public TagNvCall {
 public:
  explicit TagVirCall(int32_t lineNo);
  ~TagVirCall() override;

  void ClearKeys() override;
  int32_t KeysLen() override;
  int32_t Record(const std::string& file, int32_t seconds, bool breakOnKey) override;
  int32_t LinkTo(int32_t line, int32_t mode) override;
  int32_t UnlinkTo(int32_t line, int32_t mode) override;
  int32_t UnlinkAll() override;
  int32_t AttachPeer(TagNvCall* peer) override;
  int32_t DetachPeer() override;
  int32_t StartRtp() override;
  int32_t EndRtp() override;

 private:
  int32_t mediaRunning_ = 0;
};

}  // namespace vz
