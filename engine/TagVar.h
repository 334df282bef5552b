// One script value: a named variable, a literal constant, an intermediate
// result or a dictionary entry.
//
// Ownership: variables belong to the script that created them (TagTelBasic);
// dictionary entries belong to their TagMapItem. A variable is read and
// written only by the run thread of its script; dictionaries it refers to are
// shared through the process-wide TagMapObject.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vz {

class TagTelBasic;
struct TagMapItem;

enum VarType : int32_t { kNull = 0, kString = 1, kInt = 2, kFloat = 3, kMap = 4, kFunc = 5 };

// A dictionary key as taken out of a dictionary (for-in snapshots, positions).
struct TagKey {
  int32_t type = kInt;  // kInt, kString, kFloat or kMap (the handle in i)
  int32_t i = 0;
  double f = 0;
  std::string s;
};

class TagVar {
 public:
  TagVar() = default;
  explicit TagVar(int32_t v) : ival_(v), type_(kInt) {}
  ~TagVar();
  TagVar(const TagVar&) = delete;
  TagVar& operator=(const TagVar&) = delete;

  // Empty for a literal constant or an entry.
  const std::string& name() const { return label_ ? label_->name : NoText(); }
  // Shown by the debugger.
  const std::string& note() const { return label_ ? label_->note : NoText(); }
  void SetName(std::string_view n);
  void SetNote(std::string_view nt);

  int32_t type() const { return type_; }
  bool IsText() const { return type_ == kString; }
  const std::string& text() const { return text_ ? *text_ : NoText(); }
  // The integer field: the value of an integer, the buffer size (length + 1)
  // of a text, whatever was last stored for the other types.
  int32_t intField() const { return ival_; }
  double floatField() const { return type_ == kFloat ? fval_ : 0.0; }
  int32_t handle() const { return handle_; }
  // The dictionary this variable holds a reference to, nullptr for none.
  TagMapItem* dictionary() const { return type_ == kMap ? item_ : nullptr; }
  TagTelBasic* function() const { return type_ == kFunc ? func_ : nullptr; }

  // Writers; each is ignored on a constant.
  void SetText(std::string_view s);
  void SetInt(int32_t v) {
    if (!isConst) SetIntOfVariable(v);
  }
  // SetInt for a variable known to be no constant (the constant flag of a
  // script's variable is fixed once it is defined).
  void SetIntOfVariable(int32_t v) {
    // An integer holds neither a text nor a dictionary, so only a change
    // of type has anything to let go.
    if (type_ != kInt) [[unlikely]] {
      if (type_ == kMap || HasText()) Become(kInt);
      type_ = kInt;
    }
    ival_ = v;
  }
  void SetFloat(double v) {
    if (isConst) return;
    if (type_ == kMap || HasText()) Become(kFloat);
    type_ = kFloat;
    fval_ = v;
  }
  void SetNull();
  void SetFunction(TagTelBasic* f);
  // Makes this variable hold dictionary h, taking a reference to it.
  void SetMap(int32_t h);
  // Hands this variable's dictionary reference to the caller, who releases
  // the returned handle (0 when it held none); the variable becomes NULL.
  // For a holder that must let a lock go before the release.
  int32_t TakeMapReference();
  // Makes this variable the text head + tail (either may be its own text).
  void SetJoinedText(std::string_view head, std::string_view tail);
  // Whether the non-empty bytes of s lie in this variable's text buffer.
  bool HoldsBytesOf(std::string_view s) const;
  // Appends bytes to a text in place (the caller checked it is a writable text).
  void AppendText(std::string_view s);
  // In-place access to a text for built-ins that edit it; the caller checked
  // that the variable is a writable text and calls SyncText() afterwards.
  std::string& MutableText() { return OwnText(); }
  void SyncText() { ival_ = static_cast<int32_t>(text().size() + 1); }

  // Defines a named variable or constant (used by the compiler).
  void DefineInt(std::string_view n, std::string_view nt, int32_t v, bool c);
  void DefineFloat(std::string_view n, std::string_view nt, double v, bool c);
  void DefineText(std::string_view n, std::string_view nt, std::string_view v, bool c);
  void DefineFunction(std::string_view n, std::string_view nt, TagTelBasic* f, bool c);

  // Assignment: strings are copied, dictionaries shared by reference.
  // An integer into an integer, the common case of counters, arguments and
  // results, is settled here without a call.
  void Assign(const TagVar& b) {
    // An integer's handle field means nothing (it is read only for a
    // dictionary), so only the value moves: a value just stored by itself
    // is then read straight back, not as part of a wider load.
    if (b.type_ == kInt && type_ == kInt && !isConst) {
      ival_ = b.ival_;
      return;
    }
    AssignAny(b);
  }
  // Assignment that ignores the constant flag (the compiler defining constants).
  void ForceAssign(const TagVar& b);
  // Makes this fresh variable (of a new instance's frame) hold what the
  // program's image of its slot holds, constant flag included. Neither its
  // name and note nor a constant's text are copied: the variable reads the
  // image's, which outlives every instance of the program and which no
  // writer touches (they all leave constants alone, and a new name or note
  // is the variable's own).
  void InitFrom(const TagVar& image);

  int32_t ToInt() const { return type_ == kInt ? ival_ : ToIntSlow(); }
  double ToFloat() const;
  bool IsTrue() const { return ToInt() != 0; }
  // The text form; a text is put between double quotes when quoted is set.
  std::string ToText(bool quoted = false) const;
  // Text length, dictionary entry count, 4 for the other types.
  int32_t Length() const;

  // The entry for key, created as NULL when missing; a non-dictionary first
  // becomes a new empty dictionary. On a constant: the shared NULL variable.
  TagVar* ElementForWrite(const TagVar& key);
  // The entry for key, or the shared NULL variable.
  const TagVar* ElementForRead(const TagVar& key) const;
  // Entry at position index in iteration order. Returns index, -1 when this
  // is not a dictionary (or its handle is gone), -2 past the end.
  int32_t EntryAt(int32_t index, TagVar* keyOut, TagVar* valueOut) const;
  // All keys in iteration order (empty for a non-dictionary).
  std::vector<TagKey> KeysSnapshot() const;
  // Sets this variable to the value of a key (a dictionary key as its handle).
  void SetFromKey(const TagKey& k);

  // The read-only NULL that missing entries and constant targets yield.
  static TagVar& SharedNull();

 private:
  void ReleaseMap();
  void AssignAny(const TagVar& b);
  int32_t ToIntSlow() const;
  // Sets name, note and value, then the constant flag.
  void Define(std::string_view n, std::string_view nt, bool c, const std::function<void(TagVar&)>& set);
  void Become(int32_t t);

  // Only named variables and constants carry these.
  struct Label {
    std::string name;
    std::string note;
  };
  static const std::string& NoText();
  bool HasText() const { return text_ && !text_->empty(); }
  // The text, allocated on first use.
  std::string& OwnText();
  Label& OwnLabel();
  // Copies the float, function or dictionary field, whichever b holds.
  void CopyPayload(const TagVar& b);

  // Dictionaries hold millions of variables, so every byte counts: the name
  // and note live out of line, a text on the heap only once there is one,
  // and the fields that belong to one type each share their storage.
  std::unique_ptr<Label> label_;
  std::unique_ptr<std::string> text_;
  union {
    double fval_ = 0;
    TagTelBasic* func_;
    // The dictionary of handle_ while this variable holds a reference to it
    // (its reference keeps the dictionary alive, so no lookup is needed).
    TagMapItem* item_;
  };
  int32_t ival_ = 0;
  int32_t handle_ = 0;
  int32_t type_ = kNull;

 public:
  // Declared last so that it packs beside the type (see above). Writers
  // ignore every change to a constant.
  bool isConst = false;

 private:
  // text_ and label_ are the image's (see InitFrom): not this variable's to free.
  bool borrowedText_ = false;
  bool borrowedLabel_ = false;
};

// How many dictionary references the variables of this thread have taken.
// A flow whose variables took none over a run has none to release after it
// (a line's variables are written by its run thread only).
extern thread_local constinit uint64_t tMapsTaken;
inline uint64_t MapsTakenOnThisThread() { return tMapsTaken; }

// A float as an integer: truncated toward zero, saturated at the 32-bit limits.
int32_t FloatToInt(double v);

// Float text form: "%f" with trailing zeros removed ("3." for 3.0, "2.5").
std::string FloatText(double v);

}  // namespace vz
