// Domain text as a user might type or paste it: normalisation, then the wire
// encoding of the question's name, and reading that name back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "quorcore/dnsq.h"
#include "quorcore/text.h"
#include "tools/dns_propagation/roster.h"

namespace {

namespace dnsq = quorcore::dnsq;
namespace text = quorcore::text;

bool is_ascii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool ends_with_space(std::string_view s) {
  const std::u32string chars = text::to_utf32(s);
  return !chars.empty() && text::is_space(chars.back());
}

bool starts_with_space(std::string_view s) {
  const std::u32string chars = text::to_utf32(s);
  return !chars.empty() && text::is_space(chars.front());
}

// Encodes `name`; on success checks the wire form and that it reads back.
void check_encode(const std::string& name) {
  dnsq::Bytes wire;
  try {
    wire = dnsq::_encode_name(name);
  } catch (const dnsq::DnsError& e) {
    // what() is a C string, so a NUL in the name ends the message there.
    CHECK(std::string(e.what()) == std::string(("bad label in " + name).c_str()));
    return;
  }
  std::size_t i = 0;
  while (true) {
    CHECK(i < wire.size());
    const std::size_t len = wire[i++];
    if (len == 0) break;
    CHECK(len <= 63);
    CHECK(len <= wire.size() - i);
    for (std::size_t k = 0; k < len; ++k) CHECK(wire[i + k] < 0x80);
    i += len;
  }
  CHECK(i == wire.size());

  const auto [read_back, end] = dnsq::_read_name(wire, 0);
  CHECK(end == wire.size());
  CHECK(!read_back.empty());
  // Plain ASCII goes out byte for byte and reads back unchanged.
  if (is_ascii(name)) CHECK(read_back == name.substr(0, name.find_last_not_of('.') + 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string typed(reinterpret_cast<const char*>(data), size);

  const std::string domain = dns_propagation::normalise_domain(typed);
  CHECK(text::is_valid_utf8(domain));
  CHECK(domain.empty() || domain.back() != '.');
  CHECK(!starts_with_space(domain));
  CHECK(text::to_lower(domain) == domain);
  // Normalising again changes nothing, except that white space the dots hid
  // at the end is now at the end and goes.
  if (!ends_with_space(domain)) CHECK(dns_propagation::normalise_domain(domain) == domain);

  if (!domain.empty()) check_encode(domain);
  // The encoder takes any text, not only normalised domains.
  check_encode(typed);
  return 0;
}
