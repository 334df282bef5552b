// The two-language texts of the window: each is given as Chinese and
// English, and LANGUAGE_TYPE picks one.
#pragma once
#include <QString>

namespace vz {

struct TagCaption {
  const char* chinese;
  const char* english;
  QString Pick(bool english) const { return QString::fromUtf8(english ? this->english : chinese); }
};

}  // namespace vz
