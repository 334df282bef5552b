// Lines convert texts to fax at the same time: each conversion gives the
// same bytes as it does alone (the converters share only the code page
// converters and the traditional-to-simplified table).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fax/TagTxtCvtFax.h"
#include "tests/fax/FaxTestKit.h"

namespace vz::test {
namespace {

TEST(Txt2FaxConcurrency, ParallelConversionsMatchTheirSingleRuns) {
  FaxScratch dir;
  // ASCII, GB2312 and BIG5 (traditional, through the simplifier).
  const std::string texts[] = {"Fax line one\r\nline two\tend\r\n", "\xD6\xD0\xB9\xFA ok\n",
                               "\xB3\x6F\xB0\xEA\r\n\xB3\x6F\n"};
  std::vector<std::string> reference;
  for (size_t i = 0; i < std::size(texts); ++i) {
    WriteBytes(dir / ("in" + std::to_string(i) + ".txt"), texts[i]);
    fax::TagTxtCvtFax converter;
    ASSERT_EQ(converter.Convert(dir / ("in" + std::to_string(i) + ".txt"), dir / ("ref" + std::to_string(i) + ".tif"),
                                FaxResources()),
              0);
    reference.push_back(ReadBytes(dir / ("ref" + std::to_string(i) + ".tif")));
  }
  constexpr int kThreads = 6, kRounds = 5;
  std::atomic<int> mismatches{0}, failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        size_t which = static_cast<size_t>(t + round) % std::size(texts);
        std::string out = dir / ("out" + std::to_string(t) + ".tif");
        fax::TagTxtCvtFax converter;
        if (converter.Convert(dir / ("in" + std::to_string(which) + ".txt"), out, FaxResources()) != 0) {
          ++failures;
        } else if (ReadBytes(out) != reference[which]) {
          ++mismatches;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace vz::test
