// The script instance running on each line, for the services through
// which lines reach each other (message queues, shared memory, inter-line
// calls).
//
// The line drive attaches a line's script instance after building it and
// detaches it before destroying it. Another line's thread works on a script
// only inside With(), under a shared lock, so the instance cannot be
// destroyed meanwhile; detaching waits for such work to finish.
#pragma once
#include <functional>
#include <shared_mutex>
#include <unordered_map>

namespace vz {

class TagTelBasic;

class TagLineScripts {
 public:
  static TagLineScripts& Registry();

  void Attach(int line, TagTelBasic* script);
  void Detach(int line);
  // Runs f on the line's script instance; false when the line has none.
  bool With(int line, const std::function<void(TagTelBasic&)>& f);

 private:
  std::shared_mutex lock_;
  std::unordered_map<int, TagTelBasic*> scripts_;
};

}  // namespace vz
