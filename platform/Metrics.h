// Process-wide metrics in Prometheus terms, for the metrics endpoint.
//
// A metric is one atomic: it is registered once (under the registry's lock)
// and then updated without a lock by the code where the event happens; the
// endpoint renders the registry as text exposition. Metrics are never
// removed, so a reference to one stays valid for the life of the process.
// Any thread may register, update and render.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vz {

class TagMetric {
 public:
  void Add(int64_t n = 1) { value_.fetch_add(n, std::memory_order_relaxed); }
  void Set(int64_t v) { value_.store(v, std::memory_order_relaxed); }
  int64_t Value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> value_{0};
};

enum class MetricKind { kCounter, kGauge };

// The metric NAME{LABELS}, registered with its family on first use. labels
// is the text between the braces (build it with MetricLabel), empty for
// none. The family's kind and help come from its first registration.
TagMetric& Metric(MetricKind kind, std::string_view name, std::string_view help, std::string_view labels = {});

// Registers a family before its first sample, so that scrapers see it
// (HELP and TYPE lines) from the start.
void DeclareMetric(MetricKind kind, std::string_view name, std::string_view help);

// A gauge whose value is read when the metrics are rendered: figures of the
// whole process such as its resident memory. A second registration of the
// name replaces the reader.
void SampledGauge(std::string_view name, std::string_view help, std::function<double()> read);

// name="value", the value escaped as the exposition format requires.
std::string MetricLabel(std::string_view name, std::string_view value);

// Every registered family in the Prometheus text exposition format 0.0.4.
std::string RenderMetrics();

// Metrics of one family told apart by a small index (a line type, a call
// state). The labels of an index are made once; after its first use an
// index's metric is reached without the registry's lock.
template <size_t N>
class TagIndexedMetrics {
 public:
  TagIndexedMetrics(MetricKind kind, std::string name, std::string help, std::function<std::string(size_t)> labels)
      : kind_(kind), name_(std::move(name)), help_(std::move(help)), labels_(std::move(labels)) {
    DeclareMetric(kind_, name_, help_);
  }
  // i must be below N.
  TagMetric& operator[](size_t i) {
    TagMetric* m = slots_[i].load(std::memory_order_acquire);
    if (!m) {
      m = &Metric(kind_, name_, help_, labels_(i));
      slots_[i].store(m, std::memory_order_release);
    }
    return *m;
  }

 private:
  MetricKind kind_;
  std::string name_, help_;
  std::function<std::string(size_t)> labels_;
  std::atomic<TagMetric*> slots_[N] = {};
};

// The counting point of the database back-ends: one statement run through
// `backend` (a short name such as "mysql", "odbc", "pgsql"), failed or not.
// Counts vuzir_db_statements_total and vuzir_db_errors_total by back-end.
void CountDbStatement(std::string_view backend, bool failed);

}  // namespace vz
