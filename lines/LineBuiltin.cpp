/*
 * Shared steps of the telephony built-ins: resolving voice names, gathering arguments and
 * recording a failed dial.
 */
#include "lines/LineBuiltin.h"

#include "media/LineVoice.h"

namespace vz {

std::string TagLineBuiltin::VoicePathArg(int i) const {
  return ScriptVoicePath(MainScript(), IsText(i) ? TextArg(i) : TextFormArg(i));
}

TagVarList TagLineBuiltin::ArgList() const {
  TagVarList list;
  for (int i = 0; i < ArgCount(); ++i) list.push_back(&Arg(i));
  return list;
}

// With mode 1, a result of -3 sets the state and leaves lastDialResult as it was.
int32_t NoteDialFailure(TagNvCall& call, TagTelBasic& main, int32_t result) {
  if (result >= 0) return result;
  if (call.dialFailureMode == 1) {
    call.state.store(kCallDialFailed);
  } else {
    main.runState.lastDialResult = result;
  }
  return result;
}

}  // namespace vz
