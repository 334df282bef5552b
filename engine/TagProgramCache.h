// The programs of the script files the lines run, so that the lines that
// run one file share one compiled program instead of each holding a copy.
//
// A program is kept for a file and a line type (some built-ins compile to
// another statement on a virtual line) while any instance runs it and the
// script texts it was compiled from are current (TagMemNvs's generation:
// the line drive clears the texts when it loads or reloads all lines). A
// script with compile errors, or one whose program depends on its line,
// is not kept: each line compiles its own, and reports its own errors.
//
// Any load thread may ask. A second line asking for a file that is being
// compiled waits for that compile instead of compiling it again.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace vz {

struct TagProgram;

class TagProgramCache {
 public:
  static TagProgramCache& Shared();

  struct Compiled {
    std::shared_ptr<TagProgram> program;
    bool shareable = false;  // another line of the type may run it
  };
  // The kept program of the file for the line type, else what compile()
  // gives, kept when it is shareable.
  std::shared_ptr<TagProgram> Get(const std::string& file, int32_t lineType, const std::function<Compiled()>& compile);

 private:
  struct Entry {
    std::mutex compiling;  // held while the file compiles; guards the fields below
    std::weak_ptr<TagProgram> program;
    uint64_t generation = 0;
    bool unshareable = false;  // in this generation, each line compiles its own
  };
  std::mutex lock_;  // guards entries_
  std::map<std::pair<std::string, int32_t>, std::shared_ptr<Entry>> entries_;
};

}  // namespace vz
