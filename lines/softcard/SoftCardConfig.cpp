/*
 * Turns the texts of the two configuration files into one CardConfig and checks that they agree.
 * ParseCardSettings and ParseCardIndex each walk their text through ForEachSetting and ReadLine
 * and may run in either order, because neither looks at what the other stored. FinishCardConfig
 * must come after both: it settles the channel count and kinds, then hands over to FinishSipSpans,
 * which needs the spans of one file and the span sections of the other. Errors travel back as
 * text, and the first one ends the work.
 */
#include "lines/softcard/SoftCardConfig.h"

#include <cerrno>
#include <cstdlib>
#include <algorithm>

namespace vz::softcard {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A whole decimal number in [lo, hi].
bool ParseNumber(std::string_view s, long lo, long hi, long* out) {
  s = Trim(s);
  // Empty text is refused here because strtol would turn it into 0 without an error.
  if (s.empty() || s.size() > 18) return false;
  // A string_view has no terminating zero, which strtol needs, so the text is copied.
  std::string text(s);
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Reads one line: a [section] line changes *section; blank and comment
// lines leave *key empty. A SIP key's quoted value may hold the comment marks.
std::string ReadLine(std::string_view line, std::string* section, std::string* key, std::string* value) {
  size_t comment = line.find_first_of(";#");
  std::string_view bare = Trim(line.substr(0, comment));
  if (bare.empty()) return {};
  if (bare.front() == '[') {
    *section = std::string(Trim(bare.substr(1, bare.find(']') - 1)));
    return {};
  }
  size_t eq = bare.find('=');
  if (eq == std::string_view::npos) return "no '='";
  *key = std::string(Trim(bare.substr(0, eq)));
  std::string_view rest = Trim(line.substr(eq + 1));
  if (sip::IsSipKey(*key) && !rest.empty() && rest.front() == '"') {
    size_t length = 0;
    if (!sip::ReadQuotedValue(rest, value, &length)) return "no closing quote";
    // length is how much of rest the quoted value took up; only blanks or a comment may follow it.
    std::string_view after = Trim(rest.substr(length));
    if (!after.empty() && after.front() != ';' && after.front() != '#') return "text after the closing quote";
    return {};
  }
  *value = std::string(Trim(bare.substr(eq + 1)));
  return {};
}

// Calls f(section, key, value) for each "key = value" line; comments,
// blank lines and [section] lines are skipped. Stops at the first error.
template <class F>
std::string ForEachSetting(std::string_view text, const char* file, F f) {
  int lineNo = 0;
  std::string section;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line feed has end == npos; emptying text then ends the loop after that
    // line.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++lineNo;
    std::string key, value;
    std::string error = ReadLine(line, &section, &key, &value);
    // An empty key is how ReadLine reports a line without a setting, so f does not see blank,
    // comment and section lines.
    if (error.empty() && !key.empty()) error = f(section, key, value, lineNo);
    if (!error.empty()) return std::string(file) + " line " + std::to_string(lineNo) + ": " + error;
  }
  return {};
}

// Compares without regard to letter case: bit 0x20 is the only difference between 'S' (0x53) and
// 's' (0x73), so setting it on both sides makes them equal.
bool SameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  }
  return true;
}

// A [Span FIRST-LAST] section's name, "" for other sections.
std::string_view SpanOfSection(std::string_view section) {
  if (section.size() < 5 || !SameKey(section.substr(0, 4), "Span") || section[4] != ' ') return {};
  return Trim(section.substr(5));
}

// True when the text names exactly this span's range. The numbers are compared, not the text, so
// "0 - 30" matches span 0-30 while "0-15" does not; a single "5" stands for 5-5.
bool NamesSpan(std::string_view span, const SpanConfig& s) {
  long first = 0, last = 0;
  size_t dash = span.find('-');
  if (!ParseNumber(span.substr(0, dash), 0, kMaxChannels - 1, &first)) return false;
  last = first;
  if (dash != std::string_view::npos && !ParseNumber(span.substr(dash + 1), 0, kMaxChannels - 1, &last)) return false;
  return first == s.first && last == s.last;
}

// Each sip span's endpoint: the card-wide settings with its section's on top.
std::string FinishSipSpans(CardConfig* cfg) {
  // One mark for each span setting; those still unset after the loop belong to no sip span.
  std::vector<bool> used(cfg->spanSettings.size(), false);
  for (SpanConfig& span : cfg->spans) {
    if (span.transport != "sip") continue;
    // The card-wide settings must be copied first, so that the section's settings, applied in file
    // order, replace them.
    span.sip = cfg->sip;
    for (size_t i = 0; i < cfg->spanSettings.size(); ++i) {
      const SpanSetting& setting = cfg->spanSettings[i];
      if (!NamesSpan(SpanOfSection(setting.section), span)) continue;
      used[i] = true;
      std::string error;
      sip::ParseSipSetting(setting.key, setting.value, &span.sip, &error);
      if (!error.empty()) return "ShConfig.ini line " + std::to_string(setting.line) + ": " + error;
    }
    // Checked only after merging, since a setting the card-wide part lacks may come from the
    // span's section.
    if (std::string error = sip::CheckSipConfig(span.sip); !error.empty()) return error;
  }
  // A section with a mistyped range, or one naming a "sim" span, is reported here instead of being
  // ignored.
  for (size_t i = 0; i < used.size(); ++i) {
    if (!used[i]) return "ShConfig.ini line " + std::to_string(cfg->spanSettings[i].line) + ": [" +
                         cfg->spanSettings[i].section + "] is not a sip span of ShIndex.ini";
  }
  // Two spans on one SIP port could not tell their calls apart (port 0: the system gives each its own).
  for (const SpanConfig& a : cfg->spans) {
    for (const SpanConfig& b : cfg->spans) {
      // Comparing the addresses of the elements takes each pair once and keeps a span from being
      // compared with itself.
      if (&a < &b && a.transport == "sip" && b.transport == "sip" && a.sip.port != 0 && a.sip.port == b.sip.port &&
          a.sip.address == b.sip.address) {
        return "sip spans " + std::to_string(a.first) + " and " + std::to_string(b.first) + " share SIP port " +
               std::to_string(a.sip.port);
      }
    }
  }
  return {};
}

// A card-wide number of ShConfig.ini: its key, its bounds, the message a
// value outside them (or no number at all) gets, and where it is stored.
struct CardNumberKey {
  std::string_view key;
  long low, high;
  std::string_view error;
  // Called only with a value ParseNumber has already held to low..high, so the casts to int in the
  // table lose nothing.
  void (*store)(CardConfig& cfg, long value);
};

constexpr CardNumberKey kCardNumberKeys[] = {
    {"SerialNo", 0, 2147483647L, "bad SerialNo", [](CardConfig& c, long v) { c.serial = v; }},
    {"Channels", 0, kMaxChannels, "Channels must be 0 to 4096",
     [](CardConfig& c, long v) { c.channels = static_cast<int>(v); }},
    {"NoAnswerSeconds", 1, 3600, "NoAnswerSeconds must be 1 to 3600",
     [](CardConfig& c, long v) { c.noAnswerSeconds = static_cast<int>(v); }},
};

// Null when the key is not in the table; the caller then tries it as a SIP key.
const CardNumberKey* FindCardNumberKey(std::string_view key) {
  for (const CardNumberKey& row : kCardNumberKeys) {
    if (SameKey(key, row.key)) return &row;
  }
  return nullptr;
}

}  // namespace

std::string ParseCardSettings(std::string_view text, CardConfig* cfg) {
  return ForEachSetting(text, "ShConfig.ini", [&](std::string_view section, std::string_view key,
                                                   std::string_view value, int line) -> std::string {
    // Span settings are only stored here, with their line number for later messages, because the
    // spans may not be known yet. Other section names are not looked at: SerialNo counts under any
    // of them, or under none.
    if (!SpanOfSection(section).empty()) {
      if (!sip::IsSipKey(key)) return "only Sip settings belong in [" + std::string(section) + "]";
      cfg->spanSettings.push_back({std::string(section), std::string(key), std::string(value), line});
    } else if (const CardNumberKey* row = FindCardNumberKey(key)) {
      long v = 0;
      if (!ParseNumber(value, row->low, row->high, &v)) return std::string(row->error);
      // A key given twice keeps its last value.
      row->store(*cfg, v);
    } else if (std::string error; sip::ParseSipSetting(key, value, &cfg->sip, &error)) {
      return error;
    }
    return {};  // other keys belong to other tools and are kept out of our way
  });
}

std::string ParseCardIndex(std::string_view text, CardConfig* cfg) {
  return ForEachSetting(text, "ShIndex.ini", [&](std::string_view, std::string_view key, std::string_view value,
                                                  int) -> std::string {
    SpanConfig span;
    long first = 0, last = 0, kind = 0;
    size_t dash = key.find('-');
    // "0-30 = 11, sip" gives first 0, last 30, kind 11 and transport "sip"; a key without a dash
    // names a single channel.
    if (!ParseNumber(key.substr(0, dash), 0, kMaxChannels - 1, &first)) return "bad first channel";
    last = first;
    // The lower bound is first, so a reversed range such as 5-3 is refused.
    if (dash != std::string_view::npos && !ParseNumber(key.substr(dash + 1), first, kMaxChannels - 1, &last)) {
      return "bad last channel";
    }
    size_t comma = value.find(',');
    if (!ParseNumber(value.substr(0, comma), 0, 255, &kind)) return "bad channel kind";
    // Without a comma the span keeps its default "sim"; a comma with nothing after it gives an
    // empty transport, which the next check refuses.
    if (comma != std::string_view::npos) span.transport = std::string(Trim(value.substr(comma + 1)));
    if (span.transport != "sim" && span.transport != "sip") return "unknown far-end transport '" + span.transport + "'";
    if (span.transport == "sip" && kind != 11) return "a sip span must be of kind 11 (ISUP)";
    span.first = static_cast<int>(first);
    span.last = static_cast<int>(last);
    span.kind = static_cast<int>(kind);
    cfg->spans.push_back(span);
    return {};
  });
}

std::string FinishCardConfig(CardConfig* cfg) {
  // Starting at -1 makes the count 0 when there are neither spans nor a Channels setting.
  int highest = -1;
  for (const SpanConfig& s : cfg->spans) highest = std::max(highest, s.last);
  // Spans 0-29 and 31-60 without a Channels setting give highest 60, so 61 channels.
  int count = cfg->channels >= 0 ? cfg->channels : highest + 1;
  // This check must precede the loops below, which use s.last as an index into kinds.
  if (highest >= count) return "ShIndex.ini names channel " + std::to_string(highest) + " of a card with " +
                                std::to_string(count) + " channels";
  cfg->channels = count;
  // -1 marks a channel no span has claimed. The default kind 7 can be filled in only after the
  // overlap check, since a span may itself be of kind 7.
  cfg->kinds.assign(count, -1);
  for (const SpanConfig& s : cfg->spans) {
    for (int ch = s.first; ch <= s.last; ++ch) {
      if (cfg->kinds[ch] != -1) return "channel " + std::to_string(ch) + " is named by two spans";
      cfg->kinds[ch] = s.kind;
    }
  }
  for (int& kind : cfg->kinds) {
    if (kind == -1) kind = 7;
  }
  return FinishSipSpans(cfg);
}

}  // namespace vz::softcard
