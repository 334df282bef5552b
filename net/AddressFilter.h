// Which peer addresses may connect: a list of IPv4 addresses and networks
// ("127.0.0.1,192.168.1.0/24"), separated by commas or semicolons.
#pragma once
#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vz {

class TagAddressFilter {
 public:
  // Entries that are not an address or a network are skipped; *bad, when
  // given, receives them.
  explicit TagAddressFilter(std::string_view list, std::vector<std::string>* bad = nullptr);
  bool Allows(const in_addr& address) const;
  bool Allows(const std::string& dotted) const;

 private:
  struct Network {
    uint32_t address;  // host order
    uint32_t mask;
  };
  std::vector<Network> networks_;
};

}  // namespace vz
