// The system speech engine: espeak-ng, resampled to 8000 Hz with soxr.
//
// espeak-ng keeps its state in globals and is not thread-safe, so every call
// into it goes through one process-wide lock; any thread may call these
// functions. The engine starts on first use and stays until exit; a start
// that failed is tried again by the next call.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace vz {

// Starts the engine: 0, or the engine's status code (negative) when it
// cannot start (no voice data, a voice missing).
int32_t StartEspeak();

// Speaks UTF-8 text, Mandarin (hanzi or pinyin with tone digits) or English,
// into 16-bit samples at 8000 Hz appended to `out`. 0, or the engine's
// status code (negative).
int32_t EspeakToSamples(std::string_view utf8, bool chinese, std::vector<int16_t>& out);

}  // namespace vz
