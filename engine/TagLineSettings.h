// The settings of the line a script runs on: what the line drive gives the
// script when it loads it (line number, call, script file, load record), what
// the runner chooses (run once) and what the line-setting built-ins change
// while it runs (prompt folders, keys, play to file, shared environment).
// A user function carries a copy of its main script's line number and call;
// everything else is read from the main script.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

namespace vz {

class TagNvCall;

// The line settings of the telephony built-ins.
struct TagPlaySettings {
  std::string soundDirs[3];        // each ends in a separator when not empty
  int32_t soundDirIndex = 0;
  std::string voiceExt = ".WAV";
  uint8_t breakOnKey = 1;
  char endKey = '#';               // 0: no end key
  std::string timeoutVoice = "timeout.wav";
};

struct TagLineSettings {
  int32_t lineNo = 0;
  TagNvCall* call = nullptr;
  std::string scriptFile;                        // the file the script was built from
  std::atomic<const void*> loadRecord{nullptr};  // the line drive's record of this line
  bool runOnce = false;                          // leave instead of starting over at the flow's end
  bool shareEnvironment = false;                 // child scripts start with a copy of the variables
  TagPlaySettings play;
  uint8_t starToPoint = 1;
  int32_t keyDisplayMode = 1;
  bool playToFile = false;
};

}  // namespace vz
