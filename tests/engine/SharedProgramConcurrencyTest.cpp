// Instances of one compiled program run at once, each on its own thread:
// nothing they run may write what another instance reads (ThreadSanitizer
// runs this too), and each computes what it would compute alone.
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CompileFixture.h"
#include "engine/ScriptLimits.h"

namespace vz {
namespace {

using test::CompileFixture;
using test::WriteFile;

// Every kind of operation the run loops know, calls in calm loops and
// straight bodies, a dictionary, texts, a timer, and what Eval and RunLine
// compile while the other instances run the same statements.
constexpr const char* kScript = R"(ticks = 0;
function tick()
{
  ticks = ticks + 1;
}
function sum(n)
{
  s = 0;
  j = 0;
  while (j < n)
  {
    s = s + j * _lineNo;
    j++;
  }
  return(s);
}
function add(a, b)
{
  return(a + b);
}
StartTimer(tick, 0.001);
round = 0;
text = "";
total = 0;
while (round < 300)
{
  v = sum(20);
  key = round % 7;
  d[key] = v + round;
  c = add(round, _lineNo);
  text = text + _lineNo;
  m = round % 3;
  switch (m)
  {
    case (0)
    {
      e = Eval("v + 1");
      total = total + e;
    }
    default()
    {
      RunLine("total = total + c;");
    }
  }
  round++;
}
kept = 0;
for (k in d)
  kept = kept + d[k];
StopTimer(0);
)";

// What one instance on line n leaves: sum(20) is 190 * n.
struct Expected {
  int32_t total = 0;
  int32_t kept = 0;
};
Expected ExpectedFor(int32_t n) {
  Expected e;
  int32_t v = 190 * n;
  for (int32_t round = 0; round < 300; ++round) e.total += round % 3 == 0 ? v + 1 : round + n;
  for (int32_t k = 0; k < 7; ++k) {
    int32_t last = k + 7 * ((299 - k) / 7);  // the last round that wrote key k
    e.kept += v + last;
  }
  return e;
}

class SharedProgramConcurrencyTest : public CompileFixture {};

TEST_F(SharedProgramConcurrencyTest, InstancesOfOneProgramRunAtOnce) {
  constexpr int kLines = 8;
  WriteFile("many.nvs", kScript);
  TagMemNvs::Cache().Clear();
  std::vector<std::unique_ptr<TagNvCall>> calls;
  std::vector<std::unique_ptr<TagTelBasic>> scripts;
  for (int n = 0; n < kLines; ++n) {
    calls.push_back(std::make_unique<TagNvCall>());
    calls.back()->lineType = kLineVirtual;
    scripts.push_back(std::make_unique<TagTelBasic>("many.nvs", n, calls.back().get(), nullptr));
    ASSERT_EQ(scripts.back()->resultCode, 0) << Records();
    ASSERT_EQ(&scripts.back()->Program(), &scripts.front()->Program());
  }
  std::vector<std::thread> threads;
  for (auto& s : scripts) {
    threads.emplace_back([&s] {
      TakeLimitFault();
      s->settings.runOnce = true;
      // Twice: the second run starts from what the first left.
      s->Run();
      s->Run();
    });
  }
  for (auto& t : threads) t.join();
  for (int n = 0; n < kLines; ++n) {
    SCOPED_TRACE(n);
    TagTelBasic& s = *scripts[n];
    Expected want = ExpectedFor(n);
    EXPECT_EQ(s.FindVar("total")->ToInt(), want.total);
    EXPECT_EQ(s.FindVar("kept")->ToInt(), want.kept);
    EXPECT_EQ(s.FindVar("text")->ToText(), std::string(300, static_cast<char>('0' + n)));
    EXPECT_EQ(s.FindVar("round")->ToInt(), 300);
  }
}

// Lines load on threads of their own, several at a time: those that ask for
// a file while another compiles it wait for that compile and share its
// program; a file with errors is compiled by each line for itself.
TEST_F(SharedProgramConcurrencyTest, LinesLoadingAtOnceCompileAFileOnce) {
  constexpr int kLines = 12;
  WriteFile("loaded.nvs", kScript);
  WriteFile("broken.nvs", "x = ;\n");
  TagMemNvs::Cache().Clear();
  for (const char* file : {"loaded.nvs", "broken.nvs"}) {
    SCOPED_TRACE(file);
    std::vector<std::unique_ptr<TagNvCall>> calls;
    std::vector<std::unique_ptr<TagTelBasic>> scripts(kLines);
    for (int n = 0; n < kLines; ++n) {
      calls.push_back(std::make_unique<TagNvCall>());
      calls.back()->lineType = kLineVirtual;
    }
    std::vector<std::thread> loaders;
    for (int n = 0; n < kLines; ++n) {
      loaders.emplace_back([&, n] { scripts[n] = std::make_unique<TagTelBasic>(file, n, calls[n].get(), nullptr); });
    }
    for (auto& t : loaders) t.join();
    bool broken = std::string(file) == "broken.nvs";
    std::set<const TagProgram*> programs;
    for (int n = 0; n < kLines; ++n) {
      EXPECT_EQ(scripts[n]->resultCode == 0, !broken) << n;
      programs.insert(&scripts[n]->Program());
    }
    EXPECT_EQ(programs.size(), broken ? size_t{kLines} : 1u);
  }
}

}  // namespace
}  // namespace vz
