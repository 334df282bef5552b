// The process-wide ACD list: named groups of queued messages, from which a
// line picks the group that waited longest and that no other line claimed.
//
// TagAcdList owns its groups (ascending name order) under one lock; each
// group's queue has its own lock, always taken after the list's, never the
// other way round. Every operation holds the list's lock for its whole
// duration. Any line's thread may call it; results are copied into the
// calling line's current message.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "services/MsgQueues.h"

namespace vz {

struct TagAcdGroupNode {
  TagMsgList queue;           // arrival order, subject to MAX_MSG_NUM
  uint32_t lastActivity = 0;  // tick count (ms) of creation, sends, reads and takes
  int32_t ownerLine = -1;     // the line that last read or took from the group
};

class TagAcdList {
 public:
  static TagAcdList& Instance();

  // Pushes a copy of msg into the group (created when missing; otherwise its
  // last activity is refreshed). Returns the group's message count after.
  int32_t Send(const std::string& group, const TagMsgFields& msg);
  // The group's message count, 0 when there is no such group.
  int32_t Num(const std::string& group);
  // Picks the unclaimed (or own) group that waited longest, claims it for
  // line and copies its first message into out. Returns that message's field
  // count, 0 when no group was picked or it was empty.
  int32_t Read(int32_t line, TagMsgFields* out);
  // Takes the first message whose field index equals value from the first
  // group (name order) holding one; the group is claimed for line and
  // deleted when left empty. Returns the field count taken, 0 when none.
  int32_t Recv(int32_t line, int32_t index, const TagVar& value, TagMsgFields* out);
  // Removes the matching messages of the first group holding any; 1 when
  // something was removed, else 0.
  int32_t Clear(int32_t index, const TagVar& value);
  // WriteMsg( on each group in name order until one succeeds; 1 or 0.
  int32_t Write(int32_t mode, const TagVar& match, int32_t setIndex, const TagVar& v);
  // Removes every group (tests and shut-down).
  void Reset();

 private:
  using Groups = std::map<std::string, std::unique_ptr<TagAcdGroupNode>>;
  // The group Read( would pick for line at tick now, or end().
  Groups::iterator Pick(int32_t line, uint32_t now);

  std::mutex lock_;
  Groups groups_;
};

}  // namespace vz
