#include <gtest/gtest.h>

#include <atomic>
#include <string>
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

// Lines that share one dictionary by handle each write keys of their own,
// as the locking rule asks, while another line iterates and counts it: no
// entry is lost and the key maps stay whole.
TEST(MapStoreConcurrency, LinesWriteTheirOwnKeysOfASharedDictionary) {
  constexpr int kWriters = 4;
  constexpr int kKeys = 3000;
  TagVar shared;
  shared.ElementForWrite(TagVar(-1))->SetInt(0);
  int32_t handle = shared.handle();
  std::atomic<bool> writing{true};
  std::thread reader([&] {
    TagVar mine;
    mine.SetMap(handle);
    while (writing.load()) {
      size_t keys = mine.KeysSnapshot().size();
      EXPECT_GE(keys, 1u);
      EXPECT_GE(mine.Length(), 1);
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kWriters; ++t) {
    writers.emplace_back([t, handle] {
      TagVar mine;
      mine.SetMap(handle);
      for (int i = 0; i < kKeys; ++i) {
        TagVar key;
        key.SetText("k" + std::to_string(t) + "_" + std::to_string(i));
        mine.ElementForWrite(key)->SetInt(i);
        // Every other key goes again: removal races with the others' inserts.
        if (i % 2) {
          TagMapItem* item = TagMapObject::Store().Find(handle);
          ASSERT_NE(item, nullptr);
          EXPECT_TRUE(item->Remove(key));
        }
      }
    });
  }
  for (auto& th : writers) th.join();
  writing.store(false);
  reader.join();
  EXPECT_EQ(shared.Length(), 1 + kWriters * kKeys / 2);
  TagVar key;
  key.SetText("k2_10");
  EXPECT_EQ(shared.ElementForRead(key)->ToInt(), 10);
}

}  // namespace
}  // namespace vz
