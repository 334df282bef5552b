/*
 * Keeps one registry of metric families, each holding its samples by label text, and writes it out
 * as text. Registration and rendering take the registry's lock, while counting on a metric already
 * obtained is a bare atomic operation. Rendering therefore sees each value as it is at that
 * moment, not one snapshot across metrics.
 */
#include "platform/Metrics.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace vz {

namespace {

struct TagFamily {
  MetricKind kind = MetricKind::kCounter;
  std::string help;
  // Keyed by the label text; map nodes do not move, so references hold.
  std::map<std::string, TagMetric, std::less<>> samples;
  std::function<double()> read;  // sampled gauges only
};

class TagRegistry {
 public:
  // The caller must hold lock. A name already known keeps its first kind and help; the arguments
  // are then ignored.
  TagFamily& Family(MetricKind kind, std::string_view name, std::string_view help) {
    auto it = families_.find(name);
    if (it == families_.end()) {
      it = families_.emplace(std::string(name), TagFamily{kind, std::string(help), {}, {}}).first;
    }
    return it->second;
  }
  std::mutex lock;
  std::map<std::string, TagFamily, std::less<>> families_;
};

// Built on the first call, so static initialisers such as g_dbDeclared can register before main
// runs.
TagRegistry& Registry() {
  // Never destroyed: line threads may count while static objects go away.
  static TagRegistry* registry = new TagRegistry;
  return *registry;
}

// HELP text escapes only the backslash and the newline.
std::string EscapeHelp(std::string_view help) {
  std::string out;
  for (char c : help) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Number(double v) {
  char buf[64];
  // 17 significant digits bring a double back exactly: 0.5 prints as 0.5, but 0.1 as
  // 0.10000000000000001.
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

}  // namespace

TagMetric& Metric(MetricKind kind, std::string_view name, std::string_view help, std::string_view labels) {
  TagRegistry& r = Registry();
  std::lock_guard g(r.lock);
  auto& samples = r.Family(kind, name, help).samples;
  auto it = samples.find(labels);
  // Built in place, because the atomic inside a metric can be neither copied nor moved.
  if (it == samples.end()) it = samples.try_emplace(std::string(labels)).first;
  return it->second;
}

void DeclareMetric(MetricKind kind, std::string_view name, std::string_view help) {
  TagRegistry& r = Registry();
  std::lock_guard g(r.lock);
  r.Family(kind, name, help);
}

void SampledGauge(std::string_view name, std::string_view help, std::function<double()> read) {
  TagRegistry& r = Registry();
  std::lock_guard g(r.lock);
  r.Family(MetricKind::kGauge, name, help).read = std::move(read);
}

std::string MetricLabel(std::string_view name, std::string_view value) {
  std::string out(name);
  out += "=\"";
  for (char c : value) {
    // The value a"b with the name x gives x="a\"b".
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string RenderMetrics() {
  TagRegistry& r = Registry();
  std::lock_guard g(r.lock);
  std::string out;
  for (auto& [name, family] : r.families_) {
    out += "# HELP " + name + " " + EscapeHelp(family.help) + "\n";
    out += "# TYPE " + name + (family.kind == MetricKind::kCounter ? " counter\n" : " gauge\n");
    // The reader runs with the registry's lock held, so it must not register or render metrics
    // itself: the mutex is not recursive. A family that is only declared prints just its HELP and
    // TYPE lines.
    if (family.read) out += name + " " + Number(family.read()) + "\n";
    for (auto& [labels, metric] : family.samples) {
      out += name;
      if (!labels.empty()) out += "{" + labels + "}";
      out += " " + std::to_string(metric.Value()) + "\n";
    }
  }
  return out;
}

namespace {

constexpr char kDbStatements[] = "vuzir_db_statements_total";
constexpr char kDbStatementsHelp[] = "Database statements run, by back-end";
constexpr char kDbErrors[] = "vuzir_db_errors_total";
constexpr char kDbErrorsHelp[] = "Database statements that failed, by back-end";

// Listed from program start, before the first statement.
[[maybe_unused]] const bool g_dbDeclared = (DeclareMetric(MetricKind::kCounter, kDbStatements, kDbStatementsHelp),
                                            DeclareMetric(MetricKind::kCounter, kDbErrors, kDbErrorsHelp), true);

}  // namespace

void CountDbStatement(std::string_view backend, bool failed) {
  std::string label = MetricLabel("backend", backend);
  Metric(MetricKind::kCounter, kDbStatements, kDbStatementsHelp, label).Add();
  // A failed statement counts in both families, so errors divided by statements is the failure
  // rate.
  if (failed) Metric(MetricKind::kCounter, kDbErrors, kDbErrorsHelp, label).Add();
}

}  // namespace vz
