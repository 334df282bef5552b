// Inter-line messages and the queues that hold them.
//
// TagMsgFields is one message; TagMsgList is one queue, which owns copies of
// its messages and guards every operation with its own lock, so any line's
// thread may work on any queue. No operation holds two queue locks at once.
//
// Queue banks: every script instance owns 64 queues, a reply queue for
// inter-line calls and its current message (TagMsgQueues, in its
// kSlotMessages service slot); the process owns 64 system queues and the 64
// inter-line server queues, alive for the whole process. The current message
// is touched only by its own line's thread.
#pragma once
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "engine/ScriptServices.h"
#include "engine/TagTelBasic.h"
#include "engine/TagVar.h"
#include "platform/Metrics.h"

namespace vz {

inline constexpr int32_t kMsgFieldCount = 20;
inline constexpr int32_t kQueueCount = 64;

struct TagMsgFields {
  int32_t count = 0;     // fields in use, 0..20
  int32_t fromLine = 0;  // the sending script's line
  TagVar value;
  TagVar fields[kMsgFieldCount];

  TagMsgFields() = default;
  TagMsgFields(const TagMsgFields& o) { CopyFrom(o); }
  TagMsgFields& operator=(const TagMsgFields& o) {
    if (this != &o) CopyFrom(o);
    return *this;
  }
  // Texts are copied, dictionaries shared by handle (TagVar assignment).
  void CopyFrom(const TagMsgFields& o);
  void SetCount(int32_t n) { count = n < 0 ? 0 : n > kMsgFieldCount ? kMsgFieldCount : n; }
  // The value for a negative index, else the field (index below 20).
  const TagVar& Item(int32_t index) const { return index < 0 ? value : fields[index]; }
  TagVar& Item(int32_t index) { return index < 0 ? value : fields[index]; }
  // Whether field index is in use (0 <= index < count).
  bool HasField(int32_t index) const { return index >= 0 && index < count; }
};

// One column of a queue's sort order: a field index (-1 the value) and a direction.
struct TagOrderCol {
  int32_t index = -1;
  bool descending = false;
};

// Orders two messages column by column; messages equal in every column
// compare as equivalent, so a stable sort keeps their arrival order.
struct CompareByMsgFields {
  const std::vector<TagOrderCol>& order;
  bool operator()(const TagMsgFields& a, const TagMsgFields& b) const;
};

using TagMsgTest = std::function<bool(const TagMsgFields&)>;

// Tests used by the built-ins.
TagMsgTest AnyMsg();
TagMsgTest ValueEquals(const TagVar& v);
// Matches messages whose field index (0..19, in use) equals v.
TagMsgTest FieldEquals(int32_t index, const TagVar& v);
TagMsgTest FromLine(int32_t line);
// The lookup modes of ReadMsg( and WriteMsg(: -1 the first message, -2 the
// first whose value equals match, 0..19 the first whose field equals it,
// anything else none.
TagMsgTest ModeTest(int32_t mode, const TagVar& match);

class TagMsgList {
 public:
  // Appends a copy (then sorts when a sort order is set). Returns the number
  // of messages before the push plus 1, or 0 when the queue is full.
  int32_t Push(const TagMsgFields& m);
  // Copies the first message matching test into out and erases it.
  bool Take(const TagMsgTest& test, TagMsgFields* out);
  // Copies the first message matching test into out and keeps it.
  bool Read(const TagMsgTest& test, TagMsgFields* out);
  // Sets the value (setIndex < 0) or a field in use of the first message
  // matching test, then re-sorts; false when no message matched.
  bool Write(const TagMsgTest& test, int32_t setIndex, const TagVar& v);
  // Returns the number erased.
  int32_t EraseIf(const TagMsgTest& test);
  int32_t CountIf(const TagMsgTest& test);
  int32_t Size();
  // Visits every message in queue order under the lock.
  void ForEach(const std::function<void(const TagMsgFields&)>& f);
  // Adds, changes (order >= 0; descending when not 0) or removes (order < 0)
  // one column. The queue is sorted again only by later pushes and writes.
  void SetOrder(int32_t index, int32_t order);
  // Counts this queue's pushes and its depth under a bank name ("system",
  // "server") in the metrics. Without it a queue counts as a line's own
  // ("line"), pushes only: line queues come and go with their scripts.
  void CountIn(std::string_view bank);

 private:
  void SortLocked();
  void Pushed();
  void Removed(size_t n);

  TagMetric* passed_ = nullptr;
  TagMetric* depth_ = nullptr;

  std::mutex lock_;
  std::list<TagMsgFields> msgs_;
  std::vector<TagOrderCol> order_;
};

// The most messages a queue accepts beyond: MAX_MSG_NUM (0: no limit).
int32_t MaxMsgNum();

// A script instance's message state.
class TagMsgQueues final : public TagScriptService {
 public:
  TagMsgList queues[kQueueCount];
  TagMsgList reply;       // inter-line call replies to this line
  TagMsgFields current;   // this line's thread only
};

// The process-wide banks (queue numbers 0..63 checked by the caller).
TagMsgList& SystemQueue(int32_t queue);
TagMsgList& ServerQueue(int32_t queue);

inline TagMsgQueues& MsgQueuesOf(TagTelBasic& main) { return ScriptService<TagMsgQueues>(main, kSlotMessages); }

// Runs f on the main script of `line` as seen from `self` (its own script
// needs no registry). Returns 0 when f ran, -2 when line is at or above the
// number of lines (or negative), -3 when the line has no script instance.
int32_t WithLineScript(TagTelBasic& self, int32_t line, const std::function<void(TagTelBasic&)>& f);

// Runs f on queue `queue` of `line` (negative: the system queues). Returns
// 0 when f ran, -1 for a queue outside 0..63, -2 / -3 as WithLineScript.
int32_t WithQueue(TagTelBasic& self, int32_t line, int32_t queue, const std::function<void(TagMsgList&)>& f);

}  // namespace vz
