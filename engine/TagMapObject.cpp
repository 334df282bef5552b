#include "engine/TagMapObject.h"

#include <algorithm>
#include <memory>
#include <cstdio>
#include <new>
#include <unordered_set>

#include "engine/ScriptLimits.h"

namespace vz {

namespace {

// Integer, NULL and function keys share the integer map (NULL counts as 0).
int32_t IntKey(const TagVar& key) { return key.type() == kNull ? 0 : key.intField(); }

std::string FloatKeyText(double f) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%f", f);
  return buf;
}

// Takes the entry out of its map under the lock and destroys it after the
// lock is let go: its value may release dictionaries.
template <class Map>
bool EraseThenUnlock(Map& map, typename Map::iterator it, std::unique_lock<TagShortLock>& held) {
  if (it == map.end()) return false;
  auto node = map.extract(it);
  held.unlock();
  return true;
}

}  // namespace

TagVar* TagMapItem::FindAny(const TagVar& key) {
  std::lock_guard g(lock_);
  return FindIn(key);
}

TagVar* TagMapItem::FindIn(const TagVar& key) {
  switch (key.type()) {
    case kString: {
      auto it = strs.find(key.text());
      return it == strs.end() ? nullptr : &it->second;
    }
    case kFloat: {
      auto it = floats.find(key.floatField());
      return it == floats.end() ? nullptr : &it->second;
    }
    case kMap: {
      auto it = maps.find(key.handle());
      return it == maps.end() ? nullptr : &it->second;
    }
    default: return FindInt(IntKey(key));
  }
}

namespace {

// The memory of dense blocks whose entries are gone, kept for the next
// blocks up to a bound: a script that fills a large dictionary on every call
// or every run would otherwise give the pages back to the system each time
// and fault them in again, which costs more than the fill itself.
class SpareBlocks {
 public:
  static SpareBlocks& Shared() {
    // Never destroyed, like the store: blocks may be given back while the process ends.
    static SpareBlocks* spare = new SpareBlocks;
    return *spare;
  }
  void* Take(size_t bytes) {
    {
      std::lock_guard g(lock_);
      if (!kept_.empty()) {
        void* block = kept_.back();
        kept_.pop_back();
        return block;
      }
    }
    return ::operator new(bytes);
  }
  // Every block has the same size (bytes).
  void Give(void* block, size_t bytes) {
    {
      std::lock_guard g(lock_);
      if ((kept_.size() + 1) * bytes <= kMaxKeptBytes) {
        kept_.push_back(block);
        return;
      }
    }
    ::operator delete(block);
  }

 private:
  static constexpr size_t kMaxKeptBytes = size_t{64} << 20;
  std::mutex lock_;
  std::vector<void*> kept_;
};

}  // namespace

TagDenseEntries::Block TagDenseEntries::NewBlock() {
  auto* block = static_cast<TagVar*>(SpareBlocks::Shared().Take(sizeof(TagVar) * kBlock));
  std::uninitialized_value_construct_n(block, kBlock);
  return Block(block);
}

void TagDenseEntries::BlockDeleter::operator()(TagVar* block) const {
  std::destroy_n(block, kBlock);
  SpareBlocks::Shared().Give(block, sizeof(TagVar) * kBlock);
}

TagVar& TagDenseEntries::Use(size_t k) {
  if (k == size_) return Append();
  if (!used_[k]) ++count_;
  used_[k] = 1;
  return (*this)[k];
}

void TagDenseEntries::Free(size_t k) {
  TagVar& slot = (*this)[k];
  // A new entry is NULL with every field 0: start the slot afresh.
  slot.~TagVar();
  new (&slot) TagVar;
  if (used_[k]) --count_;
  used_[k] = 0;
  while (size_ > 0 && !used_[size_ - 1]) {
    used_.pop_back();
    if ((--size_ & (kBlock - 1)) == 0) blocks_.pop_back();
  }
}

TagVar* TagMapItem::FindSparseInt(int32_t k) {
  auto it = ints.find(k);
  return it == ints.end() ? nullptr : &it->second;
}

TagVar* TagMapItem::InsertInt(int32_t k) {
  if (k >= 0 && static_cast<size_t>(k) <= dense.size()) return &dense.Use(k);
  // Scripts mostly fill dictionaries in ascending order: append in O(1).
  if (!ints.empty() && ints.rbegin()->first < k) return &ints.try_emplace(ints.end(), k)->second;
  return &ints.try_emplace(k).first->second;
}

bool TagMapItem::RemoveInt(int32_t k, std::unique_lock<TagShortLock>& held) {
  if (k < 0 || static_cast<size_t>(k) >= dense.size()) return EraseThenUnlock(ints, ints.find(k), held);
  if (!dense.used(k)) return false;
  int32_t owned = dense[k].TakeMapReference();
  dense.Free(k);
  held.unlock();
  if (owned) TagMapObject::Store().Release(owned);
  return true;
}

// A new entry is refused (the shared read-only NULL is returned, so writes to
// it are ignored) once a dictionary holds MAX_DICT_ENTRIES entries.
bool TagMapItem::MayGrow() const {
  size_t count = CountIn();
  if (DictEntriesBelowLimit(count)) [[likely]] return true;
  RaiseLimitFault("dictionary of " + std::to_string(count) + " entries reached MAX_DICT_ENTRIES");
  return false;
}

size_t TagMapItem::Count() const {
  std::lock_guard g(lock_);
  return CountIn();
}

TagVar* TagMapItem::FindOrInsertAny(const TagVar& key) {
  std::lock_guard g(lock_);
  if (TagVar* have = FindIn(key)) return have;
  if (!MayGrow()) return &TagVar::SharedNull();
  switch (key.type()) {
    case kString: {
      auto it = strs.find(key.text());
      if (it == strs.end()) it = strs.try_emplace(key.text()).first;
      return &it->second;
    }
    case kFloat: return &floats.try_emplace(key.floatField()).first->second;
    case kMap: return &maps.try_emplace(key.handle()).first->second;
    default: return InsertInt(IntKey(key));
  }
}

bool TagMapItem::Remove(const TagVar& key) {
  std::unique_lock g(lock_);
  switch (key.type()) {
    case kString: return EraseThenUnlock(strs, strs.find(key.text()), g);
    case kFloat: return EraseThenUnlock(floats, floats.find(key.floatField()), g);
    case kMap: return EraseThenUnlock(maps, maps.find(key.handle()), g);
    default: return RemoveInt(IntKey(key), g);
  }
}

// The entries are taken under the lock and visited without it, so f may use
// this and other dictionaries freely.
void TagMapItem::ForEach(const std::function<bool(const TagKey&, const TagVar&)>& f) const {
  std::vector<std::pair<TagKey, const TagVar*>> entries;
  {
    std::lock_guard g(lock_);
    entries.reserve(CountIn());
    TagKey k;
    k.type = kInt;
    // Negative keys, the dense keys, then the integer keys after them.
    auto positive = ints.lower_bound(0);
    for (auto it = ints.begin(); it != positive; ++it) {
      k.i = it->first;
      entries.emplace_back(k, &it->second);
    }
    for (size_t i = 0; i < dense.size(); ++i) {
      if (!dense.used(i)) continue;
      k.i = static_cast<int32_t>(i);
      entries.emplace_back(k, &dense[i]);
    }
    for (auto it = positive; it != ints.end(); ++it) {
      k.i = it->first;
      entries.emplace_back(k, &it->second);
    }
    k.type = kString;
    for (auto& [s, v] : strs) {
      k.s = s;
      entries.emplace_back(k, &v);
    }
    k.s.clear();
    k.type = kFloat;
    for (auto& [d, v] : floats) {
      k.f = d;
      entries.emplace_back(k, &v);
    }
    k.type = kMap;
    for (auto& [h, v] : maps) {
      k.i = h;
      entries.emplace_back(k, &v);
    }
  }
  for (const auto& [key, value] : entries) {
    if (!f(key, *value)) return;
  }
}

TagMapObject& TagMapObject::Store() {
  // Never destroyed: dictionaries may still be referenced while the process ends.
  static TagMapObject* store = new TagMapObject;
  return *store;
}

int32_t TagMapObject::Create() {
  std::lock_guard g(lock_);
  do {
    counter_ = counter_ == INT32_MAX ? 1 : counter_ + 1;
  } while (items_.count(counter_));
  items_.emplace(counter_, std::make_unique<TagMapItem>());
  return counter_;
}

int32_t TagMapObject::AddRef(int32_t h) {
  std::lock_guard g(lock_);
  auto it = items_.find(h);
  if (it == items_.end()) return -1;
  return it->second->refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

TagMapItem* TagMapObject::Acquire(int32_t h) {
  std::lock_guard g(lock_);
  auto it = items_.find(h);
  if (it == items_.end()) return nullptr;
  it->second->refs.fetch_add(1, std::memory_order_relaxed);
  return it->second.get();
}

int32_t TagMapObject::Release(int32_t h) {
  std::unique_ptr<TagMapItem> dead;
  int32_t left;
  {
    std::lock_guard g(lock_);
    auto it = items_.find(h);
    if (it == items_.end()) return -1;
    // Release: whatever this holder did to the maps comes before a last
    // holder who goes on without the lock (see TagMapItem).
    left = it->second->refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left > 0) return left;
    dead = std::move(it->second);
    items_.erase(it);
  }
  // Destroyed outside the lock. Its entries release the dictionaries they
  // hold, which could recurse once per level of a long chain; instead the
  // outermost release of this thread destroys them one after the other.
  thread_local std::vector<std::unique_ptr<TagMapItem>> pending;
  thread_local bool draining = false;
  pending.push_back(std::move(dead));
  if (draining) return left;
  draining = true;
  while (!pending.empty()) {
    std::unique_ptr<TagMapItem> next = std::move(pending.back());
    pending.pop_back();
    next.reset();
  }
  draining = false;
  return left;
}

TagMapItem* TagMapObject::Find(int32_t h) {
  std::lock_guard g(lock_);
  auto it = items_.find(h);
  return it == items_.end() ? nullptr : it->second.get();
}

int32_t TagMapObject::Count(int32_t h) {
  TagMapItem* item = Find(h);
  return item ? static_cast<int32_t>(item->Count()) : 0;
}

size_t TagMapObject::Live() {
  std::lock_guard g(lock_);
  return items_.size();
}

TagVar* TagMapItem::Find(const TagKey& k) {
  std::lock_guard g(lock_);
  return FindIn(k);
}

TagVar* TagMapItem::FindIn(const TagKey& k) {
  switch (k.type) {
    case kString: {
      auto it = strs.find(k.s);
      return it == strs.end() ? nullptr : &it->second;
    }
    case kFloat: {
      auto it = floats.find(k.f);
      return it == floats.end() ? nullptr : &it->second;
    }
    case kMap: {
      auto it = maps.find(k.i);
      return it == maps.end() ? nullptr : &it->second;
    }
    default: return FindInt(k.i);
  }
}

TagVar* TagMapItem::FindOrInsert(const TagKey& k) {
  std::lock_guard g(lock_);
  if (TagVar* have = FindIn(k)) return have;
  if (!MayGrow()) return &TagVar::SharedNull();
  switch (k.type) {
    case kString: return &strs.try_emplace(k.s).first->second;
    case kFloat: return &floats.try_emplace(k.f).first->second;
    case kMap: return &maps.try_emplace(k.i).first->second;
    default: return InsertInt(k.i);
  }
}

// Builds a new dictionary from the entries of `from` that pass keep(key, value).
int32_t TagMapObject::Filtered(int32_t from, const std::function<bool(const TagKey&, const TagVar&)>& keep) {
  int32_t out = Create();
  TagMapItem* src = Find(from);
  TagMapItem* dst = Find(out);
  if (!src || !dst) return out;
  src->ForEach([&](const TagKey& k, const TagVar& v) {
    if (keep(k, v)) dst->FindOrInsert(k)->Assign(v);
    return true;
  });
  return out;
}

int32_t TagMapObject::Copy(int32_t h) {
  return Filtered(h, [](const TagKey&, const TagVar&) { return true; });
}

int32_t TagMapObject::Union(int32_t left, int32_t right) {
  int32_t out = Copy(left);
  TagMapItem* r = Find(right);
  TagMapItem* dst = Find(out);
  if (!r || !dst) return out;
  r->ForEach([&](const TagKey& k, const TagVar& v) {
    TagVar* have = dst->Find(k);
    if (!have) have = dst->FindOrInsert(k);
    if (have->type() == kNull) have->Assign(v);
    return true;
  });
  return out;
}

int32_t TagMapObject::Intersection(int32_t left, int32_t right) {
  TagMapItem* l = Find(left);
  return Filtered(right, [&](const TagKey& k, const TagVar&) { return l && l->Find(k); });
}

int32_t TagMapObject::Difference(int32_t left, int32_t right) {
  TagMapItem* r = Find(right);
  return Filtered(left, [&](const TagKey& k, const TagVar&) { return !r || !r->Find(k); });
}

namespace {

// One dictionary being printed: its entries (taken when it was opened) and
// the next one to print.
struct OpenDict {
  int32_t handle;
  std::vector<std::pair<TagKey, const TagVar*>> entries;
  size_t next = 0;
};

void AppendKey(std::string& out, const TagKey& k) {
  switch (k.type) {
    case kString: out += "\"" + k.s + "\":"; break;
    case kFloat: out += FloatKeyText(k.f) + ":"; break;
    default: out += std::to_string(k.i) + ":"; break;
  }
}

}  // namespace

// Walks nested dictionaries with a stack of its own, not the native one, so
// a chain of any depth prints; the text stops growing at MAX_TEXT_MB.
std::string TagMapObject::TextForm(int32_t h) {
  std::string out;
  std::vector<OpenDict> open;
  std::unordered_set<int32_t> openHandles;  // a dictionary met again inside itself prints "{...}"
  auto openDict = [&](int32_t handle) {
    out += "{\r\n";
    openHandles.insert(handle);
    OpenDict d{handle, {}};
    if (TagMapItem* item = Find(handle)) {
      item->ForEach([&](const TagKey& k, const TagVar& v) {
        d.entries.emplace_back(k, &v);
        return true;
      });
    }
    open.push_back(std::move(d));
  };
  openDict(h);
  while (!open.empty()) {
    if (!TextSizeAllowed(out.size())) return out;
    OpenDict& d = open.back();
    if (d.next == d.entries.size()) {
      out += "\r\n}";
      openHandles.erase(d.handle);
      open.pop_back();
      continue;
    }
    const auto& [key, value] = d.entries[d.next];
    if (d.next++ > 0) out += ",\r\n";
    AppendKey(out, key);
    if (value->type() != kMap) {
      out += value->ToText(true);
    } else if (openHandles.count(value->handle())) {
      out += "{...}";
    } else {
      openDict(value->handle());
    }
  }
  return out;
}

}  // namespace vz
