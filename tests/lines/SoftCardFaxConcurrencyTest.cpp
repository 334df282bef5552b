// Several card lines faxing at once through a fax pool smaller than the
// number of lines: a line either gets a fax channel or SendFax's "no free
// fax channel" (-1) at once, and tries again later; the pool is never lent
// twice, and every fax arrives whole.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "FaxTestKit.h"
#include "lines/TagShCall.h"
#include "lines/TagShDrive.h"
#include "lines/softcard/SoftCard.h"
#include "platform/Clock.h"
#include "support/TempDir.h"

namespace vz::test {
namespace {

using softcard::FarCallPlan;
using softcard::FarSession;

TEST(SoftCardFaxConcurrencyTest, LinesShareASmallFaxPool) {
  constexpr int kLines = 4, kFaxChannels = 2, kNoFreeFaxChannel = -1, kSent = 1;
  TempDir dir;
  std::ofstream(dir / "ShConfig.ini") << "[SoftCard]\n";
  std::ofstream(dir / "ShIndex.ini") << "0-" << kLines - 1 << " = 11\n" << kLines << "-" << kLines + kFaxChannels - 1
                                     << " = 5\n";
  auto owned = std::make_unique<softcard::SoftCard>(false);
  softcard::SoftCard* card = owned.get();
  TagShDrive drive(std::move(owned), dir.Path() + "/");
  ASSERT_EQ(drive.initResult, 0);
  ASSERT_EQ(drive.FaxTotal(), kFaxChannels);
  const std::string page = dir / "page.tif";
  ASSERT_TRUE(WriteFaxTiff(page, {{1728, 40}}));
  std::vector<std::unique_ptr<TagTelLine>> lines;
  for (int ch = 0; ch < kLines; ++ch) lines.push_back(drive.MakeLine(ch, ch));

  // Each far end calls its line and receives the line's fax.
  std::vector<std::shared_ptr<FarSession>> far;
  for (int ch = 0; ch < kLines; ++ch) {
    FarCallPlan plan;
    plan.from = std::to_string(ch);
    plan.fax.receive = dir / ("far" + std::to_string(ch) + ".tif");
    far.push_back(std::make_shared<FarSession>());
    ASSERT_EQ(card->FarCall(ch, plan, far.back()), 0);
  }
  std::atomic<int> overLent{0};
  std::vector<int> results(kLines, 0);
  std::vector<std::thread> threads;
  for (int ch = 0; ch < kLines; ++ch) {
    threads.emplace_back([&, ch] {
      auto& call = static_cast<TagShCall&>(*lines[ch]->call);
      call.WaitRing(1);
      int r = call.SendFax(page);
      // Generous: a fax takes seconds, the lines wait for each other's.
      for (int tries = 0; r == kNoFreeFaxChannel && tries < 1200; ++tries) {
        int32_t total = 0, busy = 0;
        call.GetFaxResource(&total, &busy);
        if (busy > total) ++overLent;
        SleepMs(100);
        r = call.SendFax(page);
      }
      results[ch] = r;
    });
  }
  for (auto& t : threads) t.join();
  for (int ch = 0; ch < kLines; ++ch) {
    EXPECT_EQ(results[ch], kSent) << ch;
    ASSERT_TRUE(far[ch]->WaitFinished(60000)) << ch;
    EXPECT_TRUE(far[ch]->Ok()) << ch << " " << far[ch]->Why();
    EXPECT_EQ(ReadFaxPixels(dir / ("far" + std::to_string(ch) + ".tif")), ReadFaxPixels(page)) << ch;
  }
  EXPECT_EQ(overLent.load(), 0);
  EXPECT_EQ(drive.FaxBusy(), 0);
}

}  // namespace
}  // namespace vz::test
