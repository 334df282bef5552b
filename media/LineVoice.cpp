/*
 * Resolves voice names for a line and keeps what the line's script owns: its memory voices and its
 * number voice file. Both live in one service object reached through LineService, so they end
 * together. AppendToNumberVoice opens the file through OpenNumberFile, which also notes its path
 * for the service's destructor.
 */
#include "media/LineVoice.h"

#include <cstdio>
#include <filesystem>

#include "engine/Host.h"
#include "engine/ScriptServices.h"
#include "media/VocFile.h"
#include "platform/LocalPath.h"

namespace vz {

namespace {

// The line's memory voices, and the number voice file to delete when the
// script ends.
class TagLineVoiceService final : public TagScriptService {
 public:
  ~TagLineVoiceService() override {
    if (numberFile.empty()) return;
    // The file may already be gone, as after PlayNumber has played it, so a failed removal is not
    // an error.
    std::error_code ignored;
    std::filesystem::remove(LocalPath(numberFile), ignored);
  }
  TagMemVocs voices;
  std::string numberFile;
};

TagLineVoiceService& LineService(TagTelBasic& main) {
  return ScriptService<TagLineVoiceService>(main, kSlotMemVoices);
}

struct FileCloser {
  // unique_ptr does not call its deleter for a null pointer, so f needs no check.
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens the number voice file: emptied ("w+b") or kept for adding ("r+b",
// created when missing). The service remembers it for deletion.
FilePtr OpenNumberFile(TagTelBasic& main, bool empty) {
  std::string path = NumberVoicePath(main);
  LineService(main).numberFile = path;
  std::string local = LocalPath(path);
  FilePtr f(std::fopen(local.c_str(), empty ? "w+b" : "r+b"));
  // "r+b" does not create a file, so a missing one is opened a second time with "w+b".
  if (!f && !empty) f.reset(std::fopen(local.c_str(), "w+b"));
  return f;
}

}  // namespace

const std::string& CurrentSoundDir(const TagTelBasic& main) {
  int index = main.settings.play.soundDirIndex;
  // An index outside 0 to 2 falls back to the first directory.
  return main.settings.play.soundDirs[index >= 0 && index < 3 ? index : 0];
}

std::string ScriptVoicePath(const TagTelBasic& main, std::string_view name) {
  return ResolveVocPath(name, CurrentSoundDir(main), main.settings.play.voiceExt);
}

std::string NumberVoicePath(const TagTelBasic& main) {
  return Format("%st%d%s", CurrentSoundDir(main).c_str(), main.settings.lineNo, main.settings.play.voiceExt.c_str());
}

TagMemVocs* LineMemVocs(TagTelBasic& main, bool create) {
  // A mere lookup stops here, so it does not create a service for a line that has none.
  if (!create && !ExistingService(main, kSlotMemVoices)) return nullptr;
  return &LineService(main).voices;
}

std::shared_ptr<const MemStruct> FindLineMemVoc(TagTelBasic& main, const std::string& path) {
  return FindMemVoc(LineMemVocs(main, false), path);
}

int AppendToNumberVoice(TagTelBasic& main, const std::vector<std::string>& vocPaths, bool empty) {
  FilePtr out = OpenNumberFile(main, empty);
  if (!out) {
    WriteLog(Format("Open file error: %s", NumberVoicePath(main).c_str()));
    return -1;
  }
  int result = 0;
  for (const std::string& path : vocPaths) {
    // One failed file sets the result to -2, but the loop goes on with the rest.
    if (AppendVoc(out.get(), path) != 0) result = -2;
  }
  return result;
}

}  // namespace vz
