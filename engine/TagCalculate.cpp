#include "engine/TagCalculate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "engine/ScriptLimits.h"
#include "engine/TagMapObject.h"

namespace vz {

namespace {

// 32-bit wrapping arithmetic, as the integer registers of the original do.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// Writes a new dictionary handle (reference count 0) into dst.
void SetNewMap(TagVar& dst, int32_t h) {
  // A target that does not take the handle, such as a constant, leaves the new dictionary without
  // an owner, so it is released here.
  dst.SetMap(h);
  if (dst.type() != kMap || dst.handle() != h) TagMapObject::Store().Release(h);
}

void Subtract(TagVar& dst, const TagVar& a, const TagVar& b) {
  if (a.type() == kMap && b.type() == kMap) {
    SetNewMap(dst, TagMapObject::Store().Difference(a.handle(), b.handle()));
  } else if (a.type() == kFloat || b.type() == kFloat) {
    dst.SetFloat(a.ToFloat() - b.ToFloat());
  } else {
    // The difference is formed in 64 bits, where it cannot overflow: 2147483647 - (-1) is
    // 2147483648 and wraps to -2147483648.
    dst.SetInt(Wrap(int64_t{a.ToInt()} - b.ToInt()));
  }
}

void Multiply(TagVar& dst, const TagVar& a, const TagVar& b) {
  if (a.type() == kMap && b.type() == kMap) {
    SetNewMap(dst, TagMapObject::Store().Intersection(a.handle(), b.handle()));
  } else if (a.type() == kString && b.type() == kInt) {
    // Repetition needs the text on the left: "ab" * 3 checks 6 bytes and gives "ababab", while 3 *
    // "ab" is an integer product. A count of zero or less gives an empty text.
    int64_t n = b.intField();
    int64_t size = static_cast<int64_t>(a.text().size());
    // A repetition past the text size limit leaves the target unchanged
    // instead of exhausting the process's memory.
    if (n > 0 && !TextSizeAllowed(static_cast<size_t>(n * size))) return;
    // Built apart from dst, which may be the variable that a.text() is read from in the loop.
    std::string out;
    if (n > 0 && size > 0) {
      out.reserve(static_cast<size_t>(n * size));
      for (int64_t i = 0; i < n; ++i) out += a.text();
    }
    dst.SetText(out);
  } else if (a.type() == kFloat || b.type() == kFloat) {
    dst.SetFloat(a.ToFloat() * b.ToFloat());
  } else {
    dst.SetInt(Wrap(int64_t{a.ToInt()} * b.ToInt()));
  }
}

// Division and remainder by zero leave the target unchanged.
void Divide(TagVar& dst, const TagVar& a, const TagVar& b) {
  bool anyFloat = a.type() == kFloat || b.type() == kFloat;
  // A divisor within 0.001 of zero counts as zero here: 1.0 / 0.0005 writes nothing.
  if (anyFloat && std::fabs(b.ToFloat()) > 0.001) {
    dst.SetFloat(a.ToFloat() / b.ToFloat());
    return;
  }
  // Integer division needs at least one integer operand; two texts leave the target unchanged.
  if (a.type() != kInt && b.type() != kInt) return;
  int64_t d = b.ToInt();
  // The 64-bit quotient matters for -2147483648 / -1, which overflows 32 bits; here it wraps back
  // to -2147483648.
  if (d != 0) dst.SetInt(Wrap(int64_t{a.ToInt()} / d));
}

void Remainder(TagVar& dst, const TagVar& a, const TagVar& b) {
  int64_t d = b.ToInt();
  if (d != 0) dst.SetInt(Wrap(int64_t{a.ToInt()} % d));
}

// a >> k on a dictionary removes the key and yields the dictionary itself.
void ShiftRight(TagVar& dst, const TagVar& a, const TagVar& b) {
  if (a.type() == kMap) {
    // The stored dictionary itself is edited, so other variables holding the same handle lose the
    // key too.
    if (TagMapItem* item = TagMapObject::Store().Find(a.handle())) item->Remove(b);
    dst.Assign(a);
    return;
  }
  // Only the low five bits of the count are used, so a shift by 33 shifts by 1. The sign is kept:
  // -8 >> 1 is -4.
  dst.SetInt(a.ToInt() >> (b.ToInt() & 31));
}

void Negate(TagVar& dst, const TagVar& v) {
  if (v.type() == kFloat) {
    dst.SetFloat(-v.floatField());
  } else {
    dst.SetInt(Wrap(-int64_t{v.ToInt()}));
  }
}

// What text + value appends: the text itself, an integer's digits or a
// float's text form, without a string of its own for an integer.
class AddedText {
 public:
  // Expects a text, an integer or a float; VarAdd tests this first. For a text the view points
  // into b, so b must outlive this object unchanged.
  explicit AddedText(const TagVar& b) {
    if (b.type() == kString) {
      view_ = b.text();
    } else if (b.type() == kInt) {
      char* end = std::to_chars(digits_, digits_ + sizeof digits_, b.intField()).ptr;
      view_ = std::string_view(digits_, static_cast<size_t>(end - digits_));
    } else {
      floatText_ = FloatText(b.floatField());
      view_ = floatText_;
    }
  }
  // A copy's view_ would still point into the first object's buffers.
  AddedText(const AddedText&) = delete;
  AddedText& operator=(const AddedText&) = delete;
  std::string_view view() const { return view_; }

 private:
  char digits_[12];  // "-2147483648"
  std::string floatText_;
  std::string_view view_;
};

// dst := left op right by the general rules of each operator.
void Compute(TagVar& dst, char op, const TagVar* left, const TagVar* right) {
  // A missing operand reads as NULL, so the rules below need no pointer tests.
  const TagVar& a = left ? *left : TagVar::SharedNull();
  const TagVar& b = right ? *right : TagVar::SharedNull();
  switch (op) {
    case kOpAssign: dst.Assign(a); return;
    case kOpAdd:
      if (a.type() == kInt && b.type() == kInt) {
        dst.SetInt(Wrap(int64_t{a.intField()} + b.intField()));
      } else {
        VarAdd(dst, a, b);
      }
      return;
    case kOpSub:
      // Without a left operand this is the unary minus.
      if (!left) return Negate(dst, b);
      return Subtract(dst, a, b);
    case kOpMul: return Multiply(dst, a, b);
    case kOpDiv: return Divide(dst, a, b);
    case kOpMod: return Remainder(dst, a, b);
    case kOpAnd: dst.SetInt(a.ToInt() & b.ToInt()); return;
    case kOpOr: dst.SetInt(a.ToInt() | b.ToInt()); return;
    case kOpXor: dst.SetInt(a.ToInt() ^ b.ToInt()); return;
    // Shifted as unsigned so that bits may pass through the sign: 1 << 31 gives -2147483648.
    case kOpShl: dst.SetInt(static_cast<int32_t>(static_cast<uint32_t>(a.ToInt()) << (b.ToInt() & 31))); return;
    case kOpShr: return ShiftRight(dst, a, b);
    case kOpEq: dst.SetInt(VarEqual(a, b)); return;
    case kOpNe: dst.SetInt(!VarEqual(a, b)); return;
    case kOpGt: dst.SetInt(VarGreater(a, b)); return;
    case kOpLt: dst.SetInt(VarGreater(b, a)); return;
    // Two different dictionaries of 3 entries each are neither greater nor equal, so >= and <=
    // both give 0 for them.
    case kOpGe: dst.SetInt(VarGreater(a, b) || VarEqual(a, b)); return;
    case kOpLe: dst.SetInt(VarGreater(b, a) || VarEqual(a, b)); return;
    // Both operands already have their values here; nothing is skipped when the first one decides.
    case kOpLogAnd: dst.SetInt(a.ToInt() != 0 && b.ToInt() != 0); return;
    case kOpLogOr: dst.SetInt(a.ToInt() != 0 || b.ToInt() != 0); return;
    // The unary operators take their operand from either side, the left one first.
    case kOpNot: dst.SetInt((left ? a : b).ToInt() == 0); return;
    case kOpCompl: dst.SetInt(~(left ? a : b).ToInt()); return;
    case kOpIndex: dst.Assign(*a.ElementForRead(b)); return;
    default: return;
  }
}

}  // namespace

bool VarEqual(const TagVar& a, const TagVar& b) {
  int ta = a.type(), tb = b.type();
  if (ta == kNull && tb == kNull) return true;
  // Tested before the number rules, so that NULL never equals 0.
  if (ta != tb && (ta == kNull || tb == kNull || ta == kFunc || tb == kFunc)) return false;
  if (ta == kFloat || tb == kFloat) return a.ToFloat() == b.ToFloat();
  if (ta == kInt || tb == kInt) return a.ToInt() == b.ToInt();
  if (ta != tb) return false;
  // Dictionaries are equal only when they are the same one; their entries are not compared.
  if (ta == kMap) return a.handle() == b.handle();
  if (ta == kString) return a.text() == b.text();
  return a.function() == b.function();
}

bool VarGreater(const TagVar& a, const TagVar& b) {
  int ta = a.type(), tb = b.type();
  if (ta == kFloat || tb == kFloat) return a.ToFloat() > b.ToFloat();
  if (ta == kInt || tb == kInt) return a.ToInt() > b.ToInt();
  // Dictionaries are ordered by their number of entries.
  if (ta == kMap && tb == kMap) return a.Length() > b.Length();
  if (ta == kString && tb == kString) return a.text().compare(b.text()) > 0;
  return false;
}

void VarAdd(TagVar& dst, const TagVar& a, const TagVar& b) {
  int ta = a.type(), tb = b.type();
  // The left operand decides: "1" + 2 joins to "12", while 1 + "2" is an integer sum.
  if (ta == kString && (tb == kString || tb == kInt || tb == kFloat)) {
    AddedText added(b);
    std::string_view add = added.view();
    if (!TextSizeAllowed(a.text().size() + add.size())) return;
    // For s = s + x the text grows in place instead of being built anew.
    if (&dst == &a && !dst.isConst) {
      dst.AppendText(add);
    } else {
      dst.SetJoinedText(a.text(), add);
    }
  } else if (ta == kMap && tb == kMap) {
    SetNewMap(dst, TagMapObject::Store().Union(a.handle(), b.handle()));
  } else if (ta == kFloat || tb == kFloat) {
    dst.SetFloat(a.ToFloat() + b.ToFloat());
  } else if (ta == kInt || tb == kInt) {
    dst.SetInt(Wrap(int64_t{a.ToInt()} + b.ToInt()));
  } else {
    // Pairs without a sum (NULL + text, text + dictionary, ...) give the left operand.
    dst.Assign(a);
  }
}

void ComputeInto(TagVar& dst, char op, const TagVar* left, const TagVar* right) {
  if (!dst.isConst) Compute(dst, op, left, right);
}

namespace {

// The integer form of a two-operand operator, kIntNone for one without.
TagIntOp IntegerForm(char op) {
  switch (op) {
    case kOpAdd: return kIntAdd;
    case kOpSub: return kIntSub;
    case kOpMul: return kIntMul;
    case kOpDiv: return kIntDiv;
    case kOpMod: return kIntMod;
    case kOpEq: return kIntEq;
    case kOpNe: return kIntNe;
    case kOpGt: return kIntGt;
    case kOpLt: return kIntLt;
    case kOpGe: return kIntGe;
    case kOpLe: return kIntLe;
    case kOpLogAnd: return kIntLogAnd;
    case kOpLogOr: return kIntLogOr;
    case kOpAnd: return kIntAnd;
    case kOpOr: return kIntOr;
    case kOpXor: return kIntXor;
    default: return kIntNone;
  }
}

}  // namespace

void TagCalcStep::Prepare() {
  intOp = keyedIntOp = kIntNone;
  if (!left || !right || target.Here().isConst) return;
  (targetKey ? keyedIntOp : intOp) = IntegerForm(op);
}

TagCalculate::TagCalculate(char op, TagVar* left, TagVar* right, TagVar* target, TagVar* targetKey)
    : calc{op, TagRef::To(left), TagRef::To(right), TagRef::To(target), TagRef::To(targetKey)} {
  calc.Prepare();
  kind = '=';
  runCode = kRunCalc;
}

void TagCalculate::VisitRefs(const TagRefVisitor& visit) {
  TagOper::VisitRefs(visit);
  calc.VisitRefs(visit);
}

namespace {

// The entry of a dictionary the variable already holds, looked up inline;
// else what TagVar::ElementForWrite gives. A step's variables are its
// line's, so a dictionary only they hold is the line's alone.
TagVar* EntryToWrite(TagVar& dict, const TagVar& key) {
  TagMapItem* item = dict.dictionary();
  if (!item || dict.isConst) return dict.ElementForWrite(key);
  return item->HeldOnce() ? item->FindOrInsert<true>(key) : item->FindOrInsert(key);
}

}  // namespace

// Out of line, as is the entry read below: the general step stays small
// (a text joined, a comparison) without the dictionary's look-ups.
[[gnu::noinline]] void TagCalcStep::RunIntoEntry(const TagVar* base) const {
  TagVar* dst = EntryToWrite(target.In(base), targetKey.In(base));
  if (dst->isConst) return;
  // Integers into an entry take the integer path.
  int32_t v;
  switch (ComputeIntegers(keyedIntOp, base, v)) {
    case IntPath::kComputed: dst->SetIntOfVariable(v); return;
    case IntPath::kUnchanged: return;
    case IntPath::kNotApplied: break;
  }
  if (op == kOpAssign && left) {
    dst->Assign(left.In(base));
  } else {
    Compute(*dst, op, left.Find(base), right.Find(base));
  }
}

[[gnu::noinline]] void TagCalcStep::RunEntryRead(TagVar& dst, const TagVar* base) const {
  TagMapItem* item = left.In(base).dictionary();
  const TagVar& key = right.In(base);
  const TagVar* entry = !item ? nullptr : item->HeldOnce() ? item->Find<true>(key) : item->Find(key);
  dst.Assign(entry ? *entry : TagVar::SharedNull());
}

void TagCalcStep::RunAny(const TagVar* base) const {
  // An entry written or read, the steps of every dictionary loop, go
  // straight to the dictionary.
  if (targetKey) return RunIntoEntry(base);
  TagVar& dst = target.In(base);
  if (dst.isConst) return;
  if (op == kOpIndex && left && right) return RunEntryRead(dst, base);
  Compute(dst, op, left.Find(base), right.Find(base));
}

TagExpre::TagExpre(std::vector<TagCalcStep> steps) : steps_(std::move(steps)) {
  // Prepared in steps_, since the parameter has been moved from.
  for (TagCalcStep& s : steps_) s.Prepare();
  kind = '=';
  runCode = kRunExpre;
}

bool TagExpre::Touches(TagRef v) const {
  return std::any_of(steps_.begin(), steps_.end(), [v](const TagCalcStep& s) { return s.Touches(v); });
}

bool TagExpre::Reads(TagRef v) const {
  return std::any_of(steps_.begin(), steps_.end(), [v](const TagCalcStep& s) { return s.Reads(v); });
}

void TagExpre::VisitRefs(const TagRefVisitor& visit) {
  TagOper::VisitRefs(visit);
  for (TagCalcStep& s : steps_) s.VisitRefs(visit);
}

TagMulPlus::TagMulPlus(const std::vector<TagVar*>& ops, TagVar* target, TagVar* targetKey)
    : target(TagRef::To(target)), targetKey(TagRef::To(targetKey)) {
  for (TagVar* v : ops) operands.push_back(TagRef::To(v));
  kind = '=';
}

int32_t TagMulPlus::run() {
  if (operands.size() < 3) return -1;
  const TagVar* base = tExec.base;
  TagVar sum;
  sum.Assign(operands[0].In(base));
  for (size_t i = 1; i < operands.size(); ++i) VarAdd(sum, sum, operands[i].In(base));
  TagVar& t = target.In(base);
  TagVar* dst = targetKey ? t.ElementForWrite(targetKey.In(base)) : &t;
  dst->Assign(sum);
  return 0;
}

void TagMulPlus::VisitRefs(const TagRefVisitor& visit) {
  TagOper::VisitRefs(visit);
  for (TagRef& r : operands) visit(r);
  visit(target);
  visit(targetKey);
}

}  // namespace vz
