// The plumbing the message, ACD and inter-line call built-ins share: the line's current
// message and the queue an argument pair names. Built-ins run on their own
// line's thread.
#pragma once
#include <cstdint>

#include "engine/TagBuiltin.h"
#include "services/MsgQueues.h"
#include "services/ServiceBuiltins.h"

namespace vz {

class TagMsgBuiltin : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;

 protected:
  // The calling line's current message.
  TagMsgFields& Current() { return MsgQueuesOf(MainScript()).current; }
  // Field index of the current message; nullptr outside 0..19.
  TagVar* CurrentField(int32_t index) {
    return index >= 0 && index < kMsgFieldCount ? &Current().fields[index] : nullptr;
  }
  // Runs f on the queue named by arguments lineArg and queueArg; 0 when it
  // ran, -1 bad queue, -2 bad line, -3 no script instance.
  int32_t OnQueue(int lineArg, int queueArg, const std::function<void(TagMsgList&)>& f) {
    return WithQueue(Script(), IntArg(lineArg), IntArg(queueArg), f);
  }
};

}  // namespace vz
