#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/TagMapObject.h"

namespace vz {
namespace {

// Many threads create, share, nest and release dictionaries at once; every
// dictionary they made must be gone at the end and no count may go wrong.
TEST(MapStoreConcurrency, ManyThreadsCreateShareAndRelease) {
  size_t before = TagMapObject::Store().Live();
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  TagVar shared;
  shared.SetMap(TagMapObject::Store().Create());
  int32_t sharedHandle = shared.handle();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, sharedHandle] {
      for (int i = 0; i < kRounds; ++i) {
        TagVar a, b, key(i);
        a.ElementForWrite(key)->SetInt(t);
        b.Assign(a);
        // Reference the shared dictionary from a private one, then drop it.
        TagVar ref;
        ref.SetMap(sharedHandle);
        a.ElementForWrite(TagVar(-1))->Assign(ref);
        TagVar u;
        u.SetMap(TagMapObject::Store().Union(a.handle(), b.handle()));
        EXPECT_EQ(u.Length(), 2);
        EXPECT_GE(TagMapObject::Store().AddRef(sharedHandle), 2);
        TagMapObject::Store().Release(sharedHandle);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(TagMapObject::Store().Live(), before + 1);
  shared.SetNull();
  EXPECT_EQ(TagMapObject::Store().Live(), before);
}

}  // namespace
}  // namespace vz
