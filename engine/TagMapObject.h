// The process-wide dictionary store.
//
// One TagMapObject is shared by all lines. Its lock guards the handle table,
// the handle counter and the reference counts; the four maps of one
// dictionary are read and written outside the lock by the run thread of the
// script that holds the dictionary.
#pragma once
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/ScriptLimits.h"
#include "engine/TagVar.h"
#include "platform/ShortLock.h"

namespace vz {

// Orders doubles totally so that a NaN key cannot break the map's ordering.
struct FloatKeyLess {
  bool operator()(double a, double b) const {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
  }
};

// The entries of the integer keys 0 .. size()-1 of one dictionary, in
// blocks that never move (entry pointers stay valid while keys are added)
// and without a tree node or key per entry. A key that is not an entry is a
// hole: its slot holds a fresh NULL.
class TagDenseEntries {
 public:
  size_t size() const { return size_; }
  size_t count() const { return count_; }
  bool used(size_t k) const { return used_[k]; }
  TagVar& operator[](size_t k) { return blocks_[k >> kBlockBits][k & (kBlock - 1)]; }
  const TagVar& operator[](size_t k) const { return blocks_[k >> kBlockBits][k & (kBlock - 1)]; }
  // Makes key k (at most size()) an entry; returns its slot.
  TagVar& Use(size_t k);
  // Makes key size() an entry, the way a dictionary mostly grows; its slot.
  TagVar& Append() {
    if ((size_ & (kBlock - 1)) == 0) blocks_.push_back(NewBlock());
    used_.push_back(1);
    ++count_;
    return (*this)[size_++];
  }
  // Makes key k a hole again and drops the holes at the end. The caller has
  // taken a dictionary reference out of the slot; other text is freed here.
  void Free(size_t k);

 private:
  static constexpr size_t kBlockBits = 8;
  static constexpr size_t kBlock = size_t{1} << kBlockBits;
  // Destroys the entries and keeps the block's memory for the next one.
  struct BlockDeleter {
    void operator()(TagVar* block) const;
  };
  using Block = std::unique_ptr<TagVar[], BlockDeleter>;
  static Block NewBlock();
  std::vector<Block> blocks_;
  std::vector<uint8_t> used_;  // a byte, not a bit, each: it is tested on every lookup
  size_t size_ = 0;
  size_t count_ = 0;
};

// One dictionary: integer keys (also NULL and function keys), text keys,
// float keys and dictionary keys, iterated in that order.
//
// Locking rule for a dictionary that several lines reach by handle (through
// messages, shared memory or a dictionary holding it): the dictionary's own
// lock guards its key maps, so lines may look entries up, add, remove and
// iterate them at the same time. An entry's value is not locked: only one
// line at a time writes a given entry (each line its own keys, or the lines
// take turns through a message queue or shared memory), and a line removes
// only entries that no other line is still using.
//
// Every reference to a dictionary is a variable that holds it (refs counts
// them), and a script's variable is read and written by its line's thread
// only. So a caller whose own variable holds the only reference reaches a
// dictionary no other thread can reach, and may look it up without the lock
// (HeldOnce, the kAlone look-ups). The count is taken with acquire order and
// let go of with release order: a line that dropped its reference has
// finished with the maps before the last holder goes on alone.
struct TagMapItem {
  // Integer keys filled from 0 upwards live in `dense`; the tree `ints`
  // holds the other integer keys, never one from 0 to dense.size() - 1.
  TagDenseEntries dense;
  std::map<int32_t, TagVar> ints;
  std::map<std::string, TagVar, std::less<>> strs;
  std::map<double, TagVar, FloatKeyLess> floats;
  std::map<int32_t, TagVar> maps;
  std::atomic<int32_t> refs{0};  // changed under the store's lock

  size_t Count() const;
  // Whether the caller's variable, which holds this dictionary, holds the
  // only reference to it (see the locking rule above).
  bool HeldOnce() const { return refs.load(std::memory_order_acquire) == 1; }
  // Integer keys, the common case (NULL and function keys go the general
  // way), are looked up inline; kAlone for a caller that HeldOnce.
  template <bool kAlone = false>
  TagVar* Find(const TagVar& key) {
    if (key.type() != kInt) return FindAny(key);
    KeyMapsGuard<kAlone> g(lock_);
    return FindInt(key.intField());
  }
  template <bool kAlone = false>
  TagVar* FindOrInsert(const TagVar& key) {
    if (key.type() != kInt) return FindOrInsertAny(key);
    const int32_t k = key.intField();
    KeyMapsGuard<kAlone> g(lock_);
    if (k >= 0 && static_cast<size_t>(k) < dense.size()) {
      if (dense.used(k)) return &dense[k];
    } else if (k >= 0 && static_cast<size_t>(k) == dense.size() && ints.empty()) {
      // The next key of a dictionary filled from 0 upwards.
      if (DictEntriesBelowLimit(CountIn())) return &dense.Append();
    } else if (TagVar* have = FindSparseInt(k)) {
      return have;
    }
    return MayGrow() ? InsertInt(k) : &TagVar::SharedNull();
  }
  TagVar* Find(const TagKey& key);
  TagVar* FindOrInsert(const TagKey& key);
  bool Remove(const TagVar& key);
  // Calls f(key, value) for every entry in iteration order; stops when f returns false.
  void ForEach(const std::function<bool(const TagKey&, const TagVar&)>& f) const;

 private:
  // Holds the lock for the scope, unless the caller holds the dictionary alone.
  template <bool kAlone>
  class KeyMapsGuard {
   public:
    explicit KeyMapsGuard(TagShortLock& lock) : lock_(lock) {
      if constexpr (!kAlone) lock_.lock();
    }
    ~KeyMapsGuard() {
      if constexpr (!kAlone) lock_.unlock();
    }
    KeyMapsGuard(const KeyMapsGuard&) = delete;
    KeyMapsGuard& operator=(const KeyMapsGuard&) = delete;

   private:
    TagShortLock& lock_;
  };

  // The same without taking the lock (the caller holds it).
  size_t CountIn() const { return dense.count() + ints.size() + strs.size() + floats.size() + maps.size(); }
  TagVar* FindAny(const TagVar& key);
  TagVar* FindOrInsertAny(const TagVar& key);
  TagVar* FindInt(int32_t k) {
    if (k >= 0 && static_cast<size_t>(k) < dense.size()) return dense.used(k) ? &dense[k] : nullptr;
    return FindSparseInt(k);
  }
  TagVar* FindSparseInt(int32_t k);
  // A new entry for an integer key that FindInt did not find.
  TagVar* InsertInt(int32_t k);
  // Removes an integer key; the lock is let go before a dictionary the
  // value held is released.
  bool RemoveInt(int32_t k, std::unique_lock<TagShortLock>& held);
  TagVar* FindIn(const TagVar& key);
  TagVar* FindIn(const TagKey& key);
  // False (and a recorded limit fault) when no entry may be added.
  bool MayGrow() const;

  mutable TagShortLock lock_;
};

class TagMapObject {
 public:
  static TagMapObject& Store();

  // Returns the handle of a new empty dictionary with reference count 0.
  int32_t Create();
  // Reference operations; -1 when the handle is unknown.
  int32_t AddRef(int32_t h);
  // Adds a reference and returns the dictionary; nullptr when the handle is unknown.
  TagMapItem* Acquire(int32_t h);
  int32_t Release(int32_t h);
  // The dictionary of a handle, or nullptr.
  TagMapItem* Find(int32_t h);
  int32_t Count(int32_t h);

  // New dictionaries built from existing ones; each returns the new handle.
  int32_t Copy(int32_t h);
  int32_t Union(int32_t left, int32_t right);
  int32_t Intersection(int32_t left, int32_t right);
  int32_t Difference(int32_t left, int32_t right);

  // "{\r\n" entries "\r\n}"; a dictionary met again while it is being
  // printed (directly or through a cycle) is printed "{...}".
  std::string TextForm(int32_t h);

  // Number of live dictionaries (for tests and system information).
  size_t Live();

 private:
  int32_t Filtered(int32_t from, const std::function<bool(const TagKey&, const TagVar&)>& keep);

  std::mutex lock_;
  std::unordered_map<int32_t, std::unique_ptr<TagMapItem>> items_;
  int32_t counter_ = 0;
};

}  // namespace vz
