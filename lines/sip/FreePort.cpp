/*
 * Binds a temporary socket to port 0 and reads back the system's choice. Closing it frees the port
 * again, so nothing reserves it for the caller.
 */
#include "lines/sip/FreePort.h"

#include <unistd.h>

#include "lines/sip/IpAddress.h"

namespace vz::sip {

int FreeUdpPort(const std::string& address) {
  int fd = BoundUdpSocket(address, 0, false);
  if (fd < 0) return -1;
  int port = LocalPort(fd);
  close(fd);
  return port;
}

}  // namespace vz::sip
