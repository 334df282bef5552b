// Programs started by scripts: command-line splitting and Exec's wait,
// exit-code, terminate and keep-running paths with real programs.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>

#include "SysScript.h"
#include "platform/Clock.h"
#include "sys/Process.h"

namespace vz::test {
namespace {

using Args = std::vector<std::string>;

TEST(SplitCommandLine, QuotesAndBackslashes) {
  struct Case {
    const char* line;
    Args args;
  };
  const std::vector<Case> cases = {
      {"sleep 10", {"sleep", "10"}},
      {"  a \t b  ", {"a", "b"}},
      {R"(sh -c "exit 3")", {"sh", "-c", "exit 3"}},
      {R"(a "" b)", {"a", "", "b"}},
      {R"(a"b c"d)", {"ab cd"}},
      {R"("say ""hi""")", {"say \"hi\""}},
      {R"(C:\dir\prog.exe x)", {R"(C:\dir\prog.exe)", "x"}},
      {R"(a\"b)", {"a\"b"}},
      {R"(a\\"b c")", {R"(a\b c)"}},
      {R"(a\\\"b)", {R"(a\"b)"}},
      {"'single quotes' stay", {"'single", "quotes'", "stay"}},
      {"$HOME;rm *", {"$HOME;rm", "*"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

// Runs `Exec(command, wait, code)` with code preset; returns {result, code}.
std::pair<int32_t, int32_t> Exec(const TempDir& dir, const std::string& command, int wait, int code) {
  SysScript s(dir, "code = " + std::to_string(code) + ";\nr = Exec(\"" + command + "\", " + std::to_string(wait) +
                       ", code);\n");
  EXPECT_TRUE(s.Run()) << command;
  return {s.Int("r"), s.Int("code")};
}

// Waits up to 30 s for a file to appear.
bool Appears(const std::string& path) {
  for (int i = 0; i < 600 && !std::filesystem::exists(path); ++i) SleepMs(50);
  return std::filesystem::exists(path);
}

// The pid a test program wrote, once it is there.
pid_t PidFrom(const std::string& path) {
  for (int i = 0; i < 600; ++i) {
    std::string text = ReadFile(path);
    if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::stol(text));
    SleepMs(50);
  }
  return -1;
}

TEST(Exec, WaitsForTheExitCode) {
  TempDir dir;
  EXPECT_EQ(Exec(dir, R"(sh -c \"exit 3\")", 60, 0), std::make_pair(0, 3));
  EXPECT_EQ(Exec(dir, "true", 60, 9), std::make_pair(0, 0));
  EXPECT_EQ(Exec(dir, "false", 60, 0), std::make_pair(0, 1));
  // A program named with backslashes is found as platform paths are.
  EXPECT_EQ(Exec(dir, R"(\\bin\\sh -c \"exit 4\")", 60, 0), std::make_pair(0, 4));
  EXPECT_EQ(Exec(dir, "/no/such/program", 60, 7), std::make_pair(-1, 7));
  EXPECT_EQ(Exec(dir, "", 60, 7), std::make_pair(-1, 7));
}

TEST(Exec, ArgumentsReachTheProgramLiterally) {
  TempDir dir;
  // The shell only runs because it was asked to; what follows "sh -c" is its
  // program, the rest are literal arguments ($1 .. $3) with no expansion.
  std::string cmd = R"(sh -c \"printf '%s|' \\\"$@\\\" > ')" + dir.Path() +
                    R"(/args'\" sh \"a b\" * $HOME)";
  EXPECT_EQ(Exec(dir, cmd, 60, 0).first, 0);
  EXPECT_EQ(ReadFile(dir / "args"), "a b|*|$HOME|");
}

TEST(Exec, NoWaitLeavesTheProgramRunning) {
  TempDir dir;
  std::string done = dir / "done";
  EXPECT_EQ(Exec(dir, R"(sh -c \"sleep 0.2; echo x > )" + done + R"(\")", 0, 0).first, 2);
  EXPECT_TRUE(Appears(done));
}

TEST(Exec, TimeOutWithCodeZeroKeepsItRunning) {
  TempDir dir;
  std::string pidFile = dir / "pid";
  auto [r, code] = Exec(dir, R"(sh -c \"echo $$ > )" + pidFile + R"(; exec sleep 60\")", 1, 0);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(code, 0);
  pid_t pid = PidFrom(pidFile);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(::kill(pid, 0), 0) << "still running";
  ::kill(pid, SIGKILL);  // reaped by the platform's background wait
}

TEST(Exec, TimeOutWithCodeSetTerminatesIt) {
  TempDir dir;
  std::string pidFile = dir / "pid";
  auto [r, code] = Exec(dir, R"(sh -c \"echo $$ > )" + pidFile + R"(; exec sleep 60\")", 1, 1);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(code, 1);
  pid_t pid = PidFrom(pidFile);
  ASSERT_GT(pid, 0);
  // Terminated and reaped before Exec returned: the pid is gone.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcess, WaitStopsWhenCancelled) {
  auto child = TagChildProcess::Start({"sleep", "60"});
  ASSERT_TRUE(child);
  EXPECT_FALSE(child->Wait(60000, nullptr, [] { return true; }));
  pid_t pid = child->pid();
  child->Terminate();
  EXPECT_EQ(::kill(pid, 0), -1);
}

}  // namespace
}  // namespace vz::test
