/*
 * Checks the run configuration reader from whole files down to single lines and line lists. The
 * fixture writes a text to VuZirRun.cfg, lets ReadRunCfg fill one shared record, and compares
 * fields, return codes and what the recorder caught. The record is not cleared between reads, so
 * the table tests start each case with a new one. Log level and database settings are process
 * values outside the record, and tests that change them must not leave them behind. ParseCfgLine
 * and ParseLineList are also tested alone, without files.
 */
#include "lines/TagRunCfg.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/Host.h"
#include "support/TempDir.h"

namespace vz {
namespace {

using test::TempDir;
using test::WriteFile;

// Records what the reader reports through the shell and the raw trace.
class Recorder : public TagShell, public TagLogSink {
 public:
  Recorder() {
    SetShell(this);
    SetLogSink(this);
    SetLogLevel(2);
  }
  // The shell and the sink are held globally as plain pointers, so both must be cleared before
  // this object dies with its test.
  ~Recorder() override {
    SetShell(nullptr);
    SetLogSink(nullptr);
    SetLogLevel(0);
  }
  void ShowMessage(std::string_view caption, std::string_view text) override {
    messages.push_back(std::string(caption) + "|" + std::string(text));
  }
  // Text passed to Write is dropped, so raw holds just what came through WriteRaw and a test can
  // compare it whole.
  void Write(std::string_view) override {}
  void WriteRaw(std::string_view text) override { raw.emplace_back(text); }

  std::vector<std::string> messages;
  std::vector<std::string> raw;
};

class RunCfgTest : public ::testing::Test {
 protected:
  // Replaces the file, then reads it into cfg without resetting cfg first: a second Read in one
  // test starts from the fields the first one left. Returns the reader's own code.
  int Read(const std::string& content) {
    WriteFile(dir / "VuZirRun.cfg", content);
    return ReadRunCfg(dir / "VuZirRun.cfg", &cfg);
  }
  TempDir dir;
  Recorder rec;
  TagRunCfg cfg;
};

TEST_F(RunCfgTest, DefaultsHoldWithoutKeys) {
  // A line without an equals sign and a blank line are passed over and the read still returns 0,
  // so the values below are those of a record no key has touched.
  ASSERT_EQ(Read("no equals sign here\n\n"), 0);
  EXPECT_EQ(cfg.dispSente, 1);
  EXPECT_EQ(cfg.virLinesNum, 2);
  EXPECT_EQ(cfg.totalLinesNum, 0);
  EXPECT_EQ(cfg.title1, "用户消息1");
  EXPECT_EQ(cfg.title3, "用户消息3");
  EXPECT_EQ(cfg.formTitle, "");
  EXPECT_FALSE(cfg.english);
  EXPECT_TRUE(cfg.showForm);
  EXPECT_EQ(cfg.colGroupNum, 1);
  EXPECT_EQ(cfg.monitorPort, 2004);
  EXPECT_EQ(cfg.monitorMaxConn, 0);
  EXPECT_EQ(cfg.writeLog, 0);
  EXPECT_EQ(cfg.immediateLog, 1);
  EXPECT_EQ(cfg.dispTalkTime, 0);
  EXPECT_EQ(cfg.loadDelay, 125);
  EXPECT_EQ(cfg.dispDelay, 500);
  EXPECT_EQ(cfg.logFile, "msg_log.txt");
  // The default is in bytes and is not a whole number of megabytes: LOG_SIZE=2 would store 2097152
  // instead.
  EXPECT_EQ(cfg.logSize, 2100000);
  EXPECT_EQ(cfg.maxMsgNum, 2048);
  EXPECT_EQ(cfg.codePage, "");
}

// One row of the settings table. A non-default value set in before tells an ignored key, which
// keeps that value, from one that puts the default back.
struct SettingCase {
  const char* name;
  std::string content;
  std::function<void(TagRunCfg&)> before;  // values the record held before
  std::function<void(const TagRunCfg&)> check;
};

TEST_F(RunCfgTest, SettingsFollowTheirValueRules) {
  constexpr int MB = 1048576;
  // Numbers outside their bounds follow one of two policies. LOG_SIZE, LOAD_DELAY and DISP_DELAY
  // move to the nearest bound: LOG_SIZE=100 stores 80 * 1048576 and DISP_DELAY=50 stores 100.
  // COL_GROUP_NUM, MONITOR_PORT, MONITOR_MAX_CONN and METRICS_PORT leave the field alone instead,
  // so 11 column groups keep the earlier count.
  std::vector<SettingCase> cases = {
      {"title blanks removed", "FORM_TITLE = My IVR\n", nullptr,
       [](auto& c) {
         // Blanks are removed inside a value too, not just around it. Both event names are built
         // from the cleaned title, so they change with it.
         EXPECT_EQ(c.formTitle, "MyIVR");
         EXPECT_EQ(c.showEventName, "MyIVR Show");
         EXPECT_EQ(c.quitEventName, "MyIVR Quit");
       }},
      {"log size upper clamp", "LOG_SIZE=100\n", nullptr, [=](auto& c) { EXPECT_EQ(c.logSize, 80 * MB); }},
      {"log size lower clamp", "LOG_SIZE=1\n", nullptr, [=](auto& c) { EXPECT_EQ(c.logSize, 2 * MB); }},
      {"log size in MB", "LOG_SIZE=10\n", nullptr, [=](auto& c) { EXPECT_EQ(c.logSize, 10 * MB); }},
      {"monitor conn 11 ignored", "MONITOR_MAX_CONN=11\n", [](auto& c) { c.monitorMaxConn = 5; },
       [](auto& c) { EXPECT_EQ(c.monitorMaxConn, 5); }},
      {"monitor conn 10 taken", "MONITOR_MAX_CONN=10\n", nullptr, [](auto& c) { EXPECT_EQ(c.monitorMaxConn, 10); }},
      {"col group 0 ignored", "COL_GROUP_NUM=0\n", [](auto& c) { c.colGroupNum = 4; },
       [](auto& c) { EXPECT_EQ(c.colGroupNum, 4); }},
      {"col group 11 ignored", "COL_GROUP_NUM=11\n", nullptr, [](auto& c) { EXPECT_EQ(c.colGroupNum, 1); }},
      {"col group 10 taken", "COL_GROUP_NUM=10\n", nullptr, [](auto& c) { EXPECT_EQ(c.colGroupNum, 10); }},
      {"monitor port 0 ignored", "MONITOR_PORT=0\n", nullptr, [](auto& c) { EXPECT_EQ(c.monitorPort, 2004); }},
      {"monitor port taken", "MONITOR_PORT=3000\n", nullptr, [](auto& c) { EXPECT_EQ(c.monitorPort, 3000); }},
      {"load delay floor", "LOAD_DELAY=1\n", nullptr, [](auto& c) { EXPECT_EQ(c.loadDelay, 5); }},
      {"disp delay floor", "DISP_DELAY=50\n", nullptr, [](auto& c) { EXPECT_EQ(c.dispDelay, 100); }},
      {"disp delay ceiling", "DISP_DELAY=20000\n", nullptr, [](auto& c) { EXPECT_EQ(c.dispDelay, 15000); }},
      {"lower-case key and yes", "is_write_log = yes\n", nullptr, [](auto& c) { EXPECT_EQ(c.writeLog, 1); }},
      {"write log 3", "IS_WRITE_LOG=3\n", nullptr, [](auto& c) { EXPECT_EQ(c.writeLog, 3); }},
      {"write log NO", "IS_WRITE_LOG=NO\n", [](auto& c) { c.writeLog = 2; }, [](auto& c) { EXPECT_EQ(c.writeLog, 0); }},
      {"immediate 0", "IS_IMMEDIATE_LOG=0\n", nullptr, [](auto& c) { EXPECT_EQ(c.immediateLog, 0); }},
      {"talk time true", "IS_DISP_TALKTIME=True\n", nullptr, [](auto& c) { EXPECT_EQ(c.dispTalkTime, 1); }},
      {"disp sente note", "IS_DISP_SENTE=note\n", nullptr, [](auto& c) { EXPECT_EQ(c.dispSente, 2); }},
      {"disp sente other", "IS_DISP_SENTE=2\n", nullptr, [](auto& c) { EXPECT_EQ(c.dispSente, 0); }},
      {"show form no", "IS_SHOW_FORM=no\n", nullptr, [](auto& c) { EXPECT_FALSE(c.showForm); }},
      {"language en", "LANGUAGE_TYPE=en\n", nullptr, [](auto& c) { EXPECT_TRUE(c.english); }},
      {"language other", "LANGUAGE_TYPE=CHINESE\n", [](auto& c) { c.english = true; },
       [](auto& c) { EXPECT_FALSE(c.english); }},
      {"counts without bounds", "VIR_LINES_NUM=-3\nTOTAL_LINES_NUM=10\nMAX_MSG_NUM=99999\n", nullptr,
       [](auto& c) {
         // These counts are stored as written, even a negative one, so code that uses them cannot
         // rely on a range.
         EXPECT_EQ(c.virLinesNum, -3);
         EXPECT_EQ(c.totalLinesNum, 10);
         EXPECT_EQ(c.maxMsgNum, 99999);
       }},
      {"tabs removed", "VIR_LINES_NUM\t=\t 8\t\n", nullptr, [](auto& c) { EXPECT_EQ(c.virLinesNum, 8); }},
      {"text values keep case", "TITLE1=Hello World\nLOG_FILE=Logs/Run.TXT\nCODE_PAGE=GBK\nsound_device=null\n", nullptr,
       [](auto& c) {
         // Keys match in either case, as sound_device shows, while a text value keeps its own case
         // and loses only its blanks.
         EXPECT_EQ(c.title1, "HelloWorld");
         EXPECT_EQ(c.logFile, "Logs/Run.TXT");
         EXPECT_EQ(c.codePage, "GBK");
         EXPECT_EQ(c.soundDevice, "null");
       }},
      {"comment cut", "LOG_FILE = run.txt // the log\n", nullptr, [](auto& c) { EXPECT_EQ(c.logFile, "run.txt"); }},
      {"comment line", "// LOG_FILE = other.txt\n", nullptr, [](auto& c) { EXPECT_EQ(c.logFile, "msg_log.txt"); }},
      {"only first slash comments", "LOG_FILE = d:/logs//x.txt\n", nullptr,
       [](auto& c) { EXPECT_EQ(c.logFile, "d:/logs//x.txt"); }},
      {"windows line ends", "LOG_FILE=a.txt\r\nVIR_LINES_NUM=4\r\n", nullptr,
       [](auto& c) {
         // The carriage return must go with the line feed, or the file name would end in an
         // invisible character.
         EXPECT_EQ(c.logFile, "a.txt");
         EXPECT_EQ(c.virLinesNum, 4);
       }},
      {"value split at first equals", "TITLE2=a=b\n", nullptr, [](auto& c) { EXPECT_EQ(c.title2, "a=b"); }},
      {"unknown key ignored", "NO_SUCH_KEY=5\n", nullptr, [](auto& c) { EXPECT_EQ(c.virLinesNum, 2); }},
      {"metrics off by default on the loopback", "", nullptr,
       [](auto& c) { EXPECT_EQ(c.metricsPort, 0); EXPECT_EQ(c.metricsAddress, "127.0.0.1"); }},
      {"metrics port and address taken", "METRICS_PORT=9464\nMETRICS_ADDRESS=0.0.0.0\n", nullptr,
       [](auto& c) { EXPECT_EQ(c.metricsPort, 9464); EXPECT_EQ(c.metricsAddress, "0.0.0.0"); }},
      {"metrics port out of range ignored", "METRICS_PORT=70000\nMETRICS_PORT=-1\n", [](auto& c) { c.metricsPort = 9000; },
       [](auto& c) { EXPECT_EQ(c.metricsPort, 9000); }},
      {"512-byte lines", "LOG_FILE=" + std::string(600, 'a') + "\n", nullptr,
       [](auto& c) { EXPECT_EQ(c.logFile, std::string(511 - 9, 'a')); }},
  };
  // In the last case at most 511 characters of a line count. "LOG_FILE=" takes 9 of them, so 502
  // of the 600 letters are stored, and the 98 left over change nothing.
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // The order matters: a new record wipes the previous case's values, before then sets its own,
    // and only after that is the file read.
    cfg = TagRunCfg();
    if (tc.before) tc.before(cfg);
    ASSERT_EQ(Read(tc.content), 0);
    tc.check(cfg);
  }
}

// Each bounded number key of the key table, written at and just beyond its
// bounds: an ignored value leaves the field as it was, a clamped one takes
// the bound, and the stored value is in the field's unit.
TEST_F(RunCfgTest, NumberKeysHoldTheirBounds) {
  constexpr int kUntouched = 77777;  // no key's bounds produce it
  for (const TagCfgKey& row : RunCfgKeys()) {
    // Rows whose number is null point to no field that could be probed here.
    if (!row.number) continue;
    struct Probe {
      long long written;
      std::optional<int> stored;  // nothing: the field keeps its value
    };
    std::vector<Probe> probes;
    bool clamp = row.bounds == TagCfgBounds::kClamp;
    // INT_MIN and INT_MAX mark an open side, which has no value beyond it to try. The long long
    // constants keep the step past a bound from overflowing int.
    if (row.low != INT_MIN) {
      probes.push_back({row.low - 1LL, clamp ? std::optional(row.low) : std::nullopt});
      probes.push_back({row.low, row.low});
    }
    if (row.high != INT_MAX) {
      probes.push_back({row.high, row.high});
      probes.push_back({row.high + 1LL, clamp ? std::optional(row.high) : std::nullopt});
    }
    for (const Probe& p : probes) {
      SCOPED_TRACE(std::string(row.key) + "=" + std::to_string(p.written));
      cfg = TagRunCfg();
      cfg.*row.number = kUntouched;
      ASSERT_EQ(Read(std::string(row.key) + "=" + std::to_string(p.written) + "\n"), 0);
      // row.number is a pointer to a member and cfg.* applies it to the record. Bounds are in the
      // unit of the file, the field in its own: with a low bound of 2 and a scale of 1048576, a
      // clamped 1 is stored as 2097152.
      EXPECT_EQ(cfg.*row.number, p.stored ? *p.stored * row.scale : kUntouched);
    }
  }
}

TEST_F(RunCfgTest, WriteLogLevelBecomesTheProcessLevel) {
  // The read itself sets the process level, besides filling the record. The recorder's destructor
  // puts the level back to 0.
  ASSERT_EQ(Read("IS_WRITE_LOG=3\n"), 0);
  EXPECT_EQ(LogLevel(), 3);
  ASSERT_EQ(Read("IS_WRITE_LOG=no\n"), 0);
  EXPECT_EQ(LogLevel(), 0);
}

TEST_F(RunCfgTest, DatabaseKeysSetProcessValues) {
  // The flag is turned on by yes, by TRUE and by a number such as 5, and turned off by no and 0.
  struct Case {
    std::string content;
    int maxConn;
    bool bitDigit;
  } cases[] = {
      {"DB_MAX_CONN=4\nDB_BITFIELD_IS_DIGIT=yes\n", 4, true},
      {"DB_MAX_CONN=0\nDB_BITFIELD_IS_DIGIT=0\n", 0, false},
      {"db_bitfield_is_digit=TRUE\n", 0, true},
      {"DB_BITFIELD_IS_DIGIT=5\n", 0, true},
      {"DB_BITFIELD_IS_DIGIT=no\n", 0, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.content);
    // Some cases do not name DB_MAX_CONN and expect 0, so the process value is cleared before each
    // read. The flag needs no such reset because each case sets it.
    SetDbMaxConn(0);
    ASSERT_EQ(Read(tc.content), 0);
    EXPECT_EQ(DbMaxConn(), tc.maxConn);
    EXPECT_EQ(DbBitfieldIsDigit(), tc.bitDigit);
  }
  // The flag outlives the fixture, so it is left off for later tests in the same process.
  SetDbBitfieldIsDigit(false);
}

TEST_F(RunCfgTest, NoRecordAndMissingFile) {
  // The file does not exist here either, so -1 shows that the null record is noticed ahead of the
  // missing file. The two calls together log a single raw line.
  EXPECT_EQ(ReadRunCfg(dir / "VuZirRun.cfg", nullptr), -1);
  EXPECT_EQ(ReadRunCfg(dir / "missing.cfg", &cfg), -2);
  EXPECT_EQ(rec.raw, std::vector<std::string>{"ReadCfgFile Err"});
}

TEST_F(RunCfgTest, OverlappingSectionsStopTheReading) {
  EXPECT_EQ(Read("VIR_LINES_NUM=6\n0-3,8 = a.nvs\n3 = b.nvs\nTOTAL_LINES_NUM=7\n"), -3);
  EXPECT_EQ(rec.messages, std::vector<std::string>{"Nerovalle System|Error : VuZirRun.Cfg : lines overlap"});
  EXPECT_EQ(cfg.virLinesNum, 6);
  EXPECT_EQ(cfg.totalLinesNum, 0);
}

TEST_F(RunCfgTest, DisjointSectionsAreAccepted) {
  // The lists interleave without sharing a line: 0, 1, 2, 3, 8, then the odd 5 and 7, then the
  // even 4 and 6.
  EXPECT_EQ(Read("0-3,8 = a.nvs\n4+7 = b.nvs // odd lines\n4*6=c.nvs\n"), 0);
  EXPECT_TRUE(rec.messages.empty());
}

TEST_F(RunCfgTest, OversizedSectionIsSkippedNotCounted) {
  // The rejected list claims no lines, so line 0 is still free afterwards.
  EXPECT_EQ(Read("0-2000000000 = a.nvs\n0 = b.nvs\n"), 0);
  // The read still succeeds, so this one raw line, which names the limit, is the sign that a
  // section was dropped.
  ASSERT_EQ(rec.raw.size(), 1u);
  EXPECT_NE(rec.raw[0].find("5120"), std::string::npos);
}

TEST(ParseCfgLine, CleansAndSplits) {
  // Only the first slash decides: if a second follows it, the line is cut there. In
  // c:/vz/x.nvs//remark the first slash stands alone, so the later pair stays in the value. The
  // cut comes before the search for the equals sign, so KEY//=value has none. An empty key still
  // counts as a split line.
  struct Case {
    const char* raw;
    bool hasEq;
    const char* key;
    const char* value;
  } cases[] = {
      {" 0 - 3 , 8 = a b.nvs \n", true, "0-3,8", "ab.nvs"},
      {"2=c:/vz/x.nvs//remark\n", true, "2", "c:/vz/x.nvs//remark"},
      {"2=x.nvs//remark\n", true, "2", "x.nvs"},
      {"2=x.nvs/ /remark\n", true, "2", "x.nvs"},  // blanks go before comments are seen
      {"KEY//=value\n", false, "", ""},
      {"no equals\n", false, "", ""},
      {"=value\n", true, "", "value"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.raw);
    auto line = ParseCfgLine(tc.raw);
    ASSERT_EQ(line.has_value(), tc.hasEq);
    if (!line) continue;
    EXPECT_EQ(line->key, tc.key);
    EXPECT_EQ(line->value, tc.value);
  }
}

TEST(ParseLineList, ItemsAndRanges) {
  // Both lists hold exactly 5120 entries, the most that is accepted. The limit is on the count and
  // not on the line number, since the odd list runs up to 10239.
  std::vector<int> first5120;
  for (int i = 0; i < 5120; ++i) first5120.push_back(i);
  std::vector<int> odd5120;
  for (int i = 1; i < 10240; i += 2) odd5120.push_back(i);
  // A minus takes the whole range, a plus its odd numbers and a star its even ones, so 2+6 gives 3
  // and 5. Items keep their written order. A reversed range, a malformed item or a number too big
  // for int adds nothing, and the rest still counts.
  struct Case {
    std::string text;
    std::vector<int> lines;
  } cases[] = {
      {"0-3,8", {0, 1, 2, 3, 8}},
      {"2+6", {3, 5}},
      {"1+5", {1, 3, 5}},
      {"0*4", {0, 2, 4}},
      {"1*6", {2, 4, 6}},
      {"7", {7}},
      {"9,1,5-6", {9, 1, 5, 6}},
      {"5-3", {}},
      {"4-4", {4}},
      {"1,,2", {1, 2}},
      {"1,x,2-,3", {1, 3}},
      {"4294967296,1", {1}},
      {"0-5119", first5120},
      {"0+10240", odd5120},
      {"0-5120", {}},
      {"0-5000,0-200", {}},
      {"0-2000000000", {}},
      {"0-2147483647,0-2147483647", {}},
  };
  // A list over the limit comes back empty, not shortened: 0-5000,0-200 asks for 5001 + 201 = 5202
  // entries. The two full ranges add up to 4294967296, a count that wraps to 0 in 32 bits and
  // would pass as small.
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.text);
    EXPECT_EQ(ParseLineList(tc.text), tc.lines);
  }
}

}  // namespace
}  // namespace vz
