// TspToNvs: a template page converted into a script file.
#include <fstream>
#include <iterator>

#include "engine/Host.h"
#include "engine/TStdOut.h"
#include "engine/TagBuiltin.h"
#include "engine/TagTelBasic.h"
#include "net/NetBuiltins.h"
#include "net/TspTemplate.h"
#include "platform/LocalPath.h"

namespace vz {

namespace {

// TspToNvs(template file, script file, var pieces): 0; -1 an argument is
// not a text or the template cannot be opened; -2 it is empty or
// unreadable; -3 the script file cannot be created.
class TagTspToNvs final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    if (!IsText(0) || !IsText(1)) return -1;
    std::ifstream in(LocalPath(TextArg(0)), std::ios::binary);
    if (!in) return Fail(-1, "Open error");
    std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || page.empty()) return Fail(-2, "Read error");
    std::vector<std::string> pieces;
    std::string script = ConvertTemplate(page, &pieces);
    std::ofstream out(LocalPath(TextArg(1)), std::ios::binary | std::ios::trunc);
    if (!out) return Fail(-3, "Open Out-File error");
    out << script;
    for (size_t i = 0; i < pieces.size(); ++i) SetIndexedText(Arg(2), static_cast<int32_t>(i), pieces[i]);
    return 0;
  }

 private:
  int32_t Fail(int32_t code, const char* text) {
    TStdOut& out = Script().PrintOut();
    if (!out.IsReady()) out.Open(Format("_stdout%d.txt", LineNo()));
    out.Print(LineNo(), text);
    return code;
  }
};

const TagBuiltinEntry kTemplateBuiltins[] = {{"TspToNvs(", Make<TagTspToNvs>}};

}  // namespace

void RegisterTemplateBuiltins() { RegisterBuiltins(kTemplateBuiltins); }

}  // namespace vz
