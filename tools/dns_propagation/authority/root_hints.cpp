/*
 * Supplies the root servers a walk can start from, as pairs of name and address.
 * machine_root_servers reads a hints file through read_root_hints and falls back to the built-in
 * table when the file yields no server; usable_root_servers filters and orders a list by address
 * family. Parsing goes line by line, and a line that does not fit is skipped without failing the
 * rest.
 */
#include "tools/dns_propagation/authority/root_hints.h"

#include <cctype>
#include <fstream>
#include <system_error>

#include "tools/dns_propagation/authority/names.h"
#include "tools/dns_propagation/roster/ip_address.h"

namespace dns_propagation {
namespace {

// The casts are needed because std::toupper is undefined for negative char values.
bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The words are views into `line` and last only as long as its text. A carriage return counts as a
// blank, so files with CRLF line ends read the same.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i == line.size() || line[i] == ';') break;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
           line[i] != ';')
      ++i;
    words.push_back(line.substr(start, i - start));
  }
  return words;
}

bool all_digits(std::string_view word) {
  if (word.empty()) return false;
  for (const char c : word)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

const std::vector<RootServer>& iana_root_servers() {
  // Built on the first call; the language makes sure this happens once, even when several threads
  // call at the same time.
  static const std::vector<RootServer> servers = [] {
    struct Row {
      char letter;
      const char *v4, *v6;
    };
    static constexpr Row ROWS[] = {
        {'a', "198.41.0.4", "2001:503:ba3e::2:30"}, {'b', "170.247.170.2", "2801:1b8:10::b"},
        {'c', "192.33.4.12", "2001:500:2::c"},      {'d', "199.7.91.13", "2001:500:2d::d"},
        {'e', "192.203.230.10", "2001:500:a8::e"},  {'f', "192.5.5.241", "2001:500:2f::f"},
        {'g', "192.112.36.4", "2001:500:12::d0d"},  {'h', "198.97.190.53", "2001:500:1::53"},
        {'i', "192.36.148.17", "2001:7fe::53"},     {'j', "192.58.128.30", "2001:503:c27::2:30"},
        {'k', "193.0.14.129", "2001:7fd::1"},       {'l', "199.7.83.42", "2001:500:9f::42"},
        {'m', "202.12.27.33", "2001:dc3::35"},
    };
    std::vector<RootServer> out;
    for (const Row& row : ROWS) {
      const std::string name = std::string(1, row.letter) + ".root-servers.net";
      out.push_back({name, row.v4});
      out.push_back({name, row.v6});
    }
    return out;
  }();
  return servers;
}

std::vector<RootServer> read_root_hints(std::string_view text) {
  std::vector<RootServer> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    std::vector<std::string_view> words = words_of(line);
    // Name, type and address are the least a record needs. The check also keeps `words` from being
    // empty when front() is called after the name is removed.
    if (words.size() < 3) continue;
    const std::string_view name = words.front();
    words.erase(words.begin());
    if (all_digits(words.front())) words.erase(words.begin());  // the TTL
    if (!words.empty() && same_word(words.front(), "IN")) words.erase(words.begin());
    if (words.size() != 2) continue;
    const bool v4 = same_word(words[0], "A");
    if (!v4 && !same_word(words[0], "AAAA")) continue;
    const std::optional<IpAddress> ip = parse_ip(words[1]);
    // The address has to match the record type, so an A record with an IPv6 address is dropped.
    if (!ip || (ip->family == IpAddress::Family::v4) != v4) continue;
    out.push_back({name_key(name), format_ip(*ip)});
  }
  return out;
}

std::vector<RootServer> machine_root_servers(const std::filesystem::path& hints) {
  std::error_code error;
  if (std::filesystem::is_regular_file(hints, error)) {
    std::ifstream in(hints, std::ios::binary);
    // One byte more than the limit, so that a file that is too large shows as 65537 bytes read and
    // is not mistaken for one of exactly 65536.
    std::string text(MAX_ROOT_HINTS_BYTES + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    // A file shorter than the buffer sets the end and fail bits, so only bad() tells of a real
    // read error. A file that could not be opened leaves the text empty and ends in the fallback.
    if (!in.bad() && text.size() <= MAX_ROOT_HINTS_BYTES)
      if (std::vector<RootServer> servers = read_root_hints(text); !servers.empty()) return servers;
  }
  return iana_root_servers();
}

std::vector<RootServer> usable_root_servers(const std::vector<RootServer>& servers, bool ipv6) {
  std::vector<RootServer> out;
  // One pass per family gives the order; a colon in the address marks IPv6.
  for (const bool want_v6 : {false, true}) {
    if (want_v6 && !ipv6) break;
    for (const RootServer& s : servers)
      if ((s.ip.find(':') != std::string::npos) == want_v6) out.push_back(s);
  }
  return out;
}

}  // namespace dns_propagation
