#include "engine/builtins/PendingBuiltins.h"

#include "engine/Host.h"
#include "engine/TagBuiltin.h"

namespace vz {

namespace pending {

// A built-in whose subsystem is not part of this build yet: it compiles with
// its arguments, and running it returns -1 with one run-log line naming it.
class TagNotYetBuilt : public TagBuiltin {
 public:
  TagNotYetBuilt(const TagArgs& a, const char* name) : TagBuiltin(a), name_(name) {}
  int32_t run() override {
    WriteLog(Format("%s() is not available in this build", name_));
    return -1;
  }

 private:
  const char* name_;
};

// The built-ins still waiting for their subsystems.
#define VZ_PENDING_BUILTINS(X) \
  X(Txt2FaxFile)

#define VZ_DECLARE(Name)                                               \
  class Tag##Name final : public TagNotYetBuilt {                      \
   public:                                                             \
    explicit Tag##Name(const TagArgs& a) : TagNotYetBuilt(a, #Name) {} \
  };
VZ_PENDING_BUILTINS(VZ_DECLARE)
#undef VZ_DECLARE

#define VZ_ENTRY(Name) {#Name "(", Make<Tag##Name>},
const TagBuiltinEntry kPendingBuiltins[] = {VZ_PENDING_BUILTINS(VZ_ENTRY)};
#undef VZ_ENTRY

}  // namespace pending

void RegisterPendingBuiltins() { RegisterBuiltins(pending::kPendingBuiltins); }

}  // namespace vz
