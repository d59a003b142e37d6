// The per-user resolvers file as any text: it is read, within its bounds,
// into resolvers that each stand on their own (a canonical address, a name
// no other resolver has), or refused whole with a reason; and what is read
// saves as a document that reads back the same.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "quorcore/store.h"
#include "quorcore/text.h"
#include "tools/dns_propagation/roster/custom_resolvers.h"
#include "tools/dns_propagation/roster/ip_address.h"
#include "tools/dns_propagation/roster/resolvers_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace dp = dns_propagation;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const dp::ResolversFile file = dp::parse_resolvers_file(text);
  CHECK(file.state != dp::ResolversFile::State::missing);
  if (file.state == dp::ResolversFile::State::damaged) {
    CHECK(!file.problem.empty());
    CHECK(file.resolvers.empty());
    return 0;
  }
  CHECK(file.problem.empty());
  CHECK(text.size() <= dp::MAX_RESOLVERS_FILE_BYTES);
  CHECK(file.resolvers.size() <= dp::MAX_FILE_RESOLVERS);
  std::set<std::string> names;
  for (const dp::Resolver& r : file.resolvers) {
    CHECK(!r.name.empty());
    CHECK(quorcore::text::is_valid_utf8(r.name));
    CHECK(quorcore::text::length(r.name) <= dp::MAX_RESOLVER_NAME);
    CHECK(!dp::is_builtin_name(r.name));
    CHECK(names.insert(dp::resolver_name_key(r.name)).second);
    const std::optional<dp::IpAddress> ip = dp::parse_ip(r.ip);
    CHECK(ip.has_value());
    CHECK(dp::format_ip(*ip) == r.ip);
  }
  const std::string saved = quorcore::write_json(dp::resolvers_document(file.resolvers));
  const dp::ResolversFile back = dp::parse_resolvers_file(saved);
  CHECK(back.state == dp::ResolversFile::State::read);
  CHECK(back.resolvers == file.resolvers);
  return 0;
}
