// Files, directories, disk and memory figures.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>

#include "engine/Host.h"
#include "engine/TagBuiltin.h"
#include "platform/LocalPath.h"
#include "sys/FileSystem.h"
#include "sys/SysBuiltins.h"

namespace vz {

namespace {

// A size or count into a variable: an integer while it fits, else a float.
void SetSize(TagVar& v, int64_t bytes) {
  if (bytes <= INT32_MAX) {
    v.SetInt(static_cast<int32_t>(bytes));
  } else {
    v.SetFloat(static_cast<double>(bytes));
  }
}

// FileMove(source, target): target text moves, 0 deletes, 1 truncates.
// Returns 0, the system's error code, or -4 for any other target.
class TagFileMove final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    std::string source = LocalPath(TextFormArg(0));
    if (IsText(1)) return MoveFile(source, LocalPath(TextArg(1)));
    if (Arg(1).type() != kInt) return -4;
    switch (Arg(1).intField()) {
      case 0: return ::unlink(source.c_str()) == 0 ? 0 : errno;
      case 1: return Truncate(source);
      default: return -4;
    }
  }

 private:
  static int32_t Truncate(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
  }
};

// FileCopy(source, target): replaces an existing target; 0 or -4.
class TagFileCopy final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    std::error_code ec;
    std::filesystem::copy_file(LocalPath(TextFormArg(0)), LocalPath(TextFormArg(1)),
                               std::filesystem::copy_options::overwrite_existing, ec);
    return ec ? -4 : 0;
  }
};

// FileLenTime(name, var length, var time): 0; -1 name not a text; -2 no match.
class TagFileLenTime final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    if (!IsText(0)) return -1;
    std::vector<TagFoundFile> files = MatchFiles(LocalPath(TextArg(0)));
    if (files.empty()) return -2;
    SetSize(Arg(1), files[0].info.st_size);
    Arg(2).SetText(FileTimeText(files[0].info.st_mtime));
    return 0;
  }
};

// GetFileList(pattern, var names, var sizes, var times): the regular files
// matching; returns their number.
class TagGetFileList final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    int32_t n = 0;
    for (const TagFoundFile& f : MatchFiles(LocalPath(TextFormArg(0)))) {
      if (!S_ISREG(f.info.st_mode)) continue;
      TagVar key(n++);
      Entry(1, key, [&](TagVar& v) { v.SetText(f.name); });
      Entry(2, key, [&](TagVar& v) { SetSize(v, f.info.st_size); });
      Entry(3, key, [&](TagVar& v) { v.SetText(FileTimeText(f.info.st_mtime)); });
    }
    return n;
  }

 private:
  // Writes entry `key` of out-argument i; a constant is skipped.
  template <class Set>
  void Entry(int i, const TagVar& key, Set set) {
    if (!Arg(i).isConst) set(*Arg(i).ElementForWrite(key));
  }
};

// IsDirExist(name, var exists): 0; -1 name not a text; -2 nothing of that name.
class TagIsDirExist final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    if (!IsText(0)) return -1;
    struct stat info {};
    bool exists = ::stat(LocalPath(TextArg(0)).c_str(), &info) == 0;
    Arg(1).SetInt(exists ? 1 : 0);
    return exists ? 0 : -2;
  }
};

class TagMakeDir final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    if (!IsText(0)) return -1;
    return ::mkdir(LocalPath(TextArg(0)).c_str(), 0777) == 0 ? 0 : -1;
  }
};

class TagRemoveDir final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override { return ::rmdir(LocalPath(TextFormArg(0)).c_str()) == 0 ? 0 : -1; }
};

class TagGetCurWorkDir final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    std::error_code ec;
    Arg(0).SetText(std::filesystem::current_path(ec).string());
    return 0;
  }
};

// SetCurWorkDir(path): for the whole process. -1 when the directory cannot
// be entered, so a script does not go on in the wrong place unawares.
class TagSetCurWorkDir final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    std::string path = TextFormArg(0);
    WriteLog("SetCurWorkDir:" + path);
    return ::chdir(LocalPath(path).c_str()) == 0 ? 0 : -1;
  }
};

// GetDiskSpace(folder, var total, var free): MiB of the folder's volume
// (the current one for an empty or non-text folder). 1 done, 0 failed.
class TagGetDiskSpace final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    std::string folder = IsText(0) && !TextArg(0).empty() ? LocalPath(TextArg(0)) : std::string(".");
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0) return 0;
    constexpr uint64_t kMiB = 1048576;
    SetSize(Arg(1), static_cast<int64_t>(uint64_t{fs.f_blocks} * fs.f_frsize / kMiB));
    SetSize(Arg(2), static_cast<int64_t>(uint64_t{fs.f_bavail} * fs.f_frsize / kMiB));
    return 1;
  }
};

// GetMemInfo(var working set, var peak, var page file, var peak): KiB;
// returns the working set.
class TagGetMemInfo final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    TagMemInfo m = ReadMemInfo().value_or(TagMemInfo{});
    const int64_t values[] = {m.workingSet, m.peakWorkingSet, m.pageFile, m.peakPageFile};
    for (int i = 0; i < 4; ++i) SetSize(Arg(i), values[i]);
    return static_cast<int32_t>(m.workingSet);
  }
};

const TagBuiltinEntry kFileBuiltins[] = {
    {"FileMove(", Make<TagFileMove>},         {"FileCopy(", Make<TagFileCopy>},
    {"FileLenTime(", Make<TagFileLenTime>},   {"GetFileList(", Make<TagGetFileList>},
    {"IsDirExist(", Make<TagIsDirExist>},     {"MakeDir(", Make<TagMakeDir>},
    {"RemoveDir(", Make<TagRemoveDir>},       {"GetCurWorkDir(", Make<TagGetCurWorkDir>},
    {"SetCurWorkDir(", Make<TagSetCurWorkDir>}, {"GetDiskSpace(", Make<TagGetDiskSpace>},
    {"GetMemInfo(", Make<TagGetMemInfo>},
};

}  // namespace

void RegisterFileBuiltins() { RegisterBuiltins(kFileBuiltins); }

}  // namespace vz
