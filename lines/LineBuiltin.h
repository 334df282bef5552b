// The base of the telephony built-ins: a built-in that works on the line's
// call object. Without a call object (a script compiled with no line) it
// returns -1. Built and run on the line's run thread like every built-in.
#pragma once
#include <string>

#include "engine/TagBuiltin.h"
#include "engine/TagNvCall.h"
#include "engine/TagTelBasic.h"

namespace vz {

class TagLineBuiltin : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() final {
    TagNvCall* call = Call();
    return call ? RunOn(*call) : -1;
  }

 protected:
  virtual int32_t RunOn(TagNvCall& call) = 0;
  // Argument i as a voice name resolved against the line's sound directory.
  std::string VoicePathArg(int i) const;
  // The argument variables, in order, as a call-object operation takes them.
  TagVarList ArgList() const;
};

// Records a dial built-in's result: a negative result with the dial failure
// mode 1 marks the call failed (state 11); otherwise a negative result
// becomes the script's last dial result. Returns the result.
int32_t NoteDialFailure(TagNvCall& call, TagTelBasic& main, int32_t result);

// The bytes SetSigRawData makes of a hexadecimal text: blanks skipped, each
// pair of digits one byte, a last single digit one byte; at any other
// character reading stops and zero bytes follow up to the text's length.
std::string ParseSigHex(const std::string& text);

}  // namespace vz
