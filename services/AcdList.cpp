/*
 * Messages wait in named groups: Send adds them, Read and Recv hand them to lines, Clear and Write
 * work on them in place. Read and Recv stamp the group with the line and the time; Pick uses both
 * stamps to choose a group for Read. The other searches go in name order and ignore the owner. A
 * claim lasts until another line's Recv takes it over or the group is erased.
 */
#include "services/AcdList.h"

#include "platform/Clock.h"

namespace vz {

namespace {

// Tick counts wrap after 49.7 days: compare by signed difference.
bool Earlier(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

}  // namespace

TagAcdList& TagAcdList::Instance() {
  static TagAcdList list;
  return list;
}

int32_t TagAcdList::Send(const std::string& group, const TagMsgFields& msg) {
  std::lock_guard g(lock_);
  auto& node = groups_[group];
  if (!node) node = std::make_unique<TagAcdGroupNode>();
  // A send moves the group back in Pick's order: with stamps 100 and 200, a send to the first at
  // 300 makes the second the next choice.
  node->lastActivity = TickMs();
  node->queue.Push(msg);
  return node->queue.Size();
}

int32_t TagAcdList::Num(const std::string& group) {
  std::lock_guard g(lock_);
  auto it = groups_.find(group);
  return it == groups_.end() ? 0 : it->second->queue.Size();
}

// Takes no lock itself: the caller must hold lock_ while it uses the returned iterator.
TagAcdList::Groups::iterator TagAcdList::Pick(int32_t line, uint32_t now) {
  auto best = groups_.end();
  for (auto it = groups_.begin(); it != groups_.end(); ++it) {
    const TagAcdGroupNode& n = *it->second;
    if (n.ownerLine != -1 && n.ownerLine != line) continue;
    // A group stamped in the current tick is passed over: one sent to at tick 500 can be picked
    // from 501 on.
    if (!Earlier(n.lastActivity, now)) continue;
    // Strictly earlier only: on equal times the first in name order stays.
    if (best == groups_.end() || Earlier(n.lastActivity, best->second->lastActivity)) best = it;
  }
  return best;
}

int32_t TagAcdList::Read(int32_t line, TagMsgFields* out) {
  std::lock_guard g(lock_);
  const uint32_t now = TickMs();
  auto it = Pick(line, now);
  if (it == groups_.end()) return 0;
  TagAcdGroupNode& node = *it->second;
  // Stamped and claimed before the queue is read, so this holds even when the result is 0.
  node.lastActivity = now;
  node.ownerLine = line;
  return node.queue.Read(AnyMsg(), out) ? out->count : 0;
}

int32_t TagAcdList::Recv(int32_t line, int32_t index, const TagVar& value, TagMsgFields* out) {
  std::lock_guard g(lock_);
  const TagMsgTest test = FieldEquals(index, value);
  for (auto it = groups_.begin(); it != groups_.end(); ++it) {
    TagAcdGroupNode& node = *it->second;
    if (!node.queue.Take(test, out)) continue;
    node.lastActivity = TickMs();
    node.ownerLine = line;
    // This ends the life of node and its claim, so only out is used after it; a later Send under
    // the same name starts an unclaimed group.
    if (node.queue.Size() == 0) groups_.erase(it);
    return out->count;
  }
  return 0;
}

int32_t TagAcdList::Clear(int32_t index, const TagVar& value) {
  std::lock_guard g(lock_);
  const TagMsgTest test = FieldEquals(index, value);
  for (auto it = groups_.begin(); it != groups_.end(); ++it) {
    if (it->second->queue.EraseIf(test) == 0) continue;
    // Erasing invalidates the iterator, which is harmless because the loop is left at once.
    if (it->second->queue.Size() == 0) groups_.erase(it);
    return 1;
  }
  return 0;
}

int32_t TagAcdList::Write(int32_t mode, const TagVar& match, int32_t setIndex, const TagVar& v) {
  std::lock_guard g(lock_);
  const TagMsgTest test = ModeTest(mode, match);
  for (auto& [name, node] : groups_) {
    if (node->queue.Write(test, setIndex, v)) return 1;
  }
  return 0;
}

void TagAcdList::Reset() {
  std::lock_guard g(lock_);
  groups_.clear();
}

}  // namespace vz
