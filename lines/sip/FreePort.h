// A free UDP port for a SIP stack asked to listen on port 0: Sofia-SIP
// binds the port it is named, so the system picks one first.
#pragma once
#include <string>

namespace vz::sip {

// A UDP port of the address (IPv4 or IPv6) that is free right now; -1 when none.
int FreeUdpPort(const std::string& address);

}  // namespace vz::sip
