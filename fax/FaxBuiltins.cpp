#include "fax/FaxBuiltins.h"

#include "engine/TagBuiltin.h"
#include "fax/TagTxtCvtFax.h"

namespace vz {

namespace {

// Txt2FaxFile(text file, fax file, resource folder): 0 converted; -1 no
// code table; -2 a required font is missing; -3 the text file cannot be
// read or is in a refused encoding, or the fax file cannot be written.
class TagTxt2FaxFile final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    fax::TagTxtCvtFax converter;
    return converter.Convert(TextArg(0), TextArg(1), TextArg(2));
  }
};

const TagBuiltinEntry kFaxBuiltins[] = {{"Txt2FaxFile(", Make<TagTxt2FaxFile>}};

}  // namespace

void RegisterFaxBuiltins() { RegisterBuiltins(kFaxBuiltins); }

}  // namespace vz
