// SVCB and HTTPS (RFC 9460): priority, target name and the SvcParams, with
// the values of the keys the RFC defines in their own forms (RFC 9460 7, 8)
// and every other key as keyNNNNN with its value quoted (RFC 9460 2.1).
// RFC 9460 2.2 makes a record malformed when its keys are not in strictly
// increasing order or a value does not fit its key; such data goes out in
// the generic form.
#include <array>
#include <string>
#include <string_view>

#include "quorcore/dnsq/presentation.h"
#include "quorcore/dnsq/rdata_forms.h"
#include "quorcore/dnsq/wire_reader.h"

namespace quorcore::dnsq::detail {
namespace {

enum Key : std::uint16_t {
  MANDATORY = 0,
  ALPN = 1,
  NO_DEFAULT_ALPN = 2,
  PORT = 3,
  IPV4HINT = 4,
  ECH = 5,
  IPV6HINT = 6,
};

// RFC 9460 14.3.2, by number.
constexpr std::array<std::string_view, 7> KEY_NAMES{"mandatory", "alpn", "no-default-alpn", "port",
                                                    "ipv4hint",  "ech",  "ipv6hint"};

void append_key(std::string& out, std::uint16_t key) {
  if (key < KEY_NAMES.size()) {
    out += KEY_NAMES[key];
  } else {
    out += "key";
    out += std::to_string(key);
  }
}

// RFC 9460 2.2: the target is never compressed, so a pointer (or one of the
// extended label types RFC 6891 retired) does not fit.
bool append_target(WireReader& r, std::string& out) {
  const std::size_t start = out.size();
  for (;;) {
    const std::uint8_t length = r.u8();
    if (!r.ok() || length > 63) return false;
    if (length == 0) break;
    const ByteSpan label = r.bytes(length);
    if (!r.ok()) return false;
    if (out.size() > start) out.push_back('.');
    append_ascii_or_replacement(out, label);
  }
  if (out.size() == start) out.push_back('.');
  return true;
}

// No byte of a plain alpn-id needs escaping, in the list or as a
// character-string.
bool plain_alpn_byte(std::uint8_t b) {
  return b > 0x20 && b < 0x7F && b != '"' && b != '\\' && b != ',' && b != ';' && b != '(' &&
         b != ')';
}

// RFC 9460 7.1.1 and appendix A.1: a comma-separated list of alpn-ids, each
// one to 255 bytes. Plain ids ("h2,h3") go out as they are, as kdig prints
// them; otherwise the list is escaped twice, commas and backslashes inside
// an id for the list and then the whole as a quoted character-string, as
// dig prints it: the ids "f\oo,bar" and "h2" read "f\\\\oo\\,bar,h2".
bool append_alpn(std::string& out, ByteSpan value) {
  if (value.empty()) return false;
  bool plain = true;
  for (WireReader r(value); !r.at_end();) {
    const ByteSpan id = r.bytes(r.u8());
    if (!r.ok() || id.empty()) return false;
    for (const std::uint8_t b : id) plain = plain && plain_alpn_byte(b);
  }
  if (!plain) out.push_back('"');
  bool first = true;
  for (WireReader r(value); !r.at_end();) {
    if (!first) out.push_back(',');
    first = false;
    const ByteSpan id = r.bytes(r.u8());
    if (plain) {
      append_ascii_or_replacement(out, id);
      continue;
    }
    for (const std::uint8_t b : id) {
      if (b == ',') {
        out += "\\\\,";
      } else if (b == '\\') {
        out += "\\\\\\\\";
      } else {
        append_escaped(out, b);
      }
    }
  }
  if (!plain) out.push_back('"');
  return true;
}

// Values that are a run of fixed-size items: mandatory's keys, the hints'
// addresses. At least one item, and a whole number of them.
bool whole_items(ByteSpan value, std::size_t size) {
  return !value.empty() && value.size() % size == 0;
}

// "=" and the value in its key's form; nothing for an empty value of an
// unknown key (RFC 9460 2.1), and no "=" for no-default-alpn, whose value
// is always empty.
bool append_value(std::string& out, std::uint16_t key, ByteSpan value) {
  WireReader r(value);
  switch (key) {
    case MANDATORY: {
      // RFC 9460 8: the keys in increasing order, each once.
      if (!whole_items(value, 2)) return false;
      out.push_back('=');
      int previous = -1;
      while (!r.at_end()) {
        const std::uint16_t listed = r.u16();
        if (listed <= previous) return false;
        if (previous >= 0) out.push_back(',');
        append_key(out, listed);
        previous = listed;
      }
      return true;
    }
    case ALPN:
      out.push_back('=');
      return append_alpn(out, value);
    case NO_DEFAULT_ALPN:
      return value.empty();
    case PORT: {
      const std::uint16_t port = r.u16();
      if (!r.ok() || !r.at_end()) return false;
      out.push_back('=');
      out += std::to_string(port);
      return true;
    }
    case IPV4HINT:
    case IPV6HINT: {
      const std::size_t size = key == IPV4HINT ? 4 : 16;
      if (!whole_items(value, size)) return false;
      out.push_back('=');
      for (bool first = true; !r.at_end(); first = false) {
        if (!first) out.push_back(',');
        const ByteSpan address = r.bytes(size);
        if (size == 4) {
          append_ipv4(out, address);
        } else {
          append_ipv6(out, address);
        }
      }
      return true;
    }
    case ECH:
      // An ECHConfigList is never empty: it begins with its own length.
      if (value.empty()) return false;
      out.push_back('=');
      append_base64(out, value);
      return true;
    default:
      if (value.empty()) return true;
      out.push_back('=');
      append_quoted(out, value);
      return true;
  }
}

}  // namespace

bool present_svcb(const RecordData& d, std::string& out) {
  WireReader r(d.held);
  const std::uint16_t priority = r.u16();
  if (!r.ok()) return false;
  out += std::to_string(priority);
  out.push_back(' ');
  if (!append_target(r, out)) return false;
  // RFC 9460 2.4.2: recipients MUST ignore the SvcParams of an AliasMode
  // record.
  if (priority == 0) return true;

  int previous = -1;
  while (!r.at_end()) {
    const std::uint16_t key = r.u16();
    const ByteSpan value = r.bytes(r.u16());
    if (!r.ok() || key <= previous) return false;
    previous = key;
    out.push_back(' ');
    append_key(out, key);
    if (!append_value(out, key, value)) return false;
  }
  return true;
}

}  // namespace quorcore::dnsq::detail
