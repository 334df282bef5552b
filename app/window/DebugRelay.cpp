#include "app/window/DebugRelay.h"

#include <algorithm>

#include "app/Closing.h"
#include "app/window/Debugger.h"

namespace vz {

namespace {

// The function of main whose operation op is, nullptr for the main script's
// own (and for a child script's operation, which no tree shows: *found false).
TagTelBasic* OwnerOf(TagTelBasic& main, const TagOper& op, bool* found) {
  auto owns = [&](const TagTelBasic& s) {
    const auto& ops = s.Operations();
    return op.position >= 0 && op.position < static_cast<int>(ops.size()) && ops[op.position].get() == &op;
  };
  *found = true;
  if (owns(main)) return nullptr;
  for (const auto& f : main.Functions()) {
    if (owns(*f)) return f.get();
  }
  *found = false;
  return nullptr;
}

}  // namespace

void TagDebugRelay::SetDebugging(int line, bool on) {
  std::lock_guard g(lock_);
  if (on) {
    debugging_.insert(line);
  } else {
    debugging_.erase(line);
    stacks_.erase(line);
  }
  debugged_.store(static_cast<int>(debugging_.size()));
  SetFunctionWatchers(static_cast<int32_t>(debugging_.size()));
}

bool TagDebugRelay::IsDebugging(int line) {
  if (debugged_.load() == 0) return false;
  std::lock_guard g(lock_);
  return debugging_.count(line) != 0;
}

void TagDebugRelay::StatementRunning(TagTelBasic& main, const TagOper& op) {
  if (!FollowsStatements(main.settings.lineNo)) return;
  bool found = false;
  TagTelBasic* function = OwnerOf(main, op, &found);
  if (!found) return;
  std::lock_guard g(lock_);
  mark_ = Mark{main.settings.lineNo, &main, function, op.position};
  if (markQueued_) return;
  markQueued_ = true;
  window_.Post([this] { DeliverMark(); });
}

void TagDebugRelay::DeliverMark() {
  Mark m;
  {
    std::lock_guard g(lock_);
    m = mark_;
    markQueued_ = false;
  }
  if (pages_ && !isCloseing.load()) pages_->MarkStatement(m.line, m.main, m.function, m.position);
}

void TagDebugRelay::Paused(TagTelBasic& main) {
  if (!IsDebugging(main.settings.lineNo)) return;
  int line = main.settings.lineNo;
  TagTelBasic* script = &main;
  window_.Post([this, line, script] {
    if (pages_ && !isCloseing.load()) pages_->LinePaused(line, script);
  });
}

// Every call and return of a debugged line's functions arrives here: a
// function already on the stack is a return to it, any other is a call.
void TagDebugRelay::FunctionChanged(TagTelBasic& main, TagTelBasic* function) {
  if (debugged_.load() == 0) return;
  std::lock_guard g(lock_);
  if (!debugging_.count(main.settings.lineNo)) return;
  auto& stack = stacks_[main.settings.lineNo];
  if (!function) {
    stack.clear();
    return;
  }
  auto at = std::find(stack.begin(), stack.end(), function);
  if (at != stack.end()) {
    stack.erase(at + 1, stack.end());
  } else {
    stack.push_back(function);
  }
}

std::vector<TagTelBasic*> TagDebugRelay::CallStack(int line) {
  std::lock_guard g(lock_);
  auto it = stacks_.find(line);
  if (it == stacks_.end()) return {};
  return std::vector<TagTelBasic*>(it->second.rbegin(), it->second.rend());
}

}  // namespace vz
