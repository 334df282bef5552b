// libFuzzer target: the ISUP decoders on arbitrary bytes must refuse them
// or give numbers of at most 29 digits and positions inside the message;
// a number replaced at a parsed position keeps the message parseable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lines/card/Isup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string raw(reinterpret_cast<const char*>(data), size);
  vz::isup::Iam iam;
  if (vz::isup::ParseIam(raw, &iam) == 0) {
    for (const std::string* n : {&iam.called, &iam.calling, &iam.redirecting, &iam.originalCalled}) {
      if (n->size() > vz::isup::kMaxDigits) std::abort();
    }
    if (iam.calledPos >= size || iam.callingPos >= size) std::abort();
    std::string copy = raw;
    if (copy.size() <= vz::isup::kMaxMessage && vz::isup::ReplaceNumber(&copy, iam.calledPos, "123456789", true)) {
      if (copy.size() > vz::isup::kMaxMessage || vz::isup::ParseIam(copy, &iam) != 0) std::abort();
    }
  }
  vz::isup::Acm acm;
  if (vz::isup::ParseAcm(raw, &acm) == 0 && acm.redirectionNumber.size() > vz::isup::kMaxDigits) std::abort();
  int cause = vz::isup::ParseRelCause(raw);
  if (cause > 127) std::abort();
  return 0;
}
