/*
 * Tests named events whose state is the existence of a file: setting creates it, resetting removes
 * it, and whoever knows the directory and name shares the event. The tests drive one event from a
 * single process, from shell commands that touch or test the path, and from a forked child.
 */
#include "platform/NamedEvent.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TempDir.h"

extern char** environ;

namespace vz {
namespace {

using test::TempDir;

// With pidOut the child keeps running, 0 only means it was started, and the caller must reap it.
// Otherwise the call waits and returns the exit status, or -1 when the spawn fails or a signal
// ends the shell.
int RunShell(const std::string& script, pid_t* pidOut = nullptr) {
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  if (pidOut) {
    *pidOut = pid;
    return 0;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Event names here contain spaces, so the shell needs the quotes; s itself must hold no single
// quote.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

TEST(TagNamedEvent, SetResetAndWaitInOneProcess) {
  TempDir dir;
  TagNamedEvent quit(dir.Path(), "VuZir Quit");
  TagNamedEvent show(dir.Path(), "VuZir Show");
  EXPECT_FALSE(quit.IsSet());
  EXPECT_FALSE(quit.Wait(30));
  ASSERT_TRUE(quit.Set());
  EXPECT_TRUE(quit.IsSet());
  EXPECT_TRUE(quit.Set());      // setting twice is harmless
  EXPECT_TRUE(quit.Wait(0));    // manual reset: stays set after a wait
  EXPECT_TRUE(quit.IsSet());
  EXPECT_FALSE(show.IsSet());   // events are independent
  ASSERT_TRUE(quit.Reset());
  EXPECT_FALSE(quit.IsSet());
  EXPECT_TRUE(quit.Reset());    // resetting a clear event is fine
}

TEST(TagNamedEvent, AnotherProcessSetsIt) {
  TempDir dir;
  TagNamedEvent quit(dir.Path(), "VuZir Quit");
  pid_t pid = 0;
  // The delay lets Wait normally begin before the redirection creates the empty file.
  ASSERT_EQ(RunShell("sleep 0.2; : > " + Quoted(quit.Path()), &pid), 0);
  EXPECT_TRUE(quit.Wait(20000));
  int status = 0;
  waitpid(pid, &status, 0);
}

TEST(TagNamedEvent, AnotherProcessSeesItSetAndReset) {
  TempDir dir;
  TagNamedEvent autorun(dir.Path(), "AutoRun Quit");
  std::string test = "test -e " + Quoted(autorun.Path());
  EXPECT_NE(RunShell(test), 0);
  autorun.Set();
  EXPECT_EQ(RunShell(test), 0);
  autorun.Reset();
  EXPECT_NE(RunShell(test), 0);
}

TEST(TagNamedEvent, ChildWaitsForTheParent) {
  TempDir dir;
  TagNamedEvent show(dir.Path(), "VuZir Show");
  pid_t pid = fork();
  // The child opens the event by name and reports through its exit status. _exit skips the
  // destructors and exit handlers inherited from the test process. Set may come before or after
  // the child's wait begins; the event stays set, so both orders work.
  if (pid == 0) _exit(TagNamedEvent(dir.Path(), "VuZir Show").Wait(20000) ? 0 : 1);
  ASSERT_TRUE(show.Set());
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace vz
