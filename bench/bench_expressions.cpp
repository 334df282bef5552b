// Evaluation speed of compiled expressions: one compiled assignment run
// repeatedly, the way a script loop runs it.
#include <benchmark/benchmark.h>

#include "engine/TagComplexExpre.h"
#include "engine/TagTelBasic.h"

namespace {

// Ties a compiled right side to the script that holds its variables. op is declared after script,
// so it is destroyed first, while the script it was compiled against still exists.
struct Compiled {
  vz::TagTelBasic script;
  std::unique_ptr<vz::TagOper> op;
  Compiled(const char* target, const char* rhs, std::initializer_list<const char*> vars) {
    for (const char* v : vars) script.FindOrAddVar(v, "");
    std::string error, warning;
    op = vz::CompileRightSide(&script, rhs, script.FindOrAddVar(target, ""), nullptr, &error, &warning);
    // A null op means the text did not compile; throwing here keeps the benchmarks from running a
    // null pointer.
    if (!op) throw std::runtime_error(error);
  }
  vz::TagVar* Var(const char* n) { return script.FindOrAddVar(n, ""); }
};

void IntegerArithmetic(benchmark::State& state) {
  // The operands stay fixed, so each run repeats the same work: 12345 * 3 + 678 is 37713, and % 7
  // leaves 4.
  Compiled c("x", "(a * 3 + b) % 7 - a / 2;", {"a", "b"});
  c.Var("a")->SetInt(12345);
  c.Var("b")->SetInt(678);
  for (auto _ : state) c.op->run();
  benchmark::DoNotOptimize(c.Var("x")->ToInt());
}
BENCHMARK(IntegerArithmetic);

void StringConcatenation(benchmark::State& state) {
  Compiled c("s", "s + \"ab\";", {"s"});
  for (auto _ : state) {
    // s is both operand and target, so it grows by two characters per run. Emptying it holds each
    // iteration to lengths 0 to 200; otherwise the cost would rise with the iteration count.
    c.Var("s")->SetText("");
    for (int i = 0; i < 100; ++i) c.op->run();
  }
  // One iteration is 100 concatenations, so the item rate counts single ones while the reported
  // time covers the hundred.
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(StringConcatenation);

void DictionaryIndex(benchmark::State& state) {
  Compiled c("x", "d[k];", {"d", "k"});
  vz::TagVar* d = c.Var("d");
  // Keys 0 to 999 hold their doubles, so looking up k = 500 gives 1000.
  for (int i = 0; i < 1000; ++i) d->ElementForWrite(vz::TagVar(i))->SetInt(i * 2);
  c.Var("k")->SetInt(500);
  for (auto _ : state) c.op->run();
  benchmark::DoNotOptimize(c.Var("x")->ToInt());
}
BENCHMARK(DictionaryIndex);

void DictionaryUnion(benchmark::State& state) {
  Compiled c("u", "a + b;", {"a", "b"});
  // a gets keys 0 to 9 and b keys 5 to 14: 15 distinct keys, with 5 to 9 in both. Shared keys hold
  // different values, such as 5 in a and 0 in b for key 5.
  for (int i = 0; i < 10; ++i) {
    c.Var("a")->ElementForWrite(vz::TagVar(i))->SetInt(i);
    c.Var("b")->ElementForWrite(vz::TagVar(i + 5))->SetInt(i);
  }
  for (auto _ : state) c.op->run();
  benchmark::DoNotOptimize(c.Var("u")->Length());
}
BENCHMARK(DictionaryUnion);

}  // namespace
