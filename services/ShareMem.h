// Shared value stores: named values any line can read and change.
//
// TagShareMem keeps three maps (string, float and integer keys, never mixed)
// under one lock; every operation holds it for its whole duration. The
// system store lives for the process; each script instance owns a line
// store in its kSlotShareMem slot, created on first use and destroyed with
// the instance. Any line's thread may use any store.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/TagTelBasic.h"
#include "engine/TagVar.h"

namespace vz {

class TagShareMem final : public TagScriptService {
 public:
  // Results that report a size count the entries of the key's own kind.
  int32_t Set(const TagVar& key, const TagVar& value);
  // -1 when the key is absent (out unchanged).
  int32_t Get(const TagVar& key, TagVar* out);
  void Clear();
  // entry := entry + amount (or - amount when subtract); out := the new
  // value. 0, or -1 when the key is absent.
  int32_t Add(const TagVar& key, const TagVar& amount, bool subtract, TagVar* out);
  // old := entry, entry := replacement; the size, or -1 when the key is absent.
  int32_t Exchange(const TagVar& key, TagVar* old, const TagVar& replacement);
  // When the key holds a value equal to expected, sets it to replacement
  // and returns true (one step under the lock).
  bool CompareAndSet(const TagVar& key, const TagVar& expected, const TagVar& replacement);

  static TagShareMem& System();

 private:
  friend int32_t FindAndClaim(TagTelBasic&, const TagVar&, const TagVar&, const TagVar&);
  using Entries = std::map<std::string, std::unique_ptr<TagVar>>;
  // The map of the key's kind and the key within it.
  Entries& MapFor(const TagVar& key, std::string* k);
  TagVar* Find(const TagVar& key, Entries** map);

  std::mutex lock_;
  Entries texts_, floats_, ints_;
};

// The store a line argument names: the system store below 0, else the line
// store of that line's script. Runs f on it and returns 0, or -2 when the
// line is out of range or has no script instance.
int32_t WithShareMem(TagTelBasic& self, int32_t line, const std::function<void(TagShareMem&)>& f);

// FindShareMem(: the first line in ascending order whose store holds key
// with a value equal to value gets replacement; that line, or -1.
int32_t FindAndClaim(TagTelBasic& self, const TagVar& key, const TagVar& value, const TagVar& replacement);

}  // namespace vz
