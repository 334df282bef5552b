// IntToNetstr and NetstrToInt: integers as 2 or 4 bytes in network order.
#include "engine/TagBuiltin.h"
#include "net/NetBuiltins.h"

namespace vz {

namespace {

// IntToNetstr(value, size, var text)
class TagIntToNetstr final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    int32_t size = IntArg(1);
    if (size != 2 && size != 4) return -1;
    uint32_t v = static_cast<uint32_t>(IntArg(0));
    std::string bytes;
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((v >> shift) & 0xFF));
    Arg(2).SetText(bytes);
    return 0;
  }
};

// NetstrToInt(text, position, size, var value): two bytes read as a signed
// 16-bit number. The byte just past the text is its terminating zero.
class TagNetstrToInt final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    if (!IsText(0)) return -1;
    int32_t size = IntArg(2);
    if (size != 2 && size != 4) return -2;
    const std::string& text = TextArg(0);
    int64_t position = IntArg(1);
    if (position < 0 || position + size > static_cast<int64_t>(text.size()) + 1) return -3;
    uint32_t v = 0;
    for (int32_t i = 0; i < size; ++i) v = v << 8 | static_cast<uint8_t>(text.c_str()[position + i]);
    Arg(3).SetInt(size == 2 ? static_cast<int16_t>(v) : static_cast<int32_t>(v));
    return 0;
  }
};

const TagBuiltinEntry kByteOrderBuiltins[] = {
    {"IntToNetstr(", Make<TagIntToNetstr>},
    {"NetstrToInt(", Make<TagNetstrToInt>},
};

}  // namespace

void RegisterByteOrderBuiltins() { RegisterBuiltins(kByteOrderBuiltins); }

}  // namespace vz
