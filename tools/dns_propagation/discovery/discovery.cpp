#include <algorithm>
#include <cstddef>

#include "quorcore/platform_fs.h"
#include "quorcore/text.h"
#include "tools/dns_propagation/discovery/discovery.h"
#include "tools/dns_propagation/roster/resolvers.h"

namespace dns_propagation {
namespace {

namespace text = quorcore::text;

constexpr std::size_t MAX_SERVERS = MAX_LOCAL_RESOLVERS;
constexpr std::size_t CONTINUATION_INDENT = 10;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::size_t digits_end(std::string_view s, std::size_t i) {
  while (i < s.size() && is_digit(s[i])) ++i;
  return i;
}

// Matches four digit groups joined by single dots at `start`, which holds a
// digit; gives the end of the match, or 0 when there is none. Each group takes
// every digit it can, as a greedy `\d+` does, since a digit can never stand
// in for the dot that must follow it.
std::size_t dotted_quad_at(std::string_view s, std::size_t start) {
  std::size_t i = digits_end(s, start);
  for (int group = 1; group < 4; ++group) {
    if (i >= s.size() || s[i] != '.' || i + 1 >= s.size() || !is_digit(s[i + 1])) return 0;
    i = digits_end(s, i + 1);
  }
  return i;
}

void add_once(std::vector<std::string>& found, std::string_view address) {
  if (std::find(found.begin(), found.end(), address) == found.end()) found.emplace_back(address);
}

// Every dotted quad in `s`, left to right without overlaps, the way a regular
// expression search for `\d+\.\d+\.\d+\.\d+` walks it (with ASCII digits).
void collect_dotted_quads(std::string_view s, std::vector<std::string>& found) {
  std::size_t i = 0;
  while (i < s.size() && found.size() < MAX_SERVERS) {
    if (!is_digit(s[i])) {
      ++i;
      continue;
    }
    if (const std::size_t end = dotted_quad_at(s, i); end != 0) {
      add_once(found, s.substr(i, end - i));
      i = end;
    } else {
      // A later start inside the same digit run meets the same dots.
      i = digits_end(s, i);
    }
  }
}

// A line that carries on a server block: ten or more white-space characters,
// then something that is not white space.
bool continues_block(std::string_view line) {
  const std::string_view indent = text::cut(line, CONTINUATION_INDENT);
  if (text::length(indent) < CONTINUATION_INDENT) return false;
  for (const char32_t c : text::to_utf32(indent)) {
    if (!text::is_space(c)) return false;
  }
  return !text::trim(line.substr(indent.size())).empty();
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

}  // namespace

bool is_ipv4(std::string_view s) {
  std::size_t i = 0;
  for (int group = 0; group < 4; ++group) {
    if (group > 0) {
      if (i >= s.size() || s[i] != '.') return false;
      ++i;
    }
    const std::size_t end = digits_end(s, i);
    const std::size_t len = end - i;
    if (len == 0 || len > 3 || (len > 1 && s[i] == '0')) return false;
    int value = 0;
    for (std::size_t k = i; k < end; ++k) value = value * 10 + (s[k] - '0');
    if (value > 255) return false;
    i = end;
  }
  return i == s.size();
}

std::vector<std::string> servers_from_ipconfig(std::string_view output) {
  std::vector<std::string> found;
  bool in_block = false;
  for (std::string_view line : text::split_lines(output)) {
    if (found.size() >= MAX_SERVERS) break;
    if (line.find("DNS Servers") != std::string_view::npos) {
      in_block = true;
      if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
        line.remove_prefix(colon + 1);
      }
    } else if (in_block && !continues_block(line)) {
      in_block = false;
    }
    if (in_block) collect_dotted_quads(line, found);
  }
  return found;
}

std::vector<std::string> servers_from_resolv_conf(std::string_view conf) {
  std::vector<std::string> found;
  for (std::string_view line : text::split_lines(conf)) {
    if (found.size() >= MAX_SERVERS) break;
    if (const std::size_t comment = line.find_first_of("#;"); comment != std::string_view::npos) {
      line = line.substr(0, comment);
    }
    const auto fields = words(line);
    if (fields.size() >= 2 && fields[0] == "nameserver" && is_ipv4(fields[1]))
      add_once(found, fields[1]);
  }
  return found;
}

std::vector<std::string> servers_from_resolv_conf_file(const std::filesystem::path& path) noexcept {
  try {
    // Read as the store reads a document: regular files only, opened
    // without blocking, so that a FIFO or a device at the path cannot hold
    // up a lookup.
    const std::optional<std::string> conf = quorcore::platform::read_file(path);
    if (!conf) return {};
    return servers_from_resolv_conf(*conf);
  } catch (...) {
    return {};
  }
}

std::vector<std::string> servers_from_command(const RunCommand& run,
                                              const DecodeOutput& decode) noexcept {
  try {
    const std::optional<std::string> raw = run();
    if (!raw) return {};
    const std::optional<std::string> decoded = decode(*raw);
    if (!decoded) return {};
    return servers_from_ipconfig(*decoded);
  } catch (...) {
    // Discovery is best effort: a lookup without the machine's own
    // resolvers still asks the public ones.
    return {};
  }
}

}  // namespace dns_propagation
