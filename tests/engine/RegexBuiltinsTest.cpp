// Ereg, EregRepl and EregSplit.
#include "tests/engine/BuiltinKit.h"

namespace vz::test {
namespace {

using namespace std::string_literals;

// Ereg returns the one-based position of the match, counted from the start of the whole text, or 0
// for none. In "xxabc" from offset 1, "ab" lies at offset 2, so the result is 3. A start equal to
// the length can still match "$", giving 4 for "abc"; a start past it or below zero gives 0. So do
// a broken pattern and a number in place of text or pattern.
TEST(RegexBuiltins, EregMatchesWithGroups) {
  struct Match {
    Value text;
    int32_t start;
    Value pattern;
    int32_t result;
    // Key 0 is the whole match, higher keys the bracketed groups.
    std::map<int32_t, std::string> groups;
  };
  const std::vector<Match> cases = {
      {"tel:12345"s, 0, "([a-z]+):([0-9]+)"s, 1, {{0, "tel:12345"}, {1, "tel"}, {2, "12345"}}},
      {"abc"s, 1, "a"s, 0, {}},
      {"xxabc"s, 1, "ab"s, 3, {{0, "ab"}}},
      {"abc"s, 3, "$"s, 4, {{0, ""}}},
      {"abc"s, 4, "$"s, 0, {}},
      {"abc"s, -1, "a"s, 0, {}},
      // Group 1 does not take part: its key stays unset.
      {"b"s, 0, "(a)?(b)"s, 1, {{0, "b"}, {2, "b"}}},
      {"a\0b"s, 0, "\\x00(b)"s, 2, {{0, "\0b"s}, {1, "b"}}},
      {"abc"s, 0, "([a-"s, 0, {}},
      {12, 0, "1"s, 0, {}},
      {"12"s, 0, 1, 0, {}},
  };
  for (const Match& c : cases) {
    BuiltinKit kit;
    TagVar* groups = kit.Out();
    TagVar* text = kit.Of(c.text);
    EXPECT_EQ(kit.Run("Ereg(", {text, kit.Int(c.start), kit.Of(c.pattern), groups}), c.result)
        << text->ToText(true) << " from " << c.start;
    // Without a match only the result is checked, not what the output variable holds.
    if (c.groups.empty()) continue;
    // The length shows that a group without a part in the match adds no key: "(a)?(b)" on "b"
    // leaves two entries, 0 and 2.
    EXPECT_EQ(groups->Length(), static_cast<int32_t>(c.groups.size())) << text->ToText(true);
    for (const auto& [i, g] : c.groups) EXPECT_EQ(BuiltinKit::Item(*groups, i), g) << i;
  }
}

TEST(RegexBuiltins, EregKeepsOtherEntriesAndSurvivesAliasing) {
  BuiltinKit kit;
  TagVar* g = kit.Dict();
  EXPECT_EQ(kit.Run("Ereg(", {kit.Text("abc"), kit.Int(0), kit.Text("b"), g}), 2);
  EXPECT_EQ(BuiltinKit::Item(*g, 0), "b");
  // Entry 5 was in the dictionary before the call; Ereg adds its groups without clearing it.
  EXPECT_EQ(BuiltinKit::Item(*g, 5), "five");
  TagVar* self = kit.Text("key=value");
  // Text and output are the same variable, so the groups must come from the original text although
  // storing them turns the variable into a dictionary.
  EXPECT_EQ(kit.Run("Ereg(", {self, kit.Int(0), kit.Text("(\\w+)=(\\w+)"), self}), 1);
  EXPECT_EQ(BuiltinKit::Item(*self, 2), "value");
}

// EregRepl changes its first argument in place and returns 1 even when nothing matched. A count of
// -1 replaces all matches, 0 none. An empty match is also allowed right after a real one: "xab"
// with "x*" gives "--a-b-", one dash for the x and one for the empty match before a. A numeric
// replacement acts as empty text.
TEST(RegexBuiltins, EregReplReplacesCountMatches) {
  struct Repl {
    std::string text;
    Value pattern, replacement;
    int32_t count;
    int32_t result;
    std::string after;
  };
  const std::vector<Repl> cases = {
      {"a1b22", "[0-9]"s, "#"s, -1, 1, "a#b##"},
      {"a1b22", "[0-9]"s, "#"s, 2, 1, "a#b#2"},
      {"a1b22", "[0-9]"s, "#"s, 9, 1, "a#b##"},
      {"a1b22", "[0-9]"s, "#"s, 0, 1, "a1b22"},
      {"a1b22", "x"s, "#"s, -1, 1, "a1b22"},
      {"tel:123", "([a-z]+):(\\d+)"s, "$2@$1"s, 1, 1, "123@tel"},
      {"tel:123 fax:45", "([a-z]+):(\\d+)"s, "${2}-$1"s, -1, 1, "123-tel 45-fax"},
      {"abc", "x*"s, "-"s, -1, 1, "-a-b-c-"},
      {"abc", "x*"s, "-"s, 2, 1, "-a-bc"},
      {"abc", "x*"s, "-"s, 4, 1, "-a-b-c-"},
      {"xab", "x*"s, "-"s, 9, 1, "--a-b-"},
      {"a1b2", "[0-9]"s, 7, -1, 1, "ab"},
      {"abc", "(b"s, "#"s, -1, 0, "abc"},
      {"abc", "b"s, "$9"s, -1, 0, "abc"},
      {"abc", "b"s, "$9"s, 1, 0, "abc"},
      {"abc", 5, "#"s, -1, 0, "abc"},
  };
  for (const Repl& c : cases) {
    BuiltinKit kit;
    TagVar* text = kit.Text(c.text);
    EXPECT_EQ(kit.Run("EregRepl(", {text, kit.Of(c.pattern), kit.Of(c.replacement), kit.Int(c.count)}), c.result)
        << c.text << " count " << c.count;
    // Checked for failures too: a broken pattern or a reference to a group that does not exist,
    // such as "$9", leaves the text as it was.
    EXPECT_EQ(text->text(), c.after) << c.text << " count " << c.count;
  }
  BuiltinKit kit;
  EXPECT_EQ(kit.Run("EregRepl(", {kit.Int(5), kit.Text("5"), kit.Text("#"), kit.Int(-1)}), 0);
}

// The result is the number of pieces, stored from key 0. A text without a separator, or a broken
// pattern, gives the whole text as one piece, and an empty text gives one empty piece. Empty
// matches at either end add no piece: "abc" with "x*" gives three, not five.
TEST(RegexBuiltins, EregSplitPieces) {
  struct Split {
    Value text, pattern;
    std::vector<std::string> pieces;
  };
  const std::vector<Split> cases = {
      {"a, b,c"s, ", *"s, {"a", "b", "c"}},
      {"abc"s, "x"s, {"abc"}},
      {",a,"s, ","s, {"", "a", ""}},
      {""s, ","s, {""}},
      // Patterns that match the empty string split between bytes.
      {"abc"s, "x*"s, {"a", "b", "c"}},
      {"abc"s, "b*"s, {"a", "c"}},
      {"a1b"s, "\\d*"s, {"a", "b"}},
      {"abc"s, "(?=b)"s, {"a", "bc"}},
      {"abc"s, "(x"s, {"abc"}},
      {"a\0b"s, "\\x00"s, {"a", "b"}},
      {5, ","s, {}},
      {"a,b"s, 0, {}},
  };
  for (const Split& c : cases) {
    BuiltinKit kit;
    TagVar* pieces = kit.Out();
    TagVar* text = kit.Of(c.text);
    EXPECT_EQ(kit.Run("EregSplit(", {text, kit.Of(c.pattern), pieces}), static_cast<int32_t>(c.pieces.size()))
        << text->ToText(true);
    // Does nothing when no pieces are expected, as for a number in place of the text; there the
    // count of 0 is the whole check.
    for (size_t i = 0; i < c.pieces.size(); ++i) EXPECT_EQ(BuiltinKit::Item(*pieces, i), c.pieces[i]) << i;
  }
  BuiltinKit kit;
  // A constant cannot receive the pieces, so the call returns 0.
  EXPECT_EQ(kit.Run("EregSplit(", {kit.Text("a,b"), kit.Text(","), kit.Const("c")}), 0);
  TagVar* self = kit.Text("x;y");
  EXPECT_EQ(kit.Run("EregSplit(", {self, kit.Text(";"), self}), 2);
  EXPECT_EQ(BuiltinKit::Item(*self, 1), "y");
}

}  // namespace
}  // namespace vz::test
