// Registration of the voice and media built-ins, and the PC sound player
// behind the call object's base playback.
#pragma once

namespace vz {

// LoadVocFile, UnloadVocFile, TrimVocFile, MixVocFile.
void RegisterVoiceBuiltins();
// PlayNumber and PcPlayNumber.
void RegisterNumberBuiltins();
// Makes the base playback of every call object play through TagWavePlay.
void InstallPcPlayer();

}  // namespace vz
