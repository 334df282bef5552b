/*
 * Turns a list of IPv4 addresses and networks, separated by commas or semicolons, into address and
 * mask pairs, and tests addresses against them. One matching pair is enough, so an empty list
 * allows nothing.
 */
#include "net/AddressFilter.h"

#include <arpa/inet.h>

#include <charconv>
#include <optional>

namespace vz {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<uint32_t> PrefixMask(std::string_view bits) {
  int n = -1;
  auto [end, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), n);
  // The number must use up the whole text, so "24x" and an empty prefix are refused.
  if (ec != std::errc() || end != bits.data() + bits.size() || n < 0 || n > 32) return std::nullopt;
  // Shifting a 32-bit value by 32 is undefined, so /0 has its own case; /24 gives 0xFFFFFF00.
  return n == 0 ? 0u : ~0u << (32 - n);
}

}  // namespace

TagAddressFilter::TagAddressFilter(std::string_view list, std::vector<std::string>* bad) {
  while (!list.empty()) {
    size_t cut = list.find_first_of(",;");
    std::string_view entry = Trim(list.substr(0, cut));
    list = cut == std::string_view::npos ? std::string_view() : list.substr(cut + 1);
    if (entry.empty()) continue;
    size_t slash = entry.find('/');
    std::string address(entry.substr(0, slash));
    std::optional<uint32_t> mask = slash == std::string_view::npos ? ~0u : PrefixMask(entry.substr(slash + 1));
    in_addr a{};
    if (!mask || inet_pton(AF_INET, address.c_str(), &a) != 1) {
      if (bad) bad->emplace_back(entry);
      continue;
    }
    // The host bits are cleared because Allows compares the masked address with this value for
    // equality; left in, they would keep the entry from ever matching.
    networks_.push_back({ntohl(a.s_addr) & *mask, *mask});
  }
}

bool TagAddressFilter::Allows(const in_addr& address) const {
  uint32_t a = ntohl(address.s_addr);
  for (const Network& n : networks_) {
    if ((a & n.mask) == n.address) return true;
  }
  return false;
}

bool TagAddressFilter::Allows(const std::string& dotted) const {
  in_addr a{};
  return inet_pton(AF_INET, dotted.c_str(), &a) == 1 && Allows(a);
}

}  // namespace vz
