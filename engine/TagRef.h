// How operations reach variables, so that one compiled program can serve
// many script instances at once.
//
// An operation names a variable by its byte offset from the frame base of
// the instance that runs it (TagRef). Every flow of an instance (its main
// script and its user functions) addresses one frame: the slots the program
// gives them, plus whatever Eval and RunLine add at run time (addressed by
// their offset from the same base). A script that is being compiled has no
// frame yet: its base is null and its references are the variables'
// addresses, until freezing its program turns them into slot offsets.
//
// Which instance runs is thread state (tExec): the run loops set it when a
// flow starts or resumes, the compiler while it compiles a statement, and
// built-ins read it for their arguments and their script.
#pragma once
#include <cstdint>
#include <functional>

namespace vz {

class TagVar;
class TagTelBasic;

class TagRef {
 public:
  // No variable (an absent operand, target or key).
  constexpr TagRef() = default;
  // The variable at v, for the frame based at base; none for nullptr.
  static TagRef Between(const TagVar* base, const TagVar* v) {
    TagRef r;
    if (v) r.off_ = static_cast<intptr_t>(reinterpret_cast<uintptr_t>(v) - reinterpret_cast<uintptr_t>(base));
    return r;
  }
  // A slot of a frame (an array of variables).
  static TagRef Slot(int32_t slot);
  // The variable at v for the frame of the flow that runs or is compiled on
  // this thread (tExec).
  static TagRef To(const TagVar* v);

  explicit operator bool() const { return off_ != kNone; }
  bool operator==(const TagRef&) const = default;
  // The variable in the frame based at base. Integer arithmetic: the base of
  // a frame-less script is null, and its offsets are whole addresses.
  TagVar& In(const TagVar* base) const {
    return *reinterpret_cast<TagVar*>(reinterpret_cast<uintptr_t>(base) + static_cast<uintptr_t>(off_));
  }
  // The variable in the frame of the flow that runs on this thread.
  TagVar& Here() const;
  // In(base), or nullptr for no variable.
  TagVar* Find(const TagVar* base) const { return *this ? &In(base) : nullptr; }

 private:
  static constexpr intptr_t kNone = INTPTR_MIN;
  intptr_t off_ = kNone;
};

// The instance that runs (or is compiled) on this thread: the base of its
// frame and the flow whose operations run.
struct TagExec {
  TagVar* base = nullptr;
  TagTelBasic* flow = nullptr;
};
extern thread_local constinit TagExec tExec;

inline TagRef TagRef::To(const TagVar* v) { return Between(tExec.base, v); }
inline TagVar& TagRef::Here() const { return In(tExec.base); }

// Makes a flow the one that runs on this thread until the scope ends.
class TagExecScope {
 public:
  explicit TagExecScope(TagExec exec) : saved_(tExec) { tExec = exec; }
  ~TagExecScope() { tExec = saved_; }
  TagExecScope(const TagExecScope&) = delete;
  TagExecScope& operator=(const TagExecScope&) = delete;

 private:
  TagExec saved_;
};

// Called for each reference an operation holds (the freezing of a program
// rewrites them).
using TagRefVisitor = std::function<void(TagRef&)>;

}  // namespace vz
