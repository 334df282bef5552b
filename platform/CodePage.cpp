#include "platform/CodePage.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <wctype.h>

#include <cerrno>
#include <mutex>

namespace vz {

namespace {

// One iconv converter, closed when it goes out of scope.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

std::mutex& SettingLock() {
  static std::mutex lock;
  return lock;
}

std::string& Setting() {
  static std::string name;
  return name;
}

// The locale's character set, read once without touching the process's
// global locale (other threads may be formatting with it).
const std::string& LocaleCodeSet() {
  static const std::string name = [] {
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (!loc) return std::string("ANSI_X3.4-1968");
    std::string set = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
    return set;
  }();
  return name;
}

// The locale whose wide-character case tables cover all of Unicode.
locale_t CaseLocale() {
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l ? l : newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  }();
  return loc;
}

// Runs in through cd, appending to out; returns false when bytes were skipped.
bool Pump(iconv_t cd, std::string_view in, std::string& out) {
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  bool complete = true;
  char chunk[4096];
  for (;;) {
    // With the input used up, a call without input flushes the shift state
    // (UTF-7 keeps bits of its last base64 group until then).
    bool flushing = left == 0;
    char* dst = chunk;
    size_t room = sizeof chunk;
    size_t r = flushing ? iconv(cd, nullptr, nullptr, &dst, &room) : iconv(cd, &src, &left, &dst, &room);
    out.append(chunk, dst - chunk);
    if (r != static_cast<size_t>(-1)) {
      if (flushing) return complete;
      continue;
    }
    if (errno == E2BIG) continue;
    complete = false;
    if (flushing) return false;
    if (errno == EILSEQ) {
      ++src;  // skip the byte that is not a character of the source code set
      --left;
    } else {
      left = 0;  // EINVAL: a truncated sequence at the end
    }
  }
}

char AsciiCase(char c, bool upper) {
  if (upper && c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (!upper && c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

// The other case of one character, encoded back into the code page through
// back; the original bytes when the case does not change or cannot be held.
std::string CaseOf(wchar_t wc, std::string_view original, iconv_t back, bool upper) {
  wint_t mapped = upper ? towupper_l(static_cast<wint_t>(wc), CaseLocale())
                        : towlower_l(static_cast<wint_t>(wc), CaseLocale());
  if (mapped == static_cast<wint_t>(wc)) return std::string(original);
  wchar_t w = static_cast<wchar_t>(mapped);
  std::string bytes;
  iconv(back, nullptr, nullptr, nullptr, nullptr);
  bool ok = Pump(back, std::string_view(reinterpret_cast<const char*>(&w), sizeof w), bytes);
  return ok && !bytes.empty() ? bytes : std::string(original);
}

}  // namespace

bool SetSystemCodePage(std::string_view name) {
  std::string set(name);
  if (!set.empty() && !Converter("UTF-8", set.c_str()).ok()) return false;
  std::lock_guard<std::mutex> hold(SettingLock());
  Setting() = set;
  return true;
}

std::string SystemCodePage() {
  {
    std::lock_guard<std::mutex> hold(SettingLock());
    if (!Setting().empty()) return Setting();
  }
  return LocaleCodeSet();
}

bool ConvertText(std::string_view in, const char* from, const char* to, std::string& out) {
  out.clear();
  Converter cd(to, from);
  if (!cd.ok()) return false;
  return Pump(cd.get(), in, out);
}

bool SystemToCodeSet(std::string_view in, const char* to, std::string& out) {
  return ConvertText(in, SystemCodePage().c_str(), to, out);
}

bool CodeSetToSystem(std::string_view in, const char* from, std::string& out) {
  // Like the Windows conversions, a character the code page lacks becomes '?'.
  std::string to = SystemCodePage() + "//TRANSLIT";
  return ConvertText(in, from, to.c_str(), out);
}

std::string ChangeCase(std::string_view text, bool upper) {
  std::string out(text);
  bool ascii = true;
  for (char& c : out) {
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    c = AsciiCase(c, upper);
  }
  std::string cp = SystemCodePage();
  if (ascii) return out;
  Converter forth("WCHAR_T", cp.c_str());
  Converter back(cp.c_str(), "WCHAR_T");
  if (!forth.ok() || !back.ok()) return out;

  // One character at a time, so that each keeps its own bytes when it has
  // no other case or is not a valid character at all.
  out.clear();
  char* src = const_cast<char*>(text.data());
  size_t left = text.size();
  while (left > 0) {
    char* start = src;
    wchar_t wc = 0;
    char* dst = reinterpret_cast<char*>(&wc);
    size_t room = sizeof wc;
    size_t r = iconv(forth.get(), &src, &left, &dst, &room);
    bool produced = room == 0;
    if (r == static_cast<size_t>(-1) && !produced && errno != E2BIG) {
      iconv(forth.get(), nullptr, nullptr, nullptr, nullptr);
      out += start[0];  // not a character of the code page: keep the byte
      src = start + 1;
      left = text.size() - (src - text.data());
      continue;
    }
    std::string_view original(start, src - start);
    if (src == start) {  // no progress should not happen; never loop forever
      out += start[0];
      src = start + 1;
      left = text.size() - (src - text.data());
      continue;
    }
    out += produced ? CaseOf(wc, original, back.get(), upper) : std::string(original);
  }
  return out;
}

}  // namespace vz
