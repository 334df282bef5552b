/*
 * Checks a store of voice files held in memory, first alone and then together with the store
 * shared by the whole process. Voices are filed under their path, and loading answers with the
 * file's size in bytes or -2. A lookup tries the line's store before the process store. The
 * process store lives on between tests, so the second test must leave it empty.
 */
#include <gtest/gtest.h>

#include "MediaTestUtil.h"
#include "media/TagMemVocs.h"

namespace vz {
namespace {

TEST(MemVocs, LoadTwiceUnloadAndFind) {
  test::LogLines log;
  test::ScratchDir dir;
  test::WriteWave(dir / "a.wav", test::Tone(1000));
  test::WriteBytes(dir / "empty.wav", {});
  TagMemVocs line;
  // 1000 A-law samples take 1000 bytes, and the wave header before them adds 46.
  EXPECT_EQ(line.Load(dir / "a.wav"), 1046);
  EXPECT_EQ(line.Load(dir / "a.wav"), -2);
  EXPECT_EQ(line.Load(dir / "empty.wav"), -2);
  EXPECT_EQ(line.Load(dir / "missing.wav"), -2);
  EXPECT_TRUE(log.Has(" LoadVocFile() error : " + (dir / "missing.wav")));

  auto voice = line.Find(dir / "a.wav");
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(voice->bytes, test::ReadBytes(dir / "a.wav"));
  line.Unload(dir / "a.wav");
  EXPECT_EQ(line.Find(dir / "a.wav"), nullptr);
  EXPECT_EQ(voice->bytes.size(), 1046u);  // a holder keeps its copy
}

TEST(MemVocs, LineStoreFirstThenProcessStoreAndStarEmpties) {
  test::ScratchDir dir;
  test::WriteWave(dir / "a.wav", test::Tone(1000));
  test::WriteWave(dir / "b.wav", test::Tone(500));
  TagMemVocs line;
  ASSERT_EQ(ProcessMemVocs().Load(dir / "a.wav"), 1046);
  ASSERT_EQ(ProcessMemVocs().Load(dir / "b.wav"), 546);
  EXPECT_EQ(FindMemVoc(&line, dir / "a.wav")->bytes.size(), 1046u);
  // The line's own copy wins; here it is a different file under the same name.
  test::WriteWave(dir / "a.wav", test::Tone(200));
  ASSERT_EQ(line.Load(dir / "a.wav"), 246);
  EXPECT_EQ(FindMemVoc(&line, dir / "a.wav")->bytes.size(), 246u);
  // With no line store the lookup goes straight to the process store, which still holds the 1046
  // bytes it read before the file was rewritten.
  EXPECT_EQ(FindMemVoc(nullptr, dir / "a.wav")->bytes.size(), 1046u);

  ProcessMemVocs().Unload("*");
  EXPECT_EQ(ProcessMemVocs().Count(), 0u);
  EXPECT_EQ(FindMemVoc(&line, dir / "b.wav"), nullptr);
  EXPECT_EQ(line.Count(), 1u);
}

}  // namespace
}  // namespace vz
