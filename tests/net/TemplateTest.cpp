// Template pages: the conversion and the TspToNvs built-in.
#include <gtest/gtest.h>

#include "NetScript.h"
#include "net/TspTemplate.h"

namespace vz::test {
namespace {

const std::string kPrologue =
    "_RawHtml = 0;\nGetShareMem(_lineNo, \"_RawHtml\", _RawHtml);\n_GET = 0;\nGetShareMem(_lineNo, \"_GET\", _GET);\n"
    "_POST = 0;\nGetShareMem(_lineNo, \"_POST\", _POST);\n_COOKIE = 0;\nGetShareMem(_lineNo, \"_COOKIE\", _COOKIE);\n";

TEST(Template, Conversion) {
  struct Case {
    std::string page;
    std::string body;  // the script after the prologue
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"<p>a</p><%\nx = 1;\n%><p>b</p>",
       "Print(_RawHtml[0]);\n\nx = 1;\nPrint(_RawHtml[1]);\nreturn(0);\n", {"<p>a</p>", "<p>b</p>"}},
      // Closing marks in a string, a line comment and a block comment do not end the code.
      {"<%\ns = \"%>\\\"%>\";\n// %>\n/* %> */\n%>end",
       "Print(_RawHtml[0]);\n\ns = \"%>\\\"%>\";\n// %>\n/* %> */\nPrint(_RawHtml[1]);\nreturn(0);\n", {"", "end"}},
      // Code to the end of the page, without a closing mark.
      {"x<%\ny = 2;\n", "Print(_RawHtml[0]);\n\ny = 2;\nreturn(0);\n", {"x"}},
      {"only html", "Print(_RawHtml[0]);\nreturn(0);\n", {"only html"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> pieces;
    EXPECT_EQ(ConvertTemplate(c.page, &pieces), kPrologue + c.body) << c.page;
    EXPECT_EQ(pieces, c.pieces) << c.page;
  }
}

TEST(Template, TspToNvsResults) {
  TempDir dir;
  WriteFile(dir / "page.tsp", "<b>hi</b><%\nPrint(\"!\");\n%>");
  WriteFile(dir / "empty.tsp", "");
  NetScript s(dir, R"(pieces = 0;
ok = TspToNvs("@D/page.tsp", "@D/page.nvs", pieces);
p0 = pieces[0];
p1 = pieces[1];
notText = TspToNvs(5, "@D/x.nvs", pieces);
missing = TspToNvs("@D/none.tsp", "@D/x.nvs", pieces);
empty = TspToNvs("@D/empty.tsp", "@D/x.nvs", pieces);
noOut = TspToNvs("@D/page.tsp", "@D/no/such/dir/x.nvs", pieces);
)");
  ASSERT_TRUE(s.Run());
  EXPECT_EQ(s.Int("ok"), 0);
  EXPECT_EQ(s.Text("p0"), "<b>hi</b>");
  EXPECT_EQ(s.Text("p1"), "");
  EXPECT_EQ(ReadFile(dir / "page.nvs"), kPrologue + "Print(_RawHtml[0]);\n\nPrint(\"!\");\nPrint(_RawHtml[1]);\nreturn(0);\n");
  EXPECT_EQ(s.Int("notText"), -1);
  EXPECT_EQ(s.Int("missing"), -1);
  EXPECT_EQ(s.Int("empty"), -2);
  EXPECT_EQ(s.Int("noOut"), -3);
}

}  // namespace
}  // namespace vz::test
