// Integer keys filled from 0 upwards are stored side by side; these cases
// mix them with holes, negative keys and keys beyond the filled range, where
// the order of iteration, the entry count and the release of values must be
// the same as for any other key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ScriptLimits.h"
#include "engine/TagCalculate.h"
#include "engine/TagMapObject.h"
#include "ScriptFixture.h"

namespace vz {
namespace {

void Put(TagVar& d, int32_t k, int32_t v) { d.ElementForWrite(TagVar(k))->SetInt(v); }
// Runs the script operator `d >> k`, with the dictionary as both operand and target, so the result
// goes back into the same variable.
void Remove(TagVar& d, int32_t k) {
  TagVar key(k);
  TagCalculate(kOpShr, &d, &key, &d, nullptr).run();
}

// "key=value" of every entry in iteration order.
std::string Entries(const TagVar& d) {
  std::string out;
  // Works for integer keys only: lookup and output both use k.i and ignore the key's type. Each
  // entry ends with a space, the last one included.
  for (const TagKey& k : d.KeysSnapshot()) {
    const TagVar* v = d.ElementForRead(TagVar(k.i));
    out += std::to_string(k.i) + "=" + v->ToText() + " ";
  }
  return out;
}

TEST(DenseKeys, HolesNegativeAndDistantKeysKeepOrderAndCount) {
  struct Step {
    char what;  // 'p' put key=value, 'r' remove key
    int32_t key, value;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* entries;
  };
  // In the distant-key case, 3 is stored while 1 and 2 are still missing. Filling the gap and
  // writing 3 again must leave one entry 3=23 and five in all, not a second copy of key 3.
  const Case cases[] = {
      {"ascending", {{'p', 0, 10}, {'p', 1, 11}, {'p', 2, 12}}, "0=10 1=11 2=12 "},
      {"hole in the middle", {{'p', 0, 10}, {'p', 1, 11}, {'p', 2, 12}, {'r', 1, 0}}, "0=10 2=12 "},
      {"hole filled again", {{'p', 0, 10}, {'p', 1, 11}, {'p', 2, 12}, {'r', 1, 0}, {'p', 1, 21}},
       "0=10 1=21 2=12 "},
      {"trailing keys removed, then appended",
       {{'p', 0, 10}, {'p', 1, 11}, {'p', 2, 12}, {'r', 2, 0}, {'r', 1, 0}, {'p', 1, 31}, {'p', 2, 32}},
       "0=10 1=31 2=32 "},
      {"negative keys come first", {{'p', 1, 11}, {'p', -5, 1}, {'p', 0, 10}, {'p', -1, 2}}, "-5=1 -1=2 0=10 1=11 "},
      {"a distant key, then the gap filled up to it",
       {{'p', 0, 10}, {'p', 3, 13}, {'p', 1, 11}, {'p', 2, 12}, {'p', 3, 23}, {'p', 4, 14}},
       "0=10 1=11 2=12 3=23 4=14 "},
      {"everything removed", {{'p', 0, 10}, {'p', 1, 11}, {'r', 0, 0}, {'r', 1, 0}, {'r', 1, 0}}, ""},
      {"removing a missing key", {{'p', 0, 10}, {'r', 7, 0}, {'r', -1, 0}}, "0=10 "},
  };
  for (const Case& c : cases) {
    TagVar d;
    for (const Step& s : c.steps) {
      if (s.what == 'p') {
        Put(d, s.key, s.value);
      } else {
        Remove(d, s.key);
      }
    }
    EXPECT_EQ(Entries(d), c.entries) << c.name;
    size_t expected = 0;
    // One space per entry gives the count: "0=10 2=12 " stands for 2 entries, the empty text for
    // 0.
    for (const char* p = c.entries; *p; ++p) expected += *p == ' ';
    EXPECT_EQ(static_cast<size_t>(d.Length()), expected) << c.name;
  }
}

TEST(DenseKeys, NullKeyIsZeroAndTextKeysFollowTheIntegers) {
  TagVar d, null, text;
  text.SetText("0");
  Put(d, 1, 11);
  // The text "0" is a key apart from the integer 0. It is added before the null key, yet must come
  // out last.
  d.ElementForWrite(text)->SetInt(99);
  d.ElementForWrite(null)->SetInt(10);
  EXPECT_EQ(d.ElementForRead(TagVar(0))->ToInt(), 10);
  std::vector<TagKey> keys = d.KeysSnapshot();
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].type, kInt);
  EXPECT_EQ(keys[0].i, 0);
  EXPECT_EQ(keys[1].i, 1);
  EXPECT_EQ(keys[2].type, kString);
  TagVar key, value;
  EXPECT_EQ(d.EntryAt(1, &key, &value), 1);
  EXPECT_EQ(value.ToInt(), 11);
  // Positions count from 0, so with three entries position 3 is past the end and gives -2.
  EXPECT_EQ(d.EntryAt(3, &key, &value), -2);
}

TEST(DenseKeys, EntriesStayInPlaceWhileTheDictionaryGrows) {
  TagVar d;
  // This pointer is kept across 4999 more insertions; growth that moved entries would leave it
  // dangling.
  TagVar* first = d.ElementForWrite(TagVar(0));
  first->SetText("first");
  for (int32_t k = 1; k < 5000; ++k) Put(d, k, k);
  EXPECT_EQ(first, d.ElementForRead(TagVar(0)));
  EXPECT_EQ(first->text(), "first");
  EXPECT_EQ(d.Length(), 5000);
  EXPECT_EQ(d.ElementForRead(TagVar(4999))->ToInt(), 4999);
}

TEST(DenseKeys, RemovedValuesReleaseTheirDictionariesAndComeBackNull) {
  size_t live = TagMapObject::Store().Live();
  {
    TagVar d, inner;
    Put(inner, 0, 1);
    Put(d, 0, 0);
    d.ElementForWrite(TagVar(1))->Assign(inner);
    d.ElementForWrite(TagVar(2))->Assign(d);  // the dictionary inside itself
    Put(d, 3, 3);
    // The entry d[1] shares inner's dictionary. Once the variable lets go, that entry holds the
    // last reference, and the outer and inner dictionaries are the two live above the baseline.
    inner.SetNull();
    EXPECT_EQ(TagMapObject::Store().Live(), live + 2);
    Remove(d, 1);
    EXPECT_EQ(TagMapObject::Store().Live(), live + 1) << "the removed entry held the last reference";
    // Dropping the self-reference must not release the dictionary, which d still holds; keys 0 and
    // 3 remain.
    Remove(d, 2);
    EXPECT_EQ(d.type(), kMap);
    EXPECT_EQ(d.Length(), 2);
    // A key added again starts as a new entry: NULL, every field 0.
    TagVar* again = d.ElementForWrite(TagVar(1));
    EXPECT_EQ(again->type(), kNull);
    EXPECT_EQ(again->intField(), 0);
    EXPECT_EQ(again->handle(), 0);
  }
  EXPECT_EQ(TagMapObject::Store().Live(), live);
}

TEST(DenseKeys, EntryLimitCountsDenseEntries) {
  TagScriptLimits saved = ScriptLimits();
  TagScriptLimits small = saved;
  small.mapEntries = 3;
  SetScriptLimits(small);
  TakeLimitFault();  // one left by an earlier case on this thread
  TagVar d;
  for (int32_t k = 0; k < 3; ++k) Put(d, k, k);
  // Keys 0 to 2 use up the limit of 3. The refused write returns the shared null value instead of
  // an entry and leaves a fault pending until TakeLimitFault collects it.
  EXPECT_EQ(d.ElementForWrite(TagVar(3)), &TagVar::SharedNull());
  EXPECT_TRUE(LimitFaultPending());
  EXPECT_NE(TakeLimitFault().what.find("MAX_DICT_ENTRIES"), std::string::npos);
  EXPECT_FALSE(LimitFaultPending());
  EXPECT_EQ(d.Length(), 3);
  // Later cases would otherwise run with the limit of 3. The checks above are EXPECTs, so a
  // failing one still reaches this line.
  SetScriptLimits(saved);
}

}  // namespace
}  // namespace vz
