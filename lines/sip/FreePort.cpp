#include "lines/sip/FreePort.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vz::sip {

int FreeUdpPort(const std::string& address) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  socklen_t len = sizeof a;
  int port = -1;
  if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) == 1 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  close(fd);
  return port;
}

}  // namespace vz::sip
