// A line's voice settings put to use: voice names resolved against the
// line's sound directory, the line's memory voices, and its number voice
// file (which doubles as the collection file of play-to-file mode).
//
// Ownership: the memory voices and the number voice file belong to the main
// script (a TagScriptService in kSlotMemVoices), destroyed with it; the
// service deletes the number voice file then. Only the line's run thread
// calls these functions.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/TagTelBasic.h"
#include "media/TagMemVocs.h"

namespace vz {

// The current sound directory of the line (empty when none is set).
const std::string& CurrentSoundDir(const TagTelBasic& main);
// The voice name resolved against the line's sound directory and extension.
std::string ScriptVoicePath(const TagTelBasic& main, std::string_view name);
// The line's number voice file "%st%d%s": sound directory, line, extension.
std::string NumberVoicePath(const TagTelBasic& main);

// The line's memory voice store; created on first use when `create`, else
// null when the line has none yet.
TagMemVocs* LineMemVocs(TagTelBasic& main, bool create);
// The memory voice under a resolved path: the line's own first, then the
// process-wide store; null when neither holds it.
std::shared_ptr<const MemStruct> FindLineMemVoc(TagTelBasic& main, const std::string& path);

// Appends resolved voice files to the number voice file, emptied first when
// `empty` is set (also with no files: play-to-file mode starts that way).
// 0; -1 when the number voice file cannot be opened; -2 when a voice file
// could not be opened (logged and skipped; the others are appended).
int AppendToNumberVoice(TagTelBasic& main, const std::vector<std::string>& vocPaths, bool empty);

}  // namespace vz
