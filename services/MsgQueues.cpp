/*
 * Implements the messages that script lines exchange and the locked queues that hold them. A push
 * copies the message in, sorts the list when an order is set, and updates the metrics, all under
 * that queue's own lock; lookups then hand the first message in queue order that passes a test to
 * the caller as a copy. WithQueue turns a line and queue number into a list: a negative line means
 * the system bank, and any other goes through WithLineScript to the queues that line's main script
 * owns.
 */
#include "services/MsgQueues.h"

#include <algorithm>

#include "engine/TagCalculate.h"
#include "engine/TagLineScripts.h"
#include "lines/TagRunCfg.h"
#include "platform/Metrics.h"

namespace vz {

void TagMsgFields::CopyFrom(const TagMsgFields& o) {
  count = o.count;
  fromLine = o.fromLine;
  value.Assign(o.value);
  // All 20 fields are copied, not just those in use, because sorting reads a column's field
  // without looking at count.
  for (int i = 0; i < kMsgFieldCount; ++i) fields[i].Assign(o.fields[i]);
}

bool CompareByMsgFields::operator()(const TagMsgFields& a, const TagMsgFields& b) const {
  for (const TagOrderCol& col : order) {
    const TagVar& x = a.Item(col.index);
    const TagVar& y = b.Item(col.index);
    // Only the first differing column decides. With field 2 ascending and then the value
    // descending, messages (2, 5) and (2, 9) tie on the field, so the one with value 9 goes first.
    if (VarEqual(x, y)) continue;
    return col.descending ? VarGreater(x, y) : VarGreater(y, x);
  }
  return false;
}

TagMsgTest AnyMsg() {
  return [](const TagMsgFields&) { return true; };
}

// The tests hold the match variable by reference: they are used at once, on
// the thread that owns it.
TagMsgTest ValueEquals(const TagVar& v) {
  return [&v](const TagMsgFields& m) { return VarEqual(m.value, v); };
}

TagMsgTest FieldEquals(int32_t index, const TagVar& v) {
  return [index, &v](const TagMsgFields& m) { return m.HasField(index) && VarEqual(m.fields[index], v); };
}

TagMsgTest FromLine(int32_t line) {
  return [line](const TagMsgFields& m) { return m.fromLine == line; };
}

TagMsgTest ModeTest(int32_t mode, const TagVar& match) {
  if (mode == -1) return AnyMsg();
  if (mode == -2) return ValueEquals(match);
  if (mode >= 0 && mode < kMsgFieldCount) return FieldEquals(mode, match);
  // An unknown mode still needs a callable test, since calling an empty std::function throws.
  return [](const TagMsgFields&) { return false; };
}

int32_t MaxMsgNum() { return RunCfg().maxMsgNum; }

int32_t TagMsgList::Push(const TagMsgFields& m) {
  const int32_t limit = MaxMsgNum();
  std::lock_guard g(lock_);
  // With a limit of 100, a push that finds 100 messages returns 101 and the next returns 0. The
  // result is a count, not the message's place after sorting.
  const auto before = static_cast<int32_t>(msgs_.size());
  // A queue accepts while it holds at most the limit, so it can reach limit + 1.
  if (limit > 0 && before > limit) return 0;
  msgs_.emplace_back(m);
  SortLocked();
  Pushed();
  return before + 1;
}

// The copy and the erase share one lock hold, so two lines can't take the same message.
bool TagMsgList::Take(const TagMsgTest& test, TagMsgFields* out) {
  std::lock_guard g(lock_);
  auto it = std::find_if(msgs_.begin(), msgs_.end(), test);
  if (it == msgs_.end()) return false;
  *out = *it;
  msgs_.erase(it);
  Removed(1);
  return true;
}

bool TagMsgList::Read(const TagMsgTest& test, TagMsgFields* out) {
  std::lock_guard g(lock_);
  auto it = std::find_if(msgs_.begin(), msgs_.end(), test);
  if (it == msgs_.end()) return false;
  *out = *it;
  return true;
}

bool TagMsgList::Write(const TagMsgTest& test, int32_t setIndex, const TagVar& v) {
  std::lock_guard g(lock_);
  auto it = std::find_if(msgs_.begin(), msgs_.end(), test);
  if (it == msgs_.end()) return false;
  if (setIndex < 0) {
    it->value.Assign(v);
  } else if (it->HasField(setIndex)) {
    it->fields[setIndex].Assign(v);
  }
  // The changed item may be a sort column, so the message may have to move.
  SortLocked();
  return true;
}

int32_t TagMsgList::EraseIf(const TagMsgTest& test) {
  std::lock_guard g(lock_);
  size_t erased = msgs_.remove_if(test);
  Removed(erased);
  return static_cast<int32_t>(erased);
}

int32_t TagMsgList::CountIf(const TagMsgTest& test) {
  std::lock_guard g(lock_);
  return static_cast<int32_t>(std::count_if(msgs_.begin(), msgs_.end(), test));
}

int32_t TagMsgList::Size() {
  std::lock_guard g(lock_);
  return static_cast<int32_t>(msgs_.size());
}

// f must not call back into this queue: the mutex isn't recursive.
void TagMsgList::ForEach(const std::function<void(const TagMsgFields&)>& f) {
  std::lock_guard g(lock_);
  for (const TagMsgFields& m : msgs_) f(m);
}

// Columns rank in the order they were added. Changing a direction keeps a column's rank, while
// removing and adding it again puts it last.
void TagMsgList::SetOrder(int32_t index, int32_t order) {
  std::lock_guard g(lock_);
  auto it = std::find_if(order_.begin(), order_.end(), [index](const TagOrderCol& c) { return c.index == index; });
  if (order < 0) {
    if (it != order_.end()) order_.erase(it);
  } else if (it != order_.end()) {
    it->descending = order != 0;
  } else {
    order_.push_back({index, order != 0});
  }
}

void TagMsgList::SortLocked() {
  // std::list::sort is stable: equal messages keep their arrival order.
  if (!order_.empty()) msgs_.sort(CompareByMsgFields{order_});
}

namespace {

const char kPassedName[] = "vuzir_messages_passed_total";
const char kPassedHelp[] = "Messages put into message queues, by bank (system, server, line)";

struct TagQueueBank {
  explicit TagQueueBank(std::string_view name) {
    for (TagMsgList& q : queues) q.CountIn(name);
  }
  TagMsgList queues[kQueueCount];
};

// A line's own queues: counted from program start, so the family is listed
// before the first message.
TagMetric& g_linePassed = Metric(MetricKind::kCounter, kPassedName, kPassedHelp, MetricLabel("bank", "line"));

}  // namespace

// Sets the pointers without the lock, so it has to run before other threads can reach the queue.
void TagMsgList::CountIn(std::string_view bank) {
  std::string label = MetricLabel("bank", bank);
  passed_ = &Metric(MetricKind::kCounter, kPassedName, kPassedHelp, label);
  depth_ = &Metric(MetricKind::kGauge, "vuzir_queue_depth", "Messages waiting in the shared queues, by bank", label);
}

// Called with the queue's lock held.
void TagMsgList::Pushed() {
  (passed_ ? *passed_ : g_linePassed).Add();
  // The 64 queues of a bank share one label, so each adds its change instead of setting a total.
  if (depth_) depth_->Add(1);
}

void TagMsgList::Removed(size_t n) {
  // The cast comes before the minus because negating the unsigned n would wrap.
  if (depth_ && n > 0) depth_->Add(-static_cast<int64_t>(n));
}

TagMsgList& SystemQueue(int32_t queue) {
  // Built once, on the first call, even when several threads arrive together.
  static TagQueueBank bank("system");
  return bank.queues[queue];
}

TagMsgList& ServerQueue(int32_t queue) {
  static TagQueueBank bank("server");
  return bank.queues[queue];
}

int32_t WithLineScript(TagTelBasic& self, int32_t line, const std::function<void(TagTelBasic&)>& f) {
  if (line < 0 || line >= LinesCount()) return -2;
  if (TagLineScripts::Registry().With(line, [&](TagTelBasic& s) { f(*s.MainScript()); })) return 0;
  // A script runs on its own line even where no line drive registered it
  // (the single-line runner).
  TagTelBasic& own = *self.MainScript();
  if (line != own.settings.lineNo) return -3;
  f(own);
  return 0;
}

int32_t WithQueue(TagTelBasic& self, int32_t line, int32_t queue, const std::function<void(TagMsgList&)>& f) {
  // The queue number is checked first, so a bad queue on a bad line gives -1, not -2.
  if (queue < 0 || queue >= kQueueCount) return -1;
  if (line < 0) {
    f(SystemQueue(queue));
    return 0;
  }
  return WithLineScript(self, line, [&](TagTelBasic& s) { f(MsgQueuesOf(s).queues[queue]); });
}

}  // namespace vz
