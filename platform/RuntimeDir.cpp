/*
 * Picks a directory from the environment, creates its missing levels, then checks the result
 * before handing it out. RuntimePath only joins strings and creates nothing.
 */
#include "platform/RuntimeDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vz {

namespace {

// mkdir -p with mode 0700 for every level we create.
bool MakeDirs(const std::string& path) {
  // Starting at 1 skips a leading slash: /run/a/b makes /run, /run/a, then /run/a/b. A level that
  // exists already counts as made, whatever it is, so RuntimeDir checks the last one afterwards.
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// A directory (not a symlink to one) owned by this user.
bool IsOurDirectory(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself, where stat would follow it and report the target's type and
  // owner.
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid();
}

std::string ChooseDir() {
  if (const char* own = std::getenv("VUZIR_RUNTIME_DIR"); own && *own) return own;
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) return std::string(xdg) + "/vuzir";
  return "/tmp/vuzir-" + std::to_string(getuid());
}

}  // namespace

std::string RuntimeDir() {
  std::string dir = ChooseDir();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (!MakeDirs(dir) || !IsOurDirectory(dir)) return {};
  return dir;
}

std::string RuntimePath(const std::string& dir, std::string_view name, std::string_view suffix) {
  std::string file(name);
  for (char& c : file) {
    if (c == '/' || c == '\0') c = '_';
  }
  return dir + "/" + file + std::string(suffix);
}

}  // namespace vz
