/*
 * Checks the metrics registry from the outside: tests get a series by family name and label text,
 * change it, then search the text RenderMetrics returns. Series outlive the statement that makes
 * them and are shared by the whole process, so the tests use separate family names and look for
 * blocks instead of comparing the full text.
 */
#include "platform/Metrics.h"

#include <gtest/gtest.h>

#include <string>

namespace vz {
namespace {

TEST(Metrics, LabelValuesAreEscapedAsTheExpositionFormatRequires) {
  struct Row {
    const char* value;
    const char* expected;
  };
  const Row rows[] = {
      {"VIR", "type=\"VIR\""},
      {"a\"b", "type=\"a\\\"b\""},
      {"C:\\voice", "type=\"C:\\\\voice\""},
      {"two\nlines", "type=\"two\\nlines\""},
      {"", "type=\"\""},
  };
  for (const Row& row : rows) EXPECT_EQ(MetricLabel("type", row.value), row.expected) << row.value;
}

TEST(Metrics, RendersEachFamilyWithHelpTypeAndItsSamples) {
  Metric(MetricKind::kCounter, "test_render_total", "Things\\counted\nhere", MetricLabel("kind", "b")).Add(3);
  // Created after kind="b" but expected before it: samples in a family are ordered by label, not
  // by creation.
  Metric(MetricKind::kCounter, "test_render_total", "ignored: the first help stays", MetricLabel("kind", "a")).Add();
  Metric(MetricKind::kGauge, "test_render_depth", "A depth").Set(-4);
  SampledGauge("test_render_sampled", "Read at each render", [] { return 0.5; });
  // A declared family has no sample line, so its TYPE line must run straight into the next
  // family's HELP line.
  DeclareMetric(MetricKind::kCounter, "test_render_declared_total", "Declared only");
  std::string text = RenderMetrics();
  const char* expected[] = {
      "# HELP test_render_total Things\\\\counted\\nhere\n# TYPE test_render_total counter\n"
      "test_render_total{kind=\"a\"} 1\ntest_render_total{kind=\"b\"} 3\n",
      "# HELP test_render_depth A depth\n# TYPE test_render_depth gauge\ntest_render_depth -4\n",
      "# TYPE test_render_sampled gauge\ntest_render_sampled 0.5\n",
      "# TYPE test_render_declared_total counter\n# HELP",
  };
  for (const char* block : expected) EXPECT_NE(text.find(block), std::string::npos) << block << "\n" << text;
}

TEST(Metrics, OneSeriesIsOneMetricWhereverItIsLookedUp) {
  TagMetric& a = Metric(MetricKind::kCounter, "test_same_total", "Same", "x=\"1\"");
  TagMetric& b = Metric(MetricKind::kCounter, "test_same_total", "Same", "x=\"1\"");
  EXPECT_EQ(&a, &b);
  // The callback turns index 1 into x="1", the label used above, so the indexed slot must refer to
  // the existing series.
  TagIndexedMetrics<3> indexed(MetricKind::kCounter, "test_same_total", "Same",
                               [](size_t i) { return "x=\"" + std::to_string(i) + "\""; });
  EXPECT_EQ(&indexed[1], &a);
}

TEST(Metrics, DatabaseStatementsAndErrorsAreCountedByBackEnd) {
  // A failed statement counts in both families: mysql reaches 2 statements and 1 error. The exact
  // totals need these counters untouched earlier in the process. Without an error, odbc has no
  // error series at all, not one at 0.
  CountDbStatement("mysql", false);
  CountDbStatement("mysql", true);
  CountDbStatement("odbc", false);
  std::string text = RenderMetrics();
  EXPECT_NE(text.find("vuzir_db_statements_total{backend=\"mysql\"} 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("vuzir_db_statements_total{backend=\"odbc\"} 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("vuzir_db_errors_total{backend=\"mysql\"} 1\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("vuzir_db_errors_total{backend=\"odbc\"}"), std::string::npos) << text;
}

}  // namespace
}  // namespace vz
