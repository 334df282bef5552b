// A SIP address of the stack's parsed form as text.
#pragma once
#include <sofia-sip/url.h>

#include <string>

namespace vz::sip {

// The address as it would be written in a message; "" for none.
std::string UrlText(const url_t* url);

}  // namespace vz::sip
