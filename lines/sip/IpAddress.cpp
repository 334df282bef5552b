/*
 * Turns address literals into socket addresses and opens UDP sockets on them, for IPv4 and IPv6
 * alike. FamilyOf decides which kind a literal is, and the other functions that take literals
 * build on it. An IPv6 socket is opened dual-stack, which is why IPv4 peers are written in
 * v4-mapped form for it. Host names are not resolved.
 */
#include "lines/sip/IpAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>

namespace vz::sip {

namespace {

const sockaddr_in& AsV4(const sockaddr_storage& s) { return reinterpret_cast<const sockaddr_in&>(s); }
const sockaddr_in6& AsV6(const sockaddr_storage& s) { return reinterpret_cast<const sockaddr_in6&>(s); }

}  // namespace

int SocketAddress::Port() const {
  if (Family() == AF_INET) return ntohs(AsV4(storage).sin_port);
  if (Family() == AF_INET6) return ntohs(AsV6(storage).sin6_port);
  return 0;
}

// Ports are ignored. An IPv4 address and its v4-mapped IPv6 form count as different hosts, because
// the families differ.
bool SocketAddress::SameHost(const SocketAddress& other) const {
  if (Family() != other.Family()) return false;
  if (Family() == AF_INET) return AsV4(storage).sin_addr.s_addr == AsV4(other.storage).sin_addr.s_addr;
  if (Family() == AF_INET6) return std::memcmp(&AsV6(storage).sin6_addr, &AsV6(other.storage).sin6_addr, sizeof(in6_addr)) == 0;
  return false;
}

int FamilyOf(const std::string& literal) {
  // The larger IPv6 type has room for the result of either attempt.
  in6_addr a;
  if (inet_pton(AF_INET, literal.c_str(), &a) == 1) return AF_INET;
  if (inet_pton(AF_INET6, literal.c_str(), &a) == 1) return AF_INET6;
  return AF_UNSPEC;
}

bool MakeSocketAddress(int family, const std::string& literal, int port, SocketAddress* out) {
  *out = SocketAddress{};
  int given = FamilyOf(literal);
  // An IPv4 literal can be mapped into an IPv6 address, but an IPv6 literal has no IPv4 form.
  if (given == AF_UNSPEC || (family == AF_INET && given == AF_INET6)) return false;
  auto portBytes = htons(static_cast<uint16_t>(port));
  if (family == AF_INET) {
    auto& a = reinterpret_cast<sockaddr_in&>(out->storage);
    a.sin_family = AF_INET;
    a.sin_port = portBytes;
    inet_pton(AF_INET, literal.c_str(), &a.sin_addr);
    out->length = sizeof a;
    return true;
  }
  auto& a = reinterpret_cast<sockaddr_in6&>(out->storage);
  a.sin6_family = AF_INET6;
  a.sin6_port = portBytes;
  // The mapped form lets a dual-stack IPv6 socket send to an IPv4 host.
  std::string v6 = given == AF_INET ? "::ffff:" + literal : literal;
  inet_pton(AF_INET6, v6.c_str(), &a.sin6_addr);
  out->length = sizeof a;
  return true;
}

bool Reaches(const std::string& local, const std::string& peer) {
  int ours = FamilyOf(local), theirs = FamilyOf(peer);
  if (ours == AF_UNSPEC || theirs == AF_UNSPEC) return false;
  if (ours == theirs) return true;
  if (ours != AF_INET6) return false;
  // An IPv4 peer is reached v4-mapped from the dual-stack wildcard; the
  // hold address 0.0.0.0 is never sent to, so any IPv6 socket may take it.
  in6_addr a;
  inet_pton(AF_INET6, local.c_str(), &a);
  return IN6_IS_ADDR_UNSPECIFIED(&a) || peer == "0.0.0.0";
}

int BoundUdpSocket(const std::string& literal, int port, bool nonBlocking) {
  SocketAddress a;
  int family = FamilyOf(literal);
  // A literal that does not parse fails here, before there is a socket to close.
  if (!MakeSocketAddress(family, literal, port, &a)) return -1;
  int fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
  if (fd < 0) return -1;
  // Turning the option off lets the IPv6 socket carry IPv4 traffic too, whatever the system
  // default; it has to happen before the bind.
  int v6Only = 0;
  if ((family == AF_INET6 && setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, sizeof v6Only) != 0) ||
      bind(fd, a.get(), a.length) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int LocalPort(int fd) {
  SocketAddress a;
  // getsockname reads the length as the room available and then overwrites it with the real size,
  // so it must be set first.
  a.length = sizeof a.storage;
  if (getsockname(fd, a.get(), &a.length) != 0) return -1;
  return a.Port();
}

std::string UriHost(const std::string& literal) {
  // The brackets keep the colons of an IPv6 address apart from the one before a port.
  return FamilyOf(literal) == AF_INET6 ? "[" + literal + "]" : literal;
}

}  // namespace vz::sip
