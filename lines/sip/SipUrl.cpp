/*
 * Prints the parsed address into a temporary su_home and copies it out before freeing that memory.
 */
#include "lines/sip/SipUrl.h"

#include <sofia-sip/su_alloc.h>

namespace vz::sip {

std::string UrlText(const url_t* url) {
  if (!url) return {};
  su_home_t home[1] = {SU_HOME_INIT(home)};
  char* text = url_as_string(home, url);
  std::string out = text ? text : "";
  su_home_deinit(home);
  return out;
}

}  // namespace vz::sip
