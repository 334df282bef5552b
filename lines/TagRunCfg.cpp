/*
 * Reads the run configuration: ReadRunCfg cleans each line with ParseCfgLine and then takes one of
 * two paths. A key starting with a digit is a list of line numbers, which ParseLineList expands
 * and AddSection compares with those seen earlier in the file. Another key is looked up in kKeys,
 * whose row names the setter and, where needed, the field and its bounds. Setters fill the
 * caller's TagRunCfg, but the log level, database settings and script limits live outside it and
 * change as soon as their line is read.
 */
#include "lines/TagRunCfg.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <memory>
#include <unordered_set>

#include "engine/Host.h"
#include "engine/ScriptLimits.h"

namespace vz {

namespace {

// Each of these two values stands alone and announces no other data, so relaxed loads and stores
// are enough.
std::atomic<int> g_dbMaxConn{0};
std::atomic<bool> g_dbBitfieldIsDigit{false};

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

std::string Upper(std::string_view s) {
  std::string out(s);
  // toupper is undefined for negative values, which a plain char above 127 can have, hence the
  // cast to unsigned char.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The leading decimal integer of the text (optional sign), 0 when there is
// none, clamped to the int range like a saturating atoi.
int LeadingInt(std::string_view s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  long long v = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
    // Capping at 2147483648 in each step keeps a long digit string from overflowing, yet leaves
    // room for INT_MIN once the sign is applied.
    v = std::min<long long>(v * 10 + (s[i] - '0'), 1LL + INT_MAX);
  }
  if (negative) v = -v;
  return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

bool IsYes(std::string_view value) {
  std::string v = Upper(value);
  return v == "YES" || v == "TRUE" || v == "1";
}

// "yes" and "true" give 1, "3" gives 3, and "no" gives 0 because it has no leading digits.
int YesOrNumber(std::string_view value) { return IsYes(value) ? 1 : LeadingInt(value); }

// ---- setters of the key table ----

// A number within the row's bounds, clamped or ignored outside them as the
// row says, then scaled into the row's field.
void SetNumber(const TagCfgKey& row, const std::string& value, TagRunCfg& cfg) {
  int n = LeadingInt(value);
  // With kClamp, LOG_SIZE 100 becomes 80 and is stored as 83886080 after scaling. With kIgnore,
  // COL_GROUP_NUM 12 fails the next test and the field keeps its earlier value.
  if (row.bounds == TagCfgBounds::kClamp) n = std::clamp(n, row.low, row.high);
  if (n < row.low || n > row.high) return;
  cfg.*row.number = n * row.scale;
}

void SetText(const TagCfgKey& row, const std::string& value, TagRunCfg& cfg) { cfg.*row.text = value; }

void SetYesOrNumber(const TagCfgKey& row, const std::string& value, TagRunCfg& cfg) {
  cfg.*row.number = YesOrNumber(value);
}

void SetDispSente(const TagCfgKey&, const std::string& value, TagRunCfg& cfg) {
  cfg.dispSente = IsYes(value) ? 1 : Upper(value) == "NOTE" ? 2 : 0;
}

void SetShowForm(const TagCfgKey&, const std::string& value, TagRunCfg& cfg) { cfg.showForm = IsYes(value); }

void SetLanguage(const TagCfgKey&, const std::string& value, TagRunCfg& cfg) {
  std::string v = Upper(value);
  cfg.english = v == "ENGLISH" || v == "EN";
}

void SetWriteLog(const TagCfgKey& row, const std::string& value, TagRunCfg& cfg) {
  SetYesOrNumber(row, value, cfg);
  // Passed on at once, so the level already applies while the rest of the file is read.
  SetLogLevel(cfg.writeLog);
}

void SetFormTitle(const TagCfgKey& row, const std::string& value, TagRunCfg& cfg) {
  SetText(row, value, cfg);
  // The event names follow the title: "Desk" gives "Desk Show" and "Desk Quit".
  cfg.showEventName = value + " Show";
  cfg.quitEventName = value + " Quit";
}

void SetDbBitfield(const TagCfgKey&, const std::string& value, TagRunCfg&) {
  SetDbBitfieldIsDigit(IsYes(value) || LeadingInt(value) != 0);
}

void SetDbConnections(const TagCfgKey&, const std::string& value, TagRunCfg&) { SetDbMaxConn(LeadingInt(value)); }

// The script limits are process-wide; a value below 1 keeps the default.
void SetScriptLimit(const TagCfgKey& row, const std::string& value, TagRunCfg&) {
  int n = LeadingInt(value);
  if (n < 1) return;
  // Starts from the limits in force and changes one, so the keys can come in any order without
  // undoing each other.
  TagScriptLimits limits = ScriptLimits();
  if (row.key == "MAX_CALL_DEPTH") limits.callDepth = n;
  // The cap of 2047 MB makes 2146435072 bytes, just below what a signed 32-bit size can hold.
  if (row.key == "MAX_TEXT_MB") limits.textBytes = std::min(n, 2047) * int64_t{1048576};
  if (row.key == "MAX_DICT_ENTRIES") limits.mapEntries = n;
  SetScriptLimits(limits);
}

constexpr int kMB = 1048576;
using B = TagCfgBounds;
using C = TagRunCfg;

// Every key of the file; unknown keys are ignored.
const TagCfgKey kKeys[] = {
    {"IS_DISP_SENTE", SetDispSente},
    {"IS_SHOW_FORM", SetShowForm},
    {"LANGUAGE_TYPE", SetLanguage},
    {"IS_WRITE_LOG", SetWriteLog, &C::writeLog},
    {"IS_IMMEDIATE_LOG", SetYesOrNumber, &C::immediateLog},
    {"IS_DISP_TALKTIME", SetYesOrNumber, &C::dispTalkTime},
    {"DB_BITFIELD_IS_DIGIT", SetDbBitfield},
    {"VIR_LINES_NUM", SetNumber, &C::virLinesNum},
    {"TOTAL_LINES_NUM", SetNumber, &C::totalLinesNum},
    {"MAX_MSG_NUM", SetNumber, &C::maxMsgNum},
    {"DB_MAX_CONN", SetDbConnections},
    {"COL_GROUP_NUM", SetNumber, &C::colGroupNum, nullptr, 1, 10, B::kIgnore},
    {"MONITOR_PORT", SetNumber, &C::monitorPort, nullptr, 1, INT_MAX, B::kIgnore},
    {"MONITOR_MAX_CONN", SetNumber, &C::monitorMaxConn, nullptr, INT_MIN, 10, B::kIgnore},
    {"LOAD_DELAY", SetNumber, &C::loadDelay, nullptr, 5, INT_MAX, B::kClamp},
    {"DISP_DELAY", SetNumber, &C::dispDelay, nullptr, 100, 15000, B::kClamp},
    {"LOG_SIZE", SetNumber, &C::logSize, nullptr, 2, 80, B::kClamp, kMB},
    {"LOG_FILE", SetText, nullptr, &C::logFile},
    {"TITLE1", SetText, nullptr, &C::title1},
    {"TITLE2", SetText, nullptr, &C::title2},
    {"TITLE3", SetText, nullptr, &C::title3},
    {"FORM_TITLE", SetFormTitle, nullptr, &C::formTitle},
    {"CODE_PAGE", SetText, nullptr, &C::codePage},
    {"SOUND_DEVICE", SetText, nullptr, &C::soundDevice},
    {"CARD_DIR", SetText, nullptr, &C::cardDir},
    {"MONITOR_ALLOW", SetText, nullptr, &C::monitorAllow},
    {"METRICS_PORT", SetNumber, &C::metricsPort, nullptr, 1, 65535, B::kIgnore},
    {"METRICS_ADDRESS", SetText, nullptr, &C::metricsAddress},
    {"MAX_CALL_DEPTH", SetScriptLimit},
    {"MAX_TEXT_MB", SetScriptLimit},
    {"MAX_DICT_ENTRIES", SetScriptLimit},
};

// One list item: a number, or two numbers joined by '-', '+' or '*'.
struct LineRange {
  long long from = 0;
  long long to = 0;
  char op = '-';
};

std::optional<long long> ParseNumber(std::string_view s) {
  long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole item must be digits, so "12a" and an empty item are refused. The INT_MAX bound lets
  // ParseLineList cast to int without loss.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < 0 || v > INT_MAX) return std::nullopt;
  return v;
}

std::optional<LineRange> ParseItem(std::string_view item) {
  // Splits at the first operator only; in "1-2-3" the rest, "2-3", is then refused by ParseNumber,
  // and with it the whole item.
  size_t op = item.find_first_of("-+*");
  if (op == std::string_view::npos) {
    auto n = ParseNumber(item);
    if (!n) return std::nullopt;
    return LineRange{*n, *n, '-'};
  }
  auto a = ParseNumber(item.substr(0, op));
  auto b = ParseNumber(item.substr(op + 1));
  if (!a || !b) return std::nullopt;
  return LineRange{*a, *b, item[op]};
}

// Both ends belong to the range: "1-5" names all five numbers, "1+5" names 1, 3 and 5, and "1*5"
// names 2 and 4.
bool PassesFilter(const LineRange& r, long long n) {
  if (r.op == '+') return n % 2 == 1;
  if (r.op == '*') return n % 2 == 0;
  return true;
}

// How many numbers the range names, counted without listing them.
long long CountOf(const LineRange& r) {
  if (r.to < r.from) return 0;
  long long all = r.to - r.from + 1;
  if (r.op == '-') return all;
  // Moves to the first number that passes, then counts in steps of two: "1*10" starts at 2 and
  // gives (10 - 2) / 2 + 1 = 5. "3*3" starts at 4, past the end, and gives 0.
  long long first = PassesFilter(r, r.from) ? r.from : r.from + 1;
  return first > r.to ? 0 : (r.to - first) / 2 + 1;
}

std::vector<LineRange> SplitItems(std::string_view text) {
  std::vector<LineRange> ranges;
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    // An item that cannot be parsed is left out and the others still count, so "1,x,3" names 1 and
    // 3.
    if (auto r = ParseItem(item)) ranges.push_back(*r);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return ranges;
}

// Returns false (overlap) when a listed line was seen before in the file.
bool AddSection(const std::string& list, std::unordered_set<int>& seen) {
  for (int line : ParseLineList(list)) {
    // A number repeated inside one list also counts as an overlap, as 2 does in "1-3,2".
    if (!seen.insert(line).second) return false;
  }
  return true;
}

}  // namespace

std::span<const TagCfgKey> RunCfgKeys() { return kKeys; }

TagRunCfg& RunCfg() {
  static TagRunCfg cfg;
  return cfg;
}

int DbMaxConn() { return g_dbMaxConn.load(std::memory_order_relaxed); }
void SetDbMaxConn(int n) { g_dbMaxConn.store(n, std::memory_order_relaxed); }
bool DbBitfieldIsDigit() { return g_dbBitfieldIsDigit.load(std::memory_order_relaxed); }
void SetDbBitfieldIsDigit(bool on) { g_dbBitfieldIsDigit.store(on, std::memory_order_relaxed); }

std::optional<TagCfgLine> ParseCfgLine(std::string_view raw) {
  std::string line;
  for (char c : raw) {
    // A Windows-made file keeps its "\r\n" on Linux; the newline ends the line either way.
    if (c == '\n' || c == '\r') break;
    // Blanks are dropped everywhere, inside values as well: "TITLE1 = My Desk" yields "MyDesk".
    if (c != ' ' && c != '\t') line += c;
  }
  size_t slash = line.find('/');
  if (slash != std::string::npos && slash + 1 < line.size() && line[slash + 1] == '/') line.resize(slash);
  // The first '=' divides the line, so a value may contain more of them: "A=B=C" gives key "A" and
  // value "B=C".
  size_t eq = line.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return TagCfgLine{line.substr(0, eq), line.substr(eq + 1)};
}

std::vector<int> ParseLineList(std::string_view text) {
  std::vector<LineRange> ranges = SplitItems(text);
  long long total = 0;
  for (const LineRange& r : ranges) total += CountOf(r);
  // Checked before anything is allocated, since a few characters such as "0-2000000000" can name
  // billions of numbers. The list is dropped whole, not cut short, and AddSection then sees no
  // lines in it.
  if (total > kMaxSectionLines) {
    // A string_view need not end in a zero byte, so the precision both shortens the text and
    // bounds the read.
    WriteRawLog(Format("Line list names more than %d lines, skipped: %.*s", kMaxSectionLines,
                       static_cast<int>(std::min<size_t>(text.size(), 200)), text.data()));
    return {};
  }
  std::vector<int> lines;
  lines.reserve(static_cast<size_t>(total));
  for (const LineRange& r : ranges) {
    // The counter is wider than int because a range may end at INT_MAX, and the loop must step
    // past that to finish.
    for (long long n = r.from; n <= r.to; ++n) {
      if (PassesFilter(r, n)) lines.push_back(static_cast<int>(n));
    }
  }
  return lines;
}

int ReadRunCfg(const std::string& file, TagRunCfg* cfg) {
  if (!cfg) return -1;
  FilePtr fp(std::fopen(file.c_str(), "r"), &std::fclose);
  if (!fp) {
    WriteRawLog("ReadCfgFile Err");
    return -2;
  }
  // Shared by all list lines of this one read, so overlaps are found across the file but not
  // between separate calls.
  std::unordered_set<int> seen;
  char buf[kCfgLineBytes];
  while (std::fgets(buf, sizeof buf, fp.get())) {
    auto line = ParseCfgLine(buf);
    if (!line) continue;
    if (!line->key.empty() && std::isdigit(static_cast<unsigned char>(line->key[0]))) {
      // Reading stops at the first overlap, and settings from the lines above it remain applied.
      if (!AddSection(line->key, seen)) {
        Shell().ShowMessage("Nerovalle System", "Error : VuZirRun.Cfg : lines overlap");
        return -3;
      }
      continue;
    }
    // The table holds capitals, so keys match in either case.
    std::string key = Upper(line->key);
    auto row = std::find_if(std::begin(kKeys), std::end(kKeys), [&](const TagCfgKey& r) { return r.key == key; });
    if (row != std::end(kKeys)) row->apply(*row, line->value, *cfg);
  }
  return 0;
}

}  // namespace vz
