/*
 * Reduces record text to a canonical key, so that different spellings of the same data compare
 * equal. meaning_of accepts whatever it is given and falls back on the text with blanks collapsed,
 * while read_typed_value refuses a malformed value for the types that have a rule and says what
 * form it wants. Both use the same address, name and field helpers, so an accepted value has the
 * form that the comparison yields. same_meaning applies the keys to whole answers.
 */
#include "tools/dns_propagation/authority/meaning.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "tools/dns_propagation/authority/names.h"
#include "tools/dns_propagation/roster/ip_address.h"

namespace dns_propagation {
namespace {

constexpr std::uint16_t A = quorcore::dnsq::type_constant("A");
constexpr std::uint16_t AAAA = quorcore::dnsq::type_constant("AAAA");
constexpr std::uint16_t NS = quorcore::dnsq::type_constant("NS");
constexpr std::uint16_t CNAME = quorcore::dnsq::type_constant("CNAME");
constexpr std::uint16_t PTR = quorcore::dnsq::type_constant("PTR");
constexpr std::uint16_t MX = quorcore::dnsq::type_constant("MX");
constexpr std::uint16_t TXT = quorcore::dnsq::type_constant("TXT");
constexpr std::uint16_t SRV = quorcore::dnsq::type_constant("SRV");

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// The fields are views into the caller's text and are valid only as long as it is.
std::vector<std::string_view> fields_of(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_blank(text[i])) ++i;
    // Trailing blanks bring the scan to the end with nothing read, and no empty field may come of
    // that, as callers count the fields.
    if (i > start) fields.push_back(text.substr(start, i - start));
  }
  return fields;
}

// The whole field must be digits and fit 16 bits: "10x", "-1", "65536" and an empty field give no
// value, while "010" gives 10.
std::optional<std::uint16_t> number_of(std::string_view field) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (error != std::errc() || end != field.data() + field.size() || value > 0xFFFF)
    return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool names_a_name(std::uint16_t type) {
  return type == NS || type == CNAME || type == PTR;
}

// A name the client can send: the only check a typed name needs.
std::optional<std::string> name_of(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // The root's key is the empty string, the same as name_key makes of ".".
  if (text == ".") return std::string();
  try {
    // Called only for the exception it throws on a name that cannot be encoded; the bytes are
    // dropped.
    quorcore::dnsq::_encode_name(text);
  } catch (const quorcore::dnsq::DnsError&) {
    return std::nullopt;
  }
  return name_key(text);
}

// "10 mail.example.com", "0 5 5060 sip.example.com": numbers then a name.
std::optional<std::string> numbers_and_name(std::string_view text, std::size_t numbers) {
  const std::vector<std::string_view> fields = fields_of(text);
  // The count must match exactly: an SRV value has three numbers and a target, so four fields.
  if (fields.size() != numbers + 1) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < numbers; ++i) {
    const std::optional<std::uint16_t> n = number_of(fields[i]);
    if (!n) return std::nullopt;
    // Writing the number back drops leading zeros, so "010 Mail.Example.com." becomes "10
    // mail.example.com".
    out += std::to_string(*n) + ' ';
  }
  const std::optional<std::string> name = name_of(fields.back());
  if (!name) return std::nullopt;
  return out + *name;
}

// dig's form of TXT data: strings in double quotes, with \" \\ and \DDD
// escapes, separated by blanks (RFC 1035 5.1). No value when the text is not
// in that form.
std::optional<std::string> quoted_strings(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  // Tells a quoted empty string, which is a valid empty value, from text with no string in it at
  // all.
  bool any = false;
  while (true) {
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i == text.size()) return any ? std::optional<std::string>(out) : std::nullopt;
    if (text[i] != '"') return std::nullopt;
    ++i;
    while (true) {
      if (i == text.size()) return std::nullopt;
      const char c = text[i++];
      if (c == '"') break;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i == text.size()) return std::nullopt;
      if (text[i] >= '0' && text[i] <= '9') {
        // A decimal escape takes exactly three digits: \065 is the byte for "A", while \256 is out
        // of range and \12x is not a number, so both refuse the whole text.
        if (i + 3 > text.size()) return std::nullopt;
        const std::optional<std::uint16_t> byte = number_of(text.substr(i, 3));
        if (!byte || *byte > 255) return std::nullopt;
        out += static_cast<char>(*byte);
        i += 3;
      } else {
        // Any other escaped character stands for itself, which lets a quote or a backslash appear
        // inside a string.
        out += text[i++];
      }
    }
    any = true;
  }
}

}  // namespace

std::string meaning_of(std::uint16_t type, std::string_view text) {
  if (type == A || type == AAAA) {
    // Text that does not parse as an address falls through to the blank-collapsed form below, as
    // do MX and SRV texts with bad fields.
    if (const std::optional<IpAddress> ip = parse_ip(text)) return format_ip(*ip);
  } else if (names_a_name(type)) {
    return name_key(text);
  } else if (type == MX || type == SRV) {
    if (std::optional<std::string> fields = numbers_and_name(text, type == MX ? 1 : 3))
      return *fields;
  } else if (type == TXT) {
    // Blanks and letter case are part of TXT data, so nothing is normalised.
    return std::string(text);
  }
  std::string out;
  for (const std::string_view field : fields_of(text)) {
    if (!out.empty()) out += ' ';
    out += field;
  }
  return out;
}

bool same_meaning(std::uint16_t type, const Target& a, const Target& b) {
  // The kind is compared first because an absent name and an empty record set both have no answers
  // and would otherwise look equal.
  if (a.kind != b.kind || a.answers.size() != b.answers.size()) return false;
  const auto keys = [type](const Target& t) {
    std::vector<std::string> out;
    out.reserve(t.answers.size());
    for (const std::string& text : t.answers) out.push_back(meaning_of(type, text));
    // The answers are sorted by their text, but keys can sort differently: "B.test" comes before
    // "a.test", while its key "b.test" comes after "a.test". Without this step, equal sets could
    // compare unequal.
    std::sort(out.begin(), out.end());
    return out;
  };
  return keys(a) == keys(b);
}

TypedValue read_typed_value(std::uint16_t type, std::string_view value) {
  const auto refuse = [](std::string expected) {
    return TypedValue{std::nullopt, std::move(expected)};
  };
  if (type == A || type == AAAA) {
    const std::optional<IpAddress> ip = parse_ip(value);
    const bool v4 = type == A;
    // An address of the other family is refused too, so an IPv6 address does not pass for an A
    // record.
    if (!ip || (ip->family == IpAddress::Family::v4) != v4)
      return refuse(v4 ? "an IPv4 address, such as 192.0.2.1"
                       : "an IPv6 address, such as 2001:db8::1");
    return {format_ip(*ip), {}};
  }
  if (names_a_name(type)) {
    if (std::optional<std::string> name = name_of(value)) return {*name, {}};
    return refuse("a domain name, such as host.example.com");
  }
  if (type == MX) {
    if (std::optional<std::string> mx = numbers_and_name(value, 1)) return {*mx, {}};
    return refuse("a preference and a mail server, such as \"10 mail.example.com\"");
  }
  if (type == SRV) {
    if (std::optional<std::string> srv = numbers_and_name(value, 3)) return {*srv, {}};
    return refuse(
        "a priority, a weight, a port and a target, such as \"10 5 5060 sip.example.com\"");
  }
  if (type == TXT) {
    // Only a leading quote selects the quoted form; text with quotes further in is taken
    // literally.
    if (!value.empty() && value.front() == '"') {
      if (std::optional<std::string> text = quoted_strings(value)) return {*text, {}};
      return refuse("text, or strings in double quotes as dig prints them (\"a\" \"b\")");
    }
    return {std::string(value), {}};
  }
  // Types without a rule are never refused.
  return {meaning_of(type, value), {}};
}

}  // namespace dns_propagation
