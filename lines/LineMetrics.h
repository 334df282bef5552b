// Counters of what scripts do on their lines, by line type, for the
// metrics endpoint. Called on the line threads where the events happen.
#pragma once
#include <cstdint>

namespace vz {

// Keys a key built-in took from the line (end key included).
void CountKeysReceived(int lineType, int32_t keys);
// A Record( that wrote its file.
void CountRecordingWritten(int lineType);
// A line whose script could not start: it did not compile, or its load failed.
void CountScriptRunFailure();

}  // namespace vz
