// The print output of one script instance: where Print( writes.
//
// Owned by the main script; used only by the line's run thread.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/LocalPath.h"

namespace vz {

class TStdOut {
 public:
  enum Mode { kClosed = 0, kFile = 1, kStdout = 2 };
  ~TStdOut() { Close(); }

  // An empty name selects standard output (returns 2); otherwise the file
  // is created or truncated: 0 when it opened, -1 when not.
  int Open(const std::string& name);
  // Standard output: "<line> : <text>\n"; a file: the text as given.
  // -1 (and a trace line) when nothing is open.
  int Print(int line, std::string_view text);
  void Close();
  bool IsReady() const { return mode_ == kStdout || file_; }
  Mode mode() const { return mode_; }

 private:
  Mode mode_ = kClosed;
  std::FILE* file_ = nullptr;
};

}  // namespace vz
