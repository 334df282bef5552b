// The SQL Server back-end on FreeTDS DB-Library: no server here, so its
// loading and its connect failures.
#include <gtest/gtest.h>

#include "DataScript.h"
#include "lines/TagRunCfg.h"

namespace vz::test {
namespace {

TEST(SybData, RefusedConnectionFailsTheOpenAndLogsThroughTheProcessLog) {
  SetDbMaxConn(0);
  LogScope logs;
  TempDir dir;
  {
    // Port 1 on the loopback: nothing listens, the connection is refused.
    DataScript s(dir, R"S(h = 4;
r = DbOpen(1, "127.0.0.1:1", "sa", "syb-secret-8", "@D/ivrapp", h);
rx = DbExec(h, "SELECT 1");
)S");
    ASSERT_TRUE(s.Run());
    EXPECT_EQ(s.Int("r"), -2);
    EXPECT_EQ(s.Int("h"), -2);
    EXPECT_EQ(s.Int("rx"), -1) << "no data set behind the handle";
  }
  std::string log = ReadFile(dir / "ivrapp.log");
  EXPECT_NE(log.find("] ReRorUderav Started.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Start SqlServer[1] ...\n"), std::string::npos) << log;
  EXPECT_TRUE(log.find("] DB-Library error:\n\t") != std::string::npos ||
              log.find("] DB-Connection status : DEAD!\n") != std::string::npos)
      << log;
  EXPECT_NE(log.find("] ReRorUderav Closed.\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("syb-secret-8"), std::string::npos);
}

}  // namespace
}  // namespace vz::test
