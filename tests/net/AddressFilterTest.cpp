// MONITOR_ALLOW lists: addresses and networks, and what they let in.
#include <gtest/gtest.h>

#include "net/AddressFilter.h"

namespace vz {
namespace {

TEST(AddressFilter, AddressesAndNetworks) {
  struct Case {
    const char* list;
    const char* peer;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"192.168.1.0/24;10.0.0.7", "192.168.1.200", true},
      {"192.168.1.0/24;10.0.0.7", "192.168.2.1", false},
      {"192.168.1.0/24, 10.0.0.7", "10.0.0.7", true},
      {"0.0.0.0/0", "8.8.8.8", true},
      {"", "127.0.0.1", false},
      {"not-an-address,10.0.0.0/33", "10.0.0.1", false},
      {"127.0.0.1", "garbage", false},
  };
  for (const Case& c : cases) EXPECT_EQ(TagAddressFilter(c.list).Allows(std::string(c.peer)), c.allowed) << c.list << " " << c.peer;
  std::vector<std::string> bad;
  TagAddressFilter("1.2.3.4,nope,5.6.7.8/40", &bad);
  EXPECT_EQ(bad, (std::vector<std::string>{"nope", "5.6.7.8/40"}));
}

}  // namespace
}  // namespace vz
