#include "net/TspTemplate.h"

#include "engine/Host.h"

namespace vz {

namespace {

// The generated script takes its HTML pieces and the request dictionaries
// from the line's shared memory, where the serving script put them.
constexpr std::string_view kPrologue =
    "_RawHtml = 0;\n"
    "GetShareMem(_lineNo, \"_RawHtml\", _RawHtml);\n"
    "_GET = 0;\n"
    "GetShareMem(_lineNo, \"_GET\", _GET);\n"
    "_POST = 0;\n"
    "GetShareMem(_lineNo, \"_POST\", _POST);\n"
    "_COOKIE = 0;\n"
    "GetShareMem(_lineNo, \"_COOKIE\", _COOKIE);\n";

// Where the code that starts at `from` ends: the first "%>" outside line
// comments, block comments and double-quoted strings; npos when none.
size_t CodeEnd(std::string_view page, size_t from) {
  enum { kCode, kLineComment, kBlockComment, kString } state = kCode;
  for (size_t i = from; i < page.size(); ++i) {
    char c = page[i];
    char next = i + 1 < page.size() ? page[i + 1] : '\0';
    switch (state) {
      case kCode:
        if (c == '%' && next == '>') return i;
        if (c == '/' && next == '/') state = kLineComment, ++i;
        else if (c == '/' && next == '*') state = kBlockComment, ++i;
        else if (c == '"') state = kString;
        break;
      case kLineComment:
        if (c == '\n') state = kCode;
        break;
      case kBlockComment:
        if (c == '*' && next == '/') state = kCode, ++i;
        break;
      case kString:
        if (c == '"' && page[i - 1] != '\\') state = kCode;
        break;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::string ConvertTemplate(std::string_view page, std::vector<std::string>* pieces) {
  std::string script(kPrologue);
  size_t at = 0;
  for (;;) {
    size_t open = page.find("<%", at);
    std::string_view html = page.substr(at, open == std::string_view::npos ? page.size() - at : open - at);
    script += Format("Print(_RawHtml[%d]);\n", static_cast<int>(pieces->size()));
    pieces->emplace_back(html);
    if (open == std::string_view::npos) break;
    size_t close = CodeEnd(page, open + 2);
    if (close == std::string_view::npos) {
      script.append(page.substr(open + 2));
      break;
    }
    script.append(page.substr(open + 2, close - open - 2));
    at = close + 2;
  }
  return script + "return(0);\n";
}

}  // namespace vz
