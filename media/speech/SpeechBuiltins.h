// Registration of the text-to-speech built-ins, and the speech engine of the
// call objects' TxtSpeak.
#pragma once

namespace vz {

// SetTtsPara, TxtSpeak, PcTxtSpeak, TxtSpeakToFile; also installs the engine.
void RegisterSpeechBuiltins();

}  // namespace vz
