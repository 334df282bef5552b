// IP address literals of either family as the SIP trunk's sockets use them:
// one sockaddr type for IPv4 and IPv6, and the rule for which peers a
// socket bound to a local address can reach.
// Pure functions; any thread.
#pragma once
#include <sys/socket.h>

#include <string>

namespace vz::sip {

// An address and port in the form the socket calls take, either family.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
  int Family() const { return storage.ss_family; }
  int Port() const;
  // The same host, whatever the ports.
  bool SameHost(const SocketAddress& other) const;
};

// AF_INET or AF_INET6 for an address literal; AF_UNSPEC for anything else
// (a host name is never looked up).
int FamilyOf(const std::string& literal);

// The literal as an address of a socket of `family`. An IPv6 socket reaches
// IPv4 peers through their v4-mapped form (::ffff:a.b.c.d); an IPv4 socket
// reaches no IPv6 peer. False when the literal cannot be given in the family.
bool MakeSocketAddress(int family, const std::string& literal, int port, SocketAddress* out);

// Whether a UDP socket bound to `local` can exchange datagrams with `peer`:
// the same family, or any IPv4 peer from the IPv6 wildcard "::" (which is
// bound dual-stack). The IPv4 hold address 0.0.0.0 counts as reached from
// IPv6 too: it only says that nothing is to be sent.
bool Reaches(const std::string& local, const std::string& peer);

// A UDP socket bound to the address literal and port (0: the system
// chooses), non-blocking; -1 when it cannot be bound. An IPv6 socket takes
// IPv4 traffic as well when its address allows it.
int BoundUdpSocket(const std::string& literal, int port, bool nonBlocking);
// The local port of a bound socket, -1 when it cannot be read.
int LocalPort(int fd);

// The address as the host part of a SIP URI: an IPv6 literal in brackets.
std::string UriHost(const std::string& literal);

}  // namespace vz::sip
