// Handle-based files of a script (FileOpen ... FileWrite) and the shared
// append files (TextFileAppend, TextFileClose).
#include "engine/ScriptLimits.h"
#include "engine/TagBuiltin.h"
#include "engine/TagTelBasic.h"
#include "sys/SysBuiltins.h"
#include "sys/TextFiles.h"

namespace vz {

namespace {

// A built-in working on handle argument 0. A handle that is not open makes
// the readers set their variable to the empty string and return 0.
class TagFileHandleBuiltin : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;

 protected:
  TTextFileSet& Files() const { return TTextFileSet::Of(MainScript()); }
  TTextFileRead* File() const { return Files().Find(IntArg(0)); }
};

// FileOpen(name, mode, var handle)
class TagFileOpen final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    int32_t handle = TTextFileSet::Of(MainScript()).Open(TextFormArg(0), TextFormArg(1));
    Arg(2).SetInt(handle);
    return handle;
  }
};

class TagFileClose final : public TagFileHandleBuiltin {
 public:
  using TagFileHandleBuiltin::TagFileHandleBuiltin;
  int32_t run() override {
    Files().Close(IntArg(0));
    return 0;
  }
};

class TagFileCloseAll final : public TagFileHandleBuiltin {
 public:
  using TagFileHandleBuiltin::TagFileHandleBuiltin;
  int32_t run() override {
    Files().CloseAll();
    return 0;
  }
};

// FileRead(handle, count, var data): returns the number of bytes read.
class TagFileRead final : public TagFileHandleBuiltin {
 public:
  using TagFileHandleBuiltin::TagFileHandleBuiltin;
  int32_t run() override {
    TTextFileRead* f = File();
    std::string data = f ? f->Read(IntArg(1)) : std::string();
    if (!TextSizeAllowed(data.size())) return -1;
    Arg(2).SetText(data);
    return static_cast<int32_t>(data.size());
  }
};

// FileReadLine(handle, var line): its length, -1 at the end of the file.
class TagFileReadLine final : public TagFileHandleBuiltin {
 public:
  using TagFileHandleBuiltin::TagFileHandleBuiltin;
  int32_t run() override {
    TTextFileRead* f = File();
    if (!f) {
      Arg(1).SetText("");
      return 0;
    }
    std::optional<std::string> line = f->ReadLine();
    Arg(1).SetText(line ? *line : std::string());
    return line ? static_cast<int32_t>(line->size()) : -1;
  }
};

// The remaining lines of an open file, in order.
std::vector<std::string> RemainingLines(TTextFileRead& f) {
  std::vector<std::string> lines;
  while (std::optional<std::string> line = f.ReadLine()) lines.push_back(std::move(*line));
  return lines;
}

// FileReadLines(handle, var lines): lines[0], lines[1], ...; returns their number.
class TagFileReadLines final : public TagFileHandleBuiltin {
 public:
  using TagFileHandleBuiltin::TagFileHandleBuiltin;
  int32_t run() override {
    TTextFileRead* f = File();
    if (!f) return 0;
    std::vector<std::string> lines = RemainingLines(*f);
    for (size_t i = 0; i < lines.size(); ++i) SetIndexedText(Arg(1), static_cast<int32_t>(i), lines[i]);
    return static_cast<int32_t>(lines.size());
  }
};

// FileMapLines(handle, var map): map[text] = line number from 1 (a repeated
// text keeps the later number); returns the number of lines plus one.
class TagFileMapLines final : public TagFileHandleBuiltin {
 public:
  using TagFileHandleBuiltin::TagFileHandleBuiltin;
  int32_t run() override {
    TTextFileRead* f = File();
    if (!f) return 0;
    std::vector<std::string> lines = RemainingLines(*f);
    for (size_t i = 0; i < lines.size(); ++i) {
      TagVar key;
      key.SetText(lines[i]);
      Arg(1).ElementForWrite(key)->SetInt(static_cast<int32_t>(i + 1));
    }
    return static_cast<int32_t>(lines.size() + 1);
  }
};

class TagFileSeek final : public TagFileHandleBuiltin {
 public:
  using TagFileHandleBuiltin::TagFileHandleBuiltin;
  int32_t run() override {
    TTextFileRead* f = File();
    return f ? f->Seek(IntArg(1)) : 0;
  }
};

// FileWrite(handle, value): a text as its bytes, any other value as its
// text form. 0, or -1 when the bytes did not reach the file (a full disk).
class TagFileWrite final : public TagFileHandleBuiltin {
 public:
  using TagFileHandleBuiltin::TagFileHandleBuiltin;
  int32_t run() override {
    TTextFileRead* f = File();
    if (!f) return 0;
    return f->Write(IsText(1) ? TextArg(1) : TextFormArg(1)) ? 0 : -1;
  }
};

// TextFileAppend(path, text, mode)
class TagTextFileAppend final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    std::string text = IsText(1) ? TextArg(1) : TextFormArg(1);
    return TTxtAppend::Shared().Append(TextFormArg(0), text, IntArg(2), LineNo());
  }
};

class TagTextFileClose final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override { return TTxtAppend::Shared().Close(TextFormArg(0)); }
};

const TagBuiltinEntry kTextFileBuiltins[] = {
    {"FileOpen(", Make<TagFileOpen>},
    {"FileClose(", Make<TagFileClose>},
    {"FileCloseAll(", Make<TagFileCloseAll>},
    {"FileRead(", Make<TagFileRead>},
    {"FileReadLine(", Make<TagFileReadLine>},
    {"FileReadLines(", Make<TagFileReadLines>},
    {"FileMapLines(", Make<TagFileMapLines>},
    {"FileSeek(", Make<TagFileSeek>},
    {"FileWrite(", Make<TagFileWrite>},
    {"TextFileAppend(", Make<TagTextFileAppend>},
    {"TextFileClose(", Make<TagTextFileClose>},
};

}  // namespace

void RegisterTextFileBuiltins() { RegisterBuiltins(kTextFileBuiltins); }

}  // namespace vz
