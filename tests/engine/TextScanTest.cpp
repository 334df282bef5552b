/*
 * Checks how script text is split into quoted literals, comments and words. Tables first drive the
 * scan functions directly, with positions counted in bytes and an end being one past the last byte
 * taken. Compiled scripts then confirm that the compiler and the debugger's variable list agree
 * with those rules, since both must see the same literal boundaries.
 */
#include <gtest/gtest.h>

#include "CompileFixture.h"
#include "engine/TextScan.h"

namespace vz {
namespace {

constexpr size_t kOpen = std::string_view::npos;

TEST(TextScan, QuotedLiterals) {
  struct Case {
    std::string_view text;
    size_t start;
    size_t end;  // kOpen: not closed
    std::string decoded;
  };
  // In x = "a" + b the literal opens at 4 and ends at 7, one past its closing quote. The
  // full-width case has seven characters of three UTF-8 bytes plus two quotes, which gives 23.
  const Case cases[] = {
      {R"("abc")", 0, 5, "abc"},
      {R"(x = "a" + b)", 4, 7, "a"},
      {R"("")", 0, 2, ""},
      {R"("a\"b" + c)", 0, 6, "a\"b"},
      {R"("a\\" + c)", 0, 5, "a\\"},
      {R"("\n\r\t")", 0, 8, "\n\r\t"},
      {R"("\q\0")", 0, 6, "\\q\\0"},  // unknown escapes stay as written
      {R"("a//b" // c)", 0, 6, "a//b"},
      {R"("/* x */")", 0, 9, "/* x */"},
      {"\"全角；“引号”\"", 0, 23, "全角；“引号”"},
      {R"("abc)", 0, kOpen, ""},
      {R"("abc\")", 0, kOpen, ""},
      {R"("abc\)", 0, kOpen, ""},
      {R"(")", 0, kOpen, ""},
  };
  for (const Case& c : cases) {
    std::string decoded;
    size_t end = ScanQuoted(c.text, c.start, &decoded);
    EXPECT_EQ(end, c.end) << c.text;
    EXPECT_EQ(ScanQuoted(c.text, c.start), c.end) << c.text;
    // SkipQuoted has no "not closed" answer: for an open literal it stops at the end of the text,
    // so "abc without its closing quote gives 4 where ScanQuoted gives kOpen.
    EXPECT_EQ(SkipQuoted(c.text, c.start), std::min(c.end, c.text.size())) << c.text;
    if (c.end != kOpen) {
      EXPECT_EQ(decoded, c.decoded) << c.text;
    }
  }
}

TEST(TextScan, CommentsOutsideLiterals) {
  struct Case {
    std::string_view text;
    size_t at;  // kOpen: no comment
  };
  // An open literal runs to the end of the text and hides the marker inside it, hence kOpen for
  // the "not a comment" case.
  const Case cases[] = {
      {"x = 1; // note", 7},
      {"x = 1;/* note", 6},
      {"x = \"a//b\"; // note", 12},
      {"x = \"/*\"; /* note */", 10},
      {R"(x = "a\"//"; //c)", 13},
      {"x = \"abc // not a comment", kOpen},
      {"Play(\"全角//\");", kOpen},
      {"x = a / b * c;", kOpen},
      {"", kOpen},
  };
  for (const Case& c : cases) EXPECT_EQ(CommentStart(c.text), c.at) << c.text;
}

TEST(TextScan, Words) {
  struct Case {
    std::string_view text;
    size_t start, end;
  };
  // A byte outside ASCII ends a word, so the full-width text yields an empty word at 0; a start at
  // the end of the text returns itself.
  const Case cases[] = {
      {"abc_1 + x", 0, 5}, {"a+b", 2, 3}, {"ab全角", 0, 2}, {"全角", 0, 0}, {"x", 1, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(WordEnd(c.text, c.start), c.end) << c.text;
}

using test::CompileFixture;
class TextScanScript : public CompileFixture {};

// The compiler and the debugger's list of an operation's variables read
// literals alike: a name inside a literal with an escaped quote is no variable.
TEST_F(TextScanScript, DebuggerSkipsEscapedQuotesLikeTheCompiler) {
  auto s = Compile("y = 5;\nz = 1;\nx = \"a\\\" y\" + z; // z again\n");
  ASSERT_EQ(s->resultCode, 0) << Records();
  s->settings.runOnce = true;
  s->Run();
  EXPECT_EQ(s->FindVar("x")->ToText(), "a\" y1");
  // Had the escaped quote closed the literal, y would be listed here with its value 5. Index 2 is
  // the third statement, the one assigning x.
  EXPECT_EQ(s->OperationVars(*s->Operations()[2]), "x: a\" y1\r\nz: 1");
}

TEST_F(TextScanScript, CommentMarkersInsideLiteralsAreText) {
  auto s = Compile("a = \"x//y\"; // note a\nb = \"/*\" + \"*/\"; /* note b */\nc = 1;\n");
  ASSERT_EQ(s->resultCode, 0) << Records();
  s->settings.runOnce = true;
  s->Run();
  EXPECT_EQ(s->FindVar("a")->ToText(), "x//y");
  // The note is the comment's text without its markers and surrounding spaces.
  EXPECT_EQ(s->FindVar("a")->note(), "note a");
  EXPECT_EQ(s->FindVar("b")->ToText(), "/**/");
  EXPECT_EQ(s->FindVar("b")->note(), "note b");
  EXPECT_EQ(s->FindVar("c")->ToText(), "1");
}

}  // namespace
}  // namespace vz
