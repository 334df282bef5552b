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
  if (s.empty() || s.size() > 18) return false;
  std::string text(s);
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Calls f(lineNumber, key, value) for each "key = value" line; comments,
// blank lines and [section] lines are skipped. Stops at f's first error.
template <class F>
std::string ForEachSetting(std::string_view text, const char* file, F f) {
  int lineNo = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++lineNo;
    size_t comment = line.find_first_of(";#");
    line = Trim(line.substr(0, comment));
    if (line.empty() || line.front() == '[') continue;
    size_t eq = line.find('=');
    std::string error = eq == std::string_view::npos ? "no '='" : f(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
    if (!error.empty()) return std::string(file) + " line " + std::to_string(lineNo) + ": " + error;
  }
  return {};
}

bool SameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  }
  return true;
}

}  // namespace

std::string ParseCardSettings(std::string_view text, CardConfig* cfg) {
  return ForEachSetting(text, "ShConfig.ini", [&](std::string_view key, std::string_view value) -> std::string {
    long v = 0;
    if (SameKey(key, "SerialNo")) {
      if (!ParseNumber(value, 0, 2147483647L, &v)) return "bad SerialNo";
      cfg->serial = v;
    } else if (SameKey(key, "Channels")) {
      if (!ParseNumber(value, 0, kMaxChannels, &v)) return "Channels must be 0 to 4096";
      cfg->channels = static_cast<int>(v);
    } else if (SameKey(key, "NoAnswerSeconds")) {
      if (!ParseNumber(value, 1, 3600, &v)) return "NoAnswerSeconds must be 1 to 3600";
      cfg->noAnswerSeconds = static_cast<int>(v);
    } else if (std::string error; sip::ParseSipSetting(key, value, &cfg->sip, &error)) {
      return error;
    }
    return {};  // other keys belong to other tools and are kept out of our way
  });
}

std::string ParseCardIndex(std::string_view text, CardConfig* cfg) {
  return ForEachSetting(text, "ShIndex.ini", [&](std::string_view key, std::string_view value) -> std::string {
    SpanConfig span;
    long first = 0, last = 0, kind = 0;
    size_t dash = key.find('-');
    if (!ParseNumber(key.substr(0, dash), 0, kMaxChannels - 1, &first)) return "bad first channel";
    last = first;
    if (dash != std::string_view::npos && !ParseNumber(key.substr(dash + 1), first, kMaxChannels - 1, &last)) {
      return "bad last channel";
    }
    size_t comma = value.find(',');
    if (!ParseNumber(value.substr(0, comma), 0, 255, &kind)) return "bad channel kind";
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
  int highest = -1;
  for (const SpanConfig& s : cfg->spans) highest = std::max(highest, s.last);
  int count = cfg->channels >= 0 ? cfg->channels : highest + 1;
  if (highest >= count) return "ShIndex.ini names channel " + std::to_string(highest) + " of a card with " +
                                std::to_string(count) + " channels";
  cfg->channels = count;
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
  for (const SpanConfig& s : cfg->spans) {
    if (s.transport == "sip") return sip::CheckSipConfig(cfg->sip);
  }
  return {};
}

}  // namespace vz::softcard
