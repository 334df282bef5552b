// The script functions a line type calls back for SIP account questions:
// one process-wide slot per SetOnSip... built-in, each remembering the
// function variable and the script that set it.
//
// The slots are guarded by one (recursive) lock, held while a callback runs,
// so a script that ends (and forgets its slots) waits for a callback in
// progress.
#pragma once
#include <string>

namespace vz {

class TagTelBasic;
class TagVar;

enum class TagSipCallback { kGetAccPwd = 0, kGetAccPwdIp = 1, kRegisterNotify = 2 };

// Remembers `function` (a variable of `main`) for the slot; the script
// forgets its slots when it ends.
void RememberSipCallback(TagSipCallback which, TagVar* function, TagTelBasic& main);

// Runs the remembered function: its first parameter receives `text`, its
// second and third go to the outputs; returns its result as an integer.
// -100 when nothing is remembered, -101 when the variable is not a function,
// -102 when the function has fewer than 3 parameters, -103 when this thread
// is nested as deep as calls may go. The callback is one level of calls, as
// a line's call of the function is; a limit met inside it is reported and
// ends the script's run as it would on the line.
int32_t RunSipCallback(TagSipCallback which, const std::string& text, std::string* out1, std::string* out2);

}  // namespace vz
