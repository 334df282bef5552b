/*
 * Checks which directory RuntimeDir picks from the environment (its own variable, then the XDG
 * one, then a per-user path in /tmp), the mode it creates it with, and how RuntimePath builds file
 * names. The environment belongs to the whole process, so each test changes it through guards that
 * restore it on leaving the scope.
 */
#include "platform/RuntimeDir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/TempDir.h"

namespace vz {
namespace {

using test::TempDir;

// Sets or clears an environment variable for one test and restores it.
class EnvVar {
 public:
  // The old value is copied because setenv may invalidate the pointer from getenv. hadOld_ tells a
  // variable that was empty from one that was unset. A null value unsets the variable.
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old, hadOld_ = true;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvVar() {
    if (hadOld_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard; string literals do.
  const char* name_;
  std::string old_;
  bool hadOld_ = false;
};

// If stat fails, the zeroed struct gives mode 0 besides the reported failure. The mask drops the
// file type bits.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(RuntimeDir, OwnVariableWinsAndIsCreatedPrivate) {
  TempDir tmp;
  // Neither the directory nor its parents exist yet, so the whole chain must be created.
  std::string want = tmp / "a/b/run";
  EnvVar own("VUZIR_RUNTIME_DIR", want.c_str());
  EnvVar xdg("XDG_RUNTIME_DIR", tmp.Path().c_str());
  EXPECT_EQ(RuntimeDir(), want);
  EXPECT_EQ(ModeOf(want), 0700u);
}

TEST(RuntimeDir, XdgDirectoryGetsAVuzirFolder) {
  TempDir tmp;
  EnvVar own("VUZIR_RUNTIME_DIR", nullptr);
  EnvVar xdg("XDG_RUNTIME_DIR", tmp.Path().c_str());
  EXPECT_EQ(RuntimeDir(), tmp / "vuzir");
  EXPECT_EQ(ModeOf(tmp / "vuzir"), 0700u);
}

TEST(RuntimeDir, FallsBackToTmpPerUser) {
  EnvVar own("VUZIR_RUNTIME_DIR", nullptr);
  EnvVar xdg("XDG_RUNTIME_DIR", nullptr);
  EXPECT_EQ(RuntimeDir(), "/tmp/vuzir-" + std::to_string(getuid()));
}

TEST(RuntimeDir, RefusesASymlink) {
  TempDir tmp;
  std::filesystem::create_directory(tmp / "real");
  // The target is a real directory, so only the link itself can cause the refusal, reported as an
  // empty path.
  std::filesystem::create_directory_symlink(tmp / "real", tmp / "link");
  EnvVar own("VUZIR_RUNTIME_DIR", (tmp / "link").c_str());
  EXPECT_EQ(RuntimeDir(), "");
}

TEST(RuntimePath, NamesStayInTheDirectory) {
  EXPECT_EQ(RuntimePath("/r", "VuZir from Nerovalle", ".lock"), "/r/VuZir from Nerovalle.lock");
  // Slashes become underscores while dots stay, which leaves a single path component.
  EXPECT_EQ(RuntimePath("/r", "../x/y", ".event"), "/r/.._x_y.event");
}

}  // namespace
}  // namespace vz
