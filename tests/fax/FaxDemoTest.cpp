// The demo installation's fax menu choice, run by the script runner: the
// built-in is there in the real program and the demo's notice converts with
// the generated resource folder.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "tests/fax/FaxTestKit.h"

namespace vz::test {
namespace {

// Runs a shell command in dir; its exit status, its output in out.
int RunIn(const std::string& dir, const std::string& command, std::string& out) {
  FILE* p = popen(("cd '" + dir + "' && " + command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FaxDemo, MenuChoiceThreeMakesTheNoticeFax) {
  namespace fs = std::filesystem;
  FaxScratch dir;
  const std::string demo = std::string(VUZIR_SOURCE_DIR) + "/examples/demo/";
  fs::copy_file(demo + "demo.nvs", dir / "demo.nvs");
  fs::copy_file(demo + "notice.txt", dir / "notice.txt");
  fs::create_directory(dir / "fax");
  CopyResources(dir / "fax");
  std::string out;
  ASSERT_EQ(RunIn(dir.path(), std::string(VUZIR_RUN_BIN) + " --once --sound null --log run.log --keys 3 demo.nvs", out), 0)
      << out;
  EXPECT_NE(out.find("line 0 call 1 choice [3]"), std::string::npos) << out;
  // Three text lines, and ink on them.
  FaxPage page = DecodeFax(dir / "notice0.tif");
  ASSERT_EQ(page.length, 3u * 17u);
  size_t black = 0;
  for (const auto& row : page.rows) black += static_cast<size_t>(std::count(row.begin(), row.end(), true));
  EXPECT_GT(black, 1000u);
}

}  // namespace
}  // namespace vz::test
