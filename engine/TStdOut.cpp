/*
 * Sends printed text to standard output or to one file, flushing after every Print so that nothing
 * already printed waits in a buffer.
 */
#include "engine/TStdOut.h"

#include "engine/Host.h"

namespace vz {

int TStdOut::Open(const std::string& name) {
  Close();
  if (name.empty()) {
    mode_ = kStdout;
    return 2;
  }
  file_ = std::fopen(LocalPath(name).c_str(), "wb");
  // Set even when the open failed; Print and IsReady then go by file_.
  mode_ = kFile;
  return file_ ? 0 : -1;
}

int TStdOut::Print(int line, std::string_view text) {
  if (mode_ == kStdout) {
    std::printf("%d : %.*s\n", line, static_cast<int>(text.size()), text.data());
    std::fflush(stdout);
    return 0;
  }
  if (file_) {
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
    return 0;
  }
  WriteTraceLog("TStdOut::Print() Err: not open.");
  return -1;
}

void TStdOut::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  mode_ = kClosed;
}

}  // namespace vz
