#include "engine/TagVar.h"

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "engine/ScriptLimits.h"
#include "engine/TagMapObject.h"
#include "engine/TagTelBasic.h"

namespace vz {

std::string FloatText(double v) {
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, "%f", v);
  std::string s(buf, n > 0 ? std::min<size_t>(n, sizeof buf - 1) : 0);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
  }
  return s;
}

int32_t FloatToInt(double v) {
  // Truncates toward zero; out-of-range values saturate and NaN gives 0
  // instead of an undefined conversion.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

TagVar& TagVar::SharedNull() {
  static TagVar* shared = [] {
    auto* v = new TagVar;
    v->isConst = true;
    return v;
  }();
  return *shared;
}

// Dense dictionary blocks hold one of these per key.
static_assert(sizeof(TagVar) <= 40, "a dictionary entry grew");

thread_local constinit uint64_t tMapsTaken = 0;

TagVar::~TagVar() {
  ReleaseMap();
  if (borrowedText_) static_cast<void>(text_.release());
  if (borrowedLabel_) static_cast<void>(label_.release());
}

void TagVar::InitFrom(const TagVar& image) {
  type_ = image.type_;
  ival_ = image.ival_;
  handle_ = image.handle_;
  CopyPayload(image);
  isConst = image.isConst;
  if (image.label_) {
    label_.reset(image.label_.get());
    borrowedLabel_ = true;
  }
  if (type_ == kMap) {
    item_ = TagMapObject::Store().Acquire(handle_);
    ++tMapsTaken;
  }
  if (!image.text_) return;
  if (isConst) {
    text_.reset(image.text_.get());
    borrowedText_ = true;
  } else {
    text_ = std::make_unique<std::string>(*image.text_);
  }
}

const std::string& TagVar::NoText() {
  static const std::string empty;
  return empty;
}

std::string& TagVar::OwnText() {
  if (!text_) text_ = std::make_unique<std::string>();
  return *text_;
}

TagVar::Label& TagVar::OwnLabel() {
  if (borrowedLabel_) {
    label_ = std::make_unique<Label>(*label_.release());
    borrowedLabel_ = false;
  }
  if (!label_) label_ = std::make_unique<Label>();
  return *label_;
}

void TagVar::SetName(std::string_view n) {
  if (!n.empty() || label_) OwnLabel().name = n;
}

void TagVar::SetNote(std::string_view nt) {
  if (!nt.empty() || label_) OwnLabel().note = nt;
}

void TagVar::ReleaseMap() {
  if (type_ == kMap) {
    type_ = kNull;
    item_ = nullptr;
    TagMapObject::Store().Release(handle_);
  }
}

void TagVar::Become(int32_t t) {
  ReleaseMap();
  if (t != kString && text_) text_->clear();
  type_ = t;
}

// A text above MAX_TEXT_MB is refused whatever made it; the variable keeps
// its value and the running operation fails.
void TagVar::SetText(std::string_view s) {
  if (isConst || !TextSizeAllowed(s.size())) return;
  if (type_ != kString) Become(kString);
  // Into the buffer the variable already has: a text rewritten in a loop
  // allocates only when it outgrows it.
  OwnText().assign(s.data(), s.size());
  SyncText();
}

void TagVar::SetJoinedText(std::string_view head, std::string_view tail) {
  if (isConst) return;
  if (type_ == kMap || HoldsBytesOf(head) || HoldsBytesOf(tail)) {
    // Writing the buffer would overwrite what is still to be read, and the
    // dictionary let go of first might hold it.
    std::string joined;
    joined.reserve(head.size() + tail.size());
    joined.append(head).append(tail);
    SetText(joined);
    return;
  }
  if (!TextSizeAllowed(head.size() + tail.size())) return;
  if (type_ != kString) Become(kString);
  std::string& t = OwnText();
  t.clear();
  t.append(head.data(), head.size()).append(tail.data(), tail.size());
  SyncText();
}

bool TagVar::HoldsBytesOf(std::string_view s) const {
  if (!text_ || s.empty()) return false;
  // std::less orders any two pointers, even into different objects.
  std::less<const char*> before;
  const char* begin = text_->data();
  return !before(s.data(), begin) && before(s.data(), begin + text_->size());
}

void TagVar::AppendText(std::string_view s) {
  if (!TextSizeAllowed(text().size() + s.size())) return;
  OwnText().append(s.data(), s.size());
  SyncText();
}

void TagVar::SetNull() {
  if (isConst) return;
  Become(kNull);
}

void TagVar::SetFunction(TagTelBasic* f) {
  if (isConst) return;
  Become(kFunc);
  func_ = f;
}

void TagVar::SetMap(int32_t h) {
  if (isConst) return;
  if (type_ == kMap && handle_ == h) return;
  TagMapItem* item = TagMapObject::Store().Acquire(h);
  ++tMapsTaken;
  Become(kMap);
  handle_ = h;
  item_ = item;
}

int32_t TagVar::TakeMapReference() {
  if (type_ != kMap) return 0;
  type_ = kNull;
  item_ = nullptr;
  return handle_;
}

void TagVar::Define(std::string_view n, std::string_view nt, bool c, const std::function<void(TagVar&)>& set) {
  SetName(n);
  SetNote(nt);
  isConst = false;
  set(*this);
  isConst = c;
}

void TagVar::DefineInt(std::string_view n, std::string_view nt, int32_t v, bool c) {
  Define(n, nt, c, [v](TagVar& x) { x.SetInt(v); });
}

void TagVar::DefineFloat(std::string_view n, std::string_view nt, double v, bool c) {
  Define(n, nt, c, [v](TagVar& x) { x.SetFloat(v); });
}

void TagVar::DefineText(std::string_view n, std::string_view nt, std::string_view v, bool c) {
  Define(n, nt, c, [v](TagVar& x) { x.SetText(v); });
}

void TagVar::DefineFunction(std::string_view n, std::string_view nt, TagTelBasic* f, bool c) {
  Define(n, nt, c, [f](TagVar& x) { x.SetFunction(f); });
}

void TagVar::AssignAny(const TagVar& b) {
  if (this == &b || isConst) return;
  // Integers into a variable that holds neither a text nor a dictionary:
  // the common case of arguments, results and counters.
  if (b.type_ == kInt && type_ != kMap && !HasText()) {
    type_ = kInt;
    ival_ = b.ival_;
    handle_ = b.handle_;
    return;
  }
  // The old dictionary is released only after b has been copied: b may be
  // an entry of that dictionary, which the release can destroy.
  int32_t oldMap = type_ == kMap ? handle_ : 0;
  bool sameMap = oldMap && b.type_ == kMap && b.handle_ == oldMap;
  TagMapItem* item = sameMap ? item_ : nullptr;
  if (b.type_ == kMap && !sameMap) {
    item = TagMapObject::Store().Acquire(b.handle_);
    ++tMapsTaken;
  }
  if (b.type_ == kString) {
    OwnText() = b.text();
  } else if (text_) {
    text_->clear();
  }
  type_ = b.type_;
  ival_ = b.ival_;
  handle_ = b.handle_;
  CopyPayload(b);
  if (type_ == kMap) item_ = item;
  if (oldMap && !sameMap) TagMapObject::Store().Release(oldMap);
}

void TagVar::CopyPayload(const TagVar& b) {
  // The union is copied as raw bytes: whichever member b holds comes along.
  std::memcpy(static_cast<void*>(&fval_), static_cast<const void*>(&b.fval_), sizeof fval_);
}

void TagVar::ForceAssign(const TagVar& b) {
  bool c = isConst;
  isConst = false;
  Assign(b);
  isConst = c;
}

namespace {

// A text's integer as atol reads it, truncated to 32 bits. A text that starts
// with an ASCII letter (a name, a word) holds no blank, sign or digit atol
// could start from, so it reads as 0 without the scan.
int32_t TextToInt(const std::string& t) {
  if (!t.empty()) {
    unsigned char first = static_cast<unsigned char>(t[0]);
    if ((first | 0x20) >= 'a' && (first | 0x20) <= 'z') return 0;
  }
  return static_cast<int32_t>(std::atol(t.c_str()));
}

}  // namespace

int32_t TagVar::ToIntSlow() const {
  switch (type_) {
    case kInt: return ival_;
    case kFloat: return FloatToInt(fval_);
    case kString: return TextToInt(text());
    case kMap: return handle_;
    default: return 0;
  }
}

double TagVar::ToFloat() const {
  switch (type_) {
    case kInt: return ival_;
    case kFloat: return fval_;
    case kString: return std::strtod(text().c_str(), nullptr);
    case kMap: return handle_;
    default: return 0;
  }
}

std::string TagVar::ToText(bool quoted) const {
  switch (type_) {
    case kString: return quoted ? "\"" + text() + "\"" : text();
    case kInt: return std::to_string(ival_);
    case kFloat: return FloatText(fval_);
    case kMap: return TagMapObject::Store().TextForm(handle_);
    case kFunc: return "function " + (func_ ? func_->Program().flowName : std::string());
    default: return "NULL";
  }
}

int32_t TagVar::Length() const {
  if (type_ == kString) return static_cast<int32_t>(text().size());
  if (type_ == kMap) return item_ ? static_cast<int32_t>(item_->Count()) : 0;
  return 4;
}

TagVar* TagVar::ElementForWrite(const TagVar& key) {
  if (isConst) return &SharedNull();
  if (type_ != kMap || !item_) SetMap(TagMapObject::Store().Create());
  return item_ ? item_->FindOrInsert(key) : &SharedNull();
}

const TagVar* TagVar::ElementForRead(const TagVar& key) const {
  if (type_ != kMap || !item_) return &SharedNull();
  TagVar* v = item_->Find(key);
  return v ? v : &SharedNull();
}

int32_t TagVar::EntryAt(int32_t index, TagVar* keyOut, TagVar* valueOut) const {
  TagMapItem* item = type_ == kMap ? item_ : nullptr;
  if (!item) return -1;
  if (index < 0 || static_cast<size_t>(index) >= item->Count()) return -2;
  int32_t pos = 0;
  item->ForEach([&](const TagKey& k, const TagVar& v) {
    if (pos++ != index) return true;
    if (keyOut) keyOut->SetFromKey(k);
    if (valueOut) valueOut->Assign(v);
    return false;
  });
  return index;
}

std::vector<TagKey> TagVar::KeysSnapshot() const {
  std::vector<TagKey> keys;
  TagMapItem* item = type_ == kMap ? item_ : nullptr;
  if (!item) return keys;
  keys.reserve(item->Count());
  item->ForEach([&](const TagKey& k, const TagVar&) {
    keys.push_back(k);
    return true;
  });
  return keys;
}

void TagVar::SetFromKey(const TagKey& k) {
  switch (k.type) {
    case kString: SetText(k.s); break;
    case kFloat: SetFloat(k.f); break;
    default: SetInt(k.i); break;
  }
}

}  // namespace vz
