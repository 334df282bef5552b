// Shared memory built-ins. The first argument names the store (below 0 the
// system store); a bad line gives -2.
#include "services/MsgBuiltins.h"
#include "services/ShareMem.h"

namespace vz {

namespace {

class TagShareMemBuiltin : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;

 protected:
  // Runs op on the store of argument 0; op's result, or -2 for a bad line.
  int32_t OnStore(const std::function<int32_t(TagShareMem&)>& op) {
    int32_t result = 0;
    int32_t rc = WithShareMem(Script(), IntArg(0), [&](TagShareMem& m) { result = op(m); });
    return rc < 0 ? rc : result;
  }
};

// SetShareMem(line, key, value)
class TagSetShareMem final : public TagShareMemBuiltin {
 public:
  using TagShareMemBuiltin::TagShareMemBuiltin;
  int32_t run() override {
    return OnStore([&](TagShareMem& m) { return m.Set(Arg(1), Arg(2)); });
  }
};

// GetShareMem(line, key, variable)
class TagGetShareMem final : public TagShareMemBuiltin {
 public:
  using TagShareMemBuiltin::TagShareMemBuiltin;
  int32_t run() override {
    return OnStore([&](TagShareMem& m) { return m.Get(Arg(1), &Arg(2)); });
  }
};

// ClearShareMem(line)
class TagClearShareMem final : public TagShareMemBuiltin {
 public:
  using TagShareMemBuiltin::TagShareMemBuiltin;
  int32_t run() override {
    return OnStore([](TagShareMem& m) {
      m.Clear();
      return 0;
    });
  }
};

// IncShareMem(line, key, amount, variable)
class TagIncShareMem final : public TagShareMemBuiltin {
 public:
  using TagShareMemBuiltin::TagShareMemBuiltin;
  int32_t run() override {
    return OnStore([&](TagShareMem& m) { return m.Add(Arg(1), Arg(2), false, &Arg(3)); });
  }
};

// DecShareMem(line, key, amount, variable)
class TagDecShareMem final : public TagShareMemBuiltin {
 public:
  using TagShareMemBuiltin::TagShareMemBuiltin;
  int32_t run() override {
    return OnStore([&](TagShareMem& m) { return m.Add(Arg(1), Arg(2), true, &Arg(3)); });
  }
};

// AccShareMem(line, key, old, new)
class TagAccShareMem final : public TagShareMemBuiltin {
 public:
  using TagShareMemBuiltin::TagShareMemBuiltin;
  int32_t run() override {
    return OnStore([&](TagShareMem& m) { return m.Exchange(Arg(1), &Arg(2), Arg(3)); });
  }
};

// FindShareMem(key, value, new)
class TagFindShareMem final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override { return FindAndClaim(Script(), Arg(0), Arg(1), Arg(2)); }
};

const TagBuiltinEntry kShareMemBuiltins[] = {
    {"SetShareMem(", Make<TagSetShareMem>},
    {"GetShareMem(", Make<TagGetShareMem>},
    {"ClearShareMem(", Make<TagClearShareMem>},
    {"IncShareMem(", Make<TagIncShareMem>},
    {"DecShareMem(", Make<TagDecShareMem>},
    {"AccShareMem(", Make<TagAccShareMem>},
    {"FindShareMem(", Make<TagFindShareMem>},
};

}  // namespace

void RegisterShareMemBuiltins() { RegisterBuiltins(kShareMemBuiltins); }

}  // namespace vz
