// System information and the line display built-ins.
#include <gtest/gtest.h>

#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "LinesFixture.h"
#include "engine/Host.h"
#include "platform/Clock.h"
#include "services/SysFacts.h"

namespace vz::test {
namespace {

// Records what the built-ins write into the status display.
class DisplayShell : public TagShell {
 public:
  void SetLineInfo(int line, int index, std::string_view text) override {
    std::lock_guard g(lock);
    writes.push_back(std::to_string(line) + ":" + std::to_string(index) + "=" + std::string(text));
  }
  void SetLineUserColors(int line, int font, int background) override {
    std::lock_guard g(lock);
    writes.push_back(std::to_string(line) + " colours " + std::to_string(font) + "/" + std::to_string(background));
  }
  std::mutex lock;
  std::vector<std::string> writes;
};

class SysInfoTest : public LinesFixture {
 protected:
  void SetUp() override {
    LinesFixture::SetUp();
    SetShell(&shell);
    SetVersionText("VuZir 3.1");
  }
  void TearDown() override {
    SetShell(nullptr);
    SetVersionText("");
    LinesFixture::TearDown();
  }
  DisplayShell shell;
};

TEST_F(SysInfoTest, OneFactByNameInAnyCase) {
  ASSERT_NE(Load(0,
                 "v = \"\";\n"
                 "a = GetSysInfoVal(\"version\", v);\n"
                 "u = \"keep\";\n"
                 "b = GetSysInfoVal(\"NoSuchKey\", u);\n"
                 "t = 5;\n"
                 "c = 7;\n"
                 "GetSysInfoVal(\"TALKTIME\", t);\n"
                 "GetSysInfoVal(\"ConnectedTime1\", c);\n"
                 "k = 9;\n"
                 "GetSysInfoVal(\"IsBlock\", k);\n"
                 "s = \"x\";\n"
                 "GetSysInfoVal(\"cardserno\", s);\n"
                 "r = \"\" + a + v + \"|\" + b + u + \"|\" + t + c + k + \"|\" + s + \"|\";\n"),
            nullptr);
  RunHere(0);
  EXPECT_EQ(Var(0, "r"), "0VuZir 3.1|-1keep|000||");
}

TEST_F(SysInfoTest, AllFactsIntoADictionary) {
  ASSERT_NE(Load(0,
                 "d = 3;\n"
                 "n = GetSysInfo(d);\n"
                 "r = \"\" + n + \"|\" + d[\"Version\"] + \"|\" + d[\"IsBlock\"] + \"|\" + d[\"TalkTime\"];\n"
                 "d[\"mine\"] = 1;\n"
                 "m = GetSysInfo(d);\n"
                 "r = r + \"|\" + m;\n"),
            nullptr);
  RunHere(0);
  // Without a line drive the blocked value is unknown (-1).
  EXPECT_EQ(Var(0, "r"), "16|VuZir 3.1|-1|0|17");
}

TEST_F(SysInfoTest, TalkTimeCountsFromTheConnectTime) {
  // The run starts with the line idle: the script reports that it runs, the
  // test connects the call and then lets the script go on. The script waits
  // without Sleep: Sleep polls the line, and a poll that notices the call
  // became connected stamps its own connect time over the one set here.
  ASSERT_NE(Load(0,
                 "SendMsg(-1, 20, \"running\", 0);\n"
                 "from = 0;\n"
                 "v = 0;\n"
                 "f0 = 0;\n"
                 "n = 0;\n"
                 "ok = 0;\n"
                 "while (ok == 0)\n"
                 "  RecvMsg(0, 1, from, v, f0, n, ok);\n"
                 "t = 0;\n"
                 "c = 0;\n"
                 "GetSysInfoVal(\"TalkTime\", t);\n"
                 "GetSysInfoVal(\"ConnectedTime1\", c);\n"),
            nullptr);
  Start(0);
  while (SystemQueue(20).Size() == 0) SleepMs(1);
  const int64_t connected = std::time(nullptr) - 30;
  LineAt(0).call.connectTime.store(connected);
  LineAt(0).call.state.store(kCallConnected);
  MsgQueuesOf(*LineAt(0).script).queues[1].Push(TagMsgFields());
  Join(0);
  EXPECT_EQ(Var(0, "c"), std::to_string(connected));
  const int talk = std::stoi(Var(0, "t"));
  EXPECT_GE(talk, 30);
  EXPECT_LT(talk, 30 + 600);
}

TEST_F(SysInfoTest, DisplayWritesTheCallingLinesRow) {
  ASSERT_NE(Load(6,
                 "DispInfo(2, \"third\");\n"
                 "DispInfo(-1, 42);\n"
                 "DispInfo(3, \"beyond the row\");\n"
                 "DispInfo(-6, \"before the row\");\n"
                 "DispInfo(-5, \"first column\");\n"
                 "SetDispColor(3, 12);\n"),
            nullptr);
  RunHere(6);
  const std::vector<std::string> expected = {"6:2=third", "6:-1=42", "6:-5=first column", "6 colours 3/12"};
  EXPECT_EQ(shell.writes, expected);
}

}  // namespace
}  // namespace vz::test
