// The run configuration record and the reader of VuZirRun.cfg: settings
// ("KEY = value") fill TagRunCfg, line sections ("0-3,8 = script.nvs") say
// which script runs on which line. The record is filled on the window
// thread before any line thread starts and only read afterwards, so it has
// no lock. DB_MAX_CONN and DB_BITFIELD_IS_DIGIT go to process-wide values
// that any thread may read.
#pragma once
#include <climits>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vz {

struct TagRunCfg {
  int dispSente = 1;       // IS_DISP_SENTE: 0 no statements, 1 debugging and statements, 2 comments only
  int virLinesNum = 2;     // VIR_LINES_NUM
  int totalLinesNum = 0;   // TOTAL_LINES_NUM: 0 no limit
  std::string title1 = "用户消息1";  // TITLE1..TITLE3: captions of the user message panels
  std::string title2 = "用户消息2";
  std::string title3 = "用户消息3";
  std::string formTitle;      // FORM_TITLE
  std::string showEventName;  // FORM_TITLE + " Show"
  std::string quitEventName;  // FORM_TITLE + " Quit"
  bool english = false;       // LANGUAGE_TYPE ENGLISH or EN
  bool showForm = true;       // IS_SHOW_FORM
  int colGroupNum = 1;        // COL_GROUP_NUM, 1..10
  int monitorPort = 2004;     // MONITOR_PORT
  int monitorMaxConn = 0;     // MONITOR_MAX_CONN, at most 10
  int writeLog = 0;           // IS_WRITE_LOG: the log level
  int immediateLog = 1;       // IS_IMMEDIATE_LOG
  int dispTalkTime = 0;       // IS_DISP_TALKTIME
  int loadDelay = 125;        // LOAD_DELAY, ms, at least 5
  int dispDelay = 500;        // DISP_DELAY, ms, 100..15000
  std::string logFile = "msg_log.txt";  // LOG_FILE
  int logSize = 2100000;      // LOG_SIZE, bytes (configured in MB, 2..80)
  int maxMsgNum = 2048;       // MAX_MSG_NUM
  std::string codePage;       // CODE_PAGE: the system code page of scripts; empty: the locale's
  std::string soundDevice;    // SOUND_DEVICE: pulse or null; empty: PulseAudio when a server answers
  std::string cardDir;        // CARD_DIR: the voice card's configuration folder; empty: $VUZIR_CARD_DIR, else here
  std::string monitorAllow = "127.0.0.1";  // MONITOR_ALLOW: addresses and networks remote monitors may come from
  int metricsPort = 0;                     // METRICS_PORT: 1..65535 serves /metrics; 0 none
  std::string metricsAddress = "127.0.0.1";  // METRICS_ADDRESS: where the metrics server listens
};

// The process's record, holding the defaults until VuZirRun.cfg is read.
TagRunCfg& RunCfg();

// How a numeric setting treats a number outside its bounds.
enum class TagCfgBounds : uint8_t {
  kIgnore,  // the field keeps its value
  kClamp,   // the nearest bound is taken
};

// One key of VuZirRun.cfg: its name (upper case) and the setter that reads
// its value. A numeric key names its field, its bounds and the factor from
// the written unit to the stored one; a text key names its field.
struct TagCfgKey {
  std::string_view key;
  void (*apply)(const TagCfgKey& row, const std::string& value, TagRunCfg& cfg);
  int TagRunCfg::*number = nullptr;
  std::string TagRunCfg::*text = nullptr;
  int low = INT_MIN;
  int high = INT_MAX;
  TagCfgBounds bounds = TagCfgBounds::kIgnore;
  int scale = 1;
};
// The table of every key ReadRunCfg knows.
std::span<const TagCfgKey> RunCfgKeys();

// DB_MAX_CONN: 1 or more sends database opens through the connection pool.
int DbMaxConn();
void SetDbMaxConn(int n);
// DB_BITFIELD_IS_DIGIT: Boolean fields read as "1"/"0".
bool DbBitfieldIsDigit();
void SetDbBitfieldIsDigit(bool on);

// One line of a configuration file after clean-up: every blank and tab
// removed, cut at the newline and at a comment, split at the first "=".
struct TagCfgLine {
  std::string key;
  std::string value;
};
// Lines are read in pieces of at most this many bytes (terminator included).
inline constexpr int kCfgLineBytes = 512;
// Returns nothing for a line without "=". Only the first "/" of a line can
// start a "//" comment, so "C:/a//b" keeps its "//".
std::optional<TagCfgLine> ParseCfgLine(std::string_view raw);

// The most line numbers one section may name.
inline constexpr int kMaxSectionLines = 5120;
// The line numbers a section's list names, in written order: items split by
// ",", each a number or a range a-b (all), a+b (odd), a*b (even). A list that
// would name more than kMaxSectionLines numbers gives an empty list and a
// raw-trace line; so does nothing else (malformed items are skipped).
std::vector<int> ParseLineList(std::string_view text);

// Reads the settings of the file into cfg, which is not reset first: keys the
// file lacks keep their values. IS_WRITE_LOG also sets the process's log
// level. Returns 0, -1 when cfg is null, -2 when the file cannot be opened
// (raw trace "ReadCfgFile Err"), -3 when two sections name the same line
// (message box; the settings read before that line stay).
int ReadRunCfg(const std::string& file, TagRunCfg* cfg);

}  // namespace vz
