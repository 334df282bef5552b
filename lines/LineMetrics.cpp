/*
 * Counts script events in process-wide metrics: keys and recordings go to a slot chosen by line
 * type, start failures to a single unlabelled counter. The metrics are created during static
 * initialisation, and the functions below only add to them.
 */
#include "lines/LineMetrics.h"

#include "engine/TagCallState.h"
#include "platform/Metrics.h"

namespace vz {

namespace {

// Registered at program start, so that the families are listed before the
// first event.
TagIndexedMetrics<kLineTypeSlots> g_keys(MetricKind::kCounter, "vuzir_keys_received_total",
                                         "DTMF keys scripts took from their lines", LineTypeLabel);
TagIndexedMetrics<kLineTypeSlots> g_recordings(MetricKind::kCounter, "vuzir_recordings_written_total",
                                               "Recordings written by Record(", LineTypeLabel);
TagMetric& g_runFailures = Metric(MetricKind::kCounter, "vuzir_script_run_failures_total",
                                  "Line scripts that could not start running (compile or load failure)");

}  // namespace

void CountKeysReceived(int lineType, int32_t keys) {
  // A zero or negative count adds nothing, so the counter cannot go down.
  if (keys > 0) g_keys[LineTypeSlot(lineType)].Add(keys);
}

void CountRecordingWritten(int lineType) { g_recordings[LineTypeSlot(lineType)].Add(); }

void CountScriptRunFailure() { g_runFailures.Add(); }

}  // namespace vz
