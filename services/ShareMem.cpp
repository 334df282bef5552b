#include "services/ShareMem.h"

#include <cstring>

#include "engine/TagCalculate.h"
#include "services/MsgQueues.h"

namespace vz {

namespace {

// Float and integer keys are kept as their bytes: only identity matters,
// and a float's bytes order even a NaN consistently. -0.0 is the key 0.0.
template <class T>
std::string KeyBytes(T v) {
  std::string k(sizeof v, '\0');
  std::memcpy(k.data(), &v, sizeof v);
  return k;
}

}  // namespace

TagShareMem& TagShareMem::System() {
  static TagShareMem store;
  return store;
}

TagShareMem::Entries& TagShareMem::MapFor(const TagVar& key, std::string* k) {
  if (key.type() == kString) {
    *k = key.text();
    return texts_;
  }
  if (key.type() == kFloat) {
    double f = key.floatField();
    *k = KeyBytes(f == 0 ? 0.0 : f);
    return floats_;
  }
  *k = KeyBytes(key.ToInt());
  return ints_;
}

TagVar* TagShareMem::Find(const TagVar& key, Entries** map) {
  std::string k;
  Entries& m = MapFor(key, &k);
  if (map) *map = &m;
  auto it = m.find(k);
  return it == m.end() ? nullptr : it->second.get();
}

int32_t TagShareMem::Set(const TagVar& key, const TagVar& value) {
  std::lock_guard g(lock_);
  std::string k;
  Entries& m = MapFor(key, &k);
  auto& slot = m[k];
  if (!slot) slot = std::make_unique<TagVar>();
  slot->Assign(value);
  return static_cast<int32_t>(m.size());
}

int32_t TagShareMem::Get(const TagVar& key, TagVar* out) {
  std::lock_guard g(lock_);
  Entries* m = nullptr;
  TagVar* v = Find(key, &m);
  if (!v) return -1;
  out->Assign(*v);
  return static_cast<int32_t>(m->size());
}

void TagShareMem::Clear() {
  std::lock_guard g(lock_);
  texts_.clear();
  floats_.clear();
  ints_.clear();
}

int32_t TagShareMem::Add(const TagVar& key, const TagVar& amount, bool subtract, TagVar* out) {
  std::lock_guard g(lock_);
  TagVar* v = Find(key, nullptr);
  if (!v) return -1;
  if (subtract) {
    ComputeInto(*v, kOpSub, v, &amount);
  } else {
    VarAdd(*v, *v, amount);
  }
  out->Assign(*v);
  return 0;
}

int32_t TagShareMem::Exchange(const TagVar& key, TagVar* old, const TagVar& replacement) {
  std::lock_guard g(lock_);
  Entries* m = nullptr;
  TagVar* v = Find(key, &m);
  if (!v) return -1;
  // Through a copy: old and replacement may be the same variable.
  TagVar previous;
  previous.Assign(*v);
  v->Assign(replacement);
  old->Assign(previous);
  return static_cast<int32_t>(m->size());
}

bool TagShareMem::CompareAndSet(const TagVar& key, const TagVar& expected, const TagVar& replacement) {
  std::lock_guard g(lock_);
  TagVar* v = Find(key, nullptr);
  if (!v || !VarEqual(*v, expected)) return false;
  v->Assign(replacement);
  return true;
}

int32_t WithShareMem(TagTelBasic& self, int32_t line, const std::function<void(TagShareMem&)>& f) {
  if (line < 0) {
    f(TagShareMem::System());
    return 0;
  }
  return WithLineScript(self, line, [&](TagTelBasic& s) { f(ScriptService<TagShareMem>(s, kSlotShareMem)); }) < 0
             ? -2
             : 0;
}

int32_t FindAndClaim(TagTelBasic& self, const TagVar& key, const TagVar& value, const TagVar& replacement) {
  // The system store's lock serialises the walks, so two never claim one
  // entry; each line store is then locked in turn (never the other way round).
  std::lock_guard walk(TagShareMem::System().lock_);
  const int32_t lines = LinesCount();
  for (int32_t line = 0; line < lines; ++line) {
    bool claimed = false;
    WithLineScript(self, line, [&](TagTelBasic& s) {
      // A line that never used shared memory has nothing to claim.
      if (auto* store = static_cast<TagShareMem*>(ExistingService(s, kSlotShareMem))) {
        claimed = store->CompareAndSet(key, value, replacement);
      }
    });
    if (claimed) return line;
  }
  return -1;
}

}  // namespace vz
