// A line looks up a dictionary that only its own variable holds without the
// dictionary's lock. Handing the dictionary to other lines (in messages) and
// taking it back must keep every look-up whole: the senders go on writing
// new keys while the receiver reads old ones, before, during and after
// each hand-off (ThreadSanitizer runs this too).
#include "LinesFixture.h"

namespace vz::test {
namespace {

class DictionaryHandOffConcurrencyTest : public LinesFixture {};

constexpr int kSenders = 4;
constexpr int kKeys = 20000;
constexpr int kEvery = 500;  // a hand-off every this many keys

TEST_F(DictionaryHandOffConcurrencyTest, DictionariesHandedToAnotherLineStayWhole) {
  const std::string keys = std::to_string(kKeys), every = std::to_string(kEvery);
  for (int n = 1; n <= kSenders; ++n) {
    ASSERT_NE(Load(n,
                   "d[0] = 0;\n"
                   "i = 1;\n"
                   "while (i < " + keys + ")\n"
                   "{\n"
                   "  d[i] = i * 2;\n"
                   "  x = d[i];\n"
                   "  m = i % " + every + ";\n"
                   "  if (m == 0)\n"
                   "    SendMsg(0, 5, d, 0);\n"
                   "  i++;\n"
                   "}\n"
                   "total = 0;\n"
                   "k = 0;\n"
                   "while (k < " + keys + ")\n"
                   "{\n"
                   "  total = total + d[k];\n"
                   "  k++;\n"
                   "}\n"),
              nullptr);
  }
  const int messages = kSenders * ((kKeys - 1) / kEvery);
  ASSERT_NE(Load(0,
                 "got = 0;\nsum = 0;\nfrom = 0;\nv = 0;\nf0 = 0;\nn = 0;\nok = 0;\ntries = 0;\n"
                 "while (got < " + std::to_string(messages) + " && tries < 100000)\n"
                 "{\n"
                 "  RecvMsg(0, 5, from, v, f0, n, ok);\n"
                 "  if (ok == 1)\n"
                 "  {\n"
                 "    sum = sum + v[50];\n"
                 "    got = got + 1;\n"
                 "    v = 0;\n"
                 "  }\n"
                 "  else\n"
                 "  {\n"
                 "    Sleep(0.001);\n"
                 "  }\n"
                 "  tries++;\n"
                 "}\n"),
            nullptr);
  for (int n = 0; n <= kSenders; ++n) Start(n);
  for (int n = 0; n <= kSenders; ++n) Join(n);
  EXPECT_EQ(Var(0, "got"), std::to_string(messages));
  EXPECT_EQ(Var(0, "sum"), std::to_string(messages * 100)) << "key 50 holds 100 in every dictionary";
  for (int n = 1; n <= kSenders; ++n) {
    EXPECT_EQ(Var(n, "total"), std::to_string(int64_t{kKeys} * (kKeys - 1))) << n;
  }
}

}  // namespace
}  // namespace vz::test
