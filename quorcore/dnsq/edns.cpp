/*
 * Writes the OPT record of a question and decodes the one in a reply. Writing gathers the options
 * in a buffer of their own first, because their total length precedes them on the wire. Reading
 * keeps each complete option raw, then tries to decode the known ones, so a malformed body loses
 * only its decoded form.
 */
#include "quorcore/dnsq/edns.h"

#include <algorithm>
#include <string_view>

#include "quorcore/dnsq/wire_reader.h"
#include "quorcore/text.h"

namespace quorcore::dnsq::detail {
namespace {

constexpr std::uint32_t FLAG_DO = 0x8000;  // the top bit of the TTL's flags (RFC 3225 3)
constexpr std::uint16_t FAMILY_IPV4 = 1;
constexpr std::uint16_t FAMILY_IPV6 = 2;

// Network byte order, high byte first: 1232 (0x04D0) goes out as 04 D0.
void put_u16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

void put_u32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// RFC 7871 6: the address cut to the bytes the prefix covers, the bits
// beyond it zero, so a resolver learns no more than was meant.
Bytes subnet_bytes(const ClientSubnet& subnet) {
  // Rounds up to whole bytes: a prefix of 20 covers 3 bytes, one of 0 covers none.
  const std::size_t covered = (static_cast<std::size_t>(subnet.source_prefix) + 7) / 8;
  Bytes out(subnet.address.begin(), subnet.address.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                 covered, subnet.address.size())));
  // An address given with too few bytes is padded with zeros, so the length always matches the
  // prefix.
  out.resize(covered, 0);
  // A prefix of 20 leaves 4 spare bits, so the last byte is masked with 0xF0; a prefix of 24
  // leaves none and the byte stays whole.
  if (const unsigned spare = (8 - subnet.source_prefix % 8) % 8; spare != 0 && !out.empty())
    out.back() = static_cast<std::uint8_t>(out.back() & (0xFF << spare));
  return out;
}

// The longest prefix a family allows; 0 marks an unknown family, which read_client_subnet refuses.
std::size_t family_bits(std::uint16_t family) {
  if (family == FAMILY_IPV4) return 32;
  if (family == FAMILY_IPV6) return 128;
  return 0;
}

}  // namespace

// Appends the record's bytes only; the record count in the message header is not touched here.
void append_opt(Bytes& out, const EdnsQuestion& edns) {
  Bytes rdata;
  if (edns.nsid) {
    put_u16(rdata, OPTION_NSID);
    put_u16(rdata, 0);
  }
  if (edns.subnet) {
    const Bytes address = subnet_bytes(*edns.subnet);
    put_u16(rdata, OPTION_CLIENT_SUBNET);
    // Two bytes of family and two prefix lengths come before the address, so an IPv4 prefix of 24
    // gives 7.
    put_u16(rdata, static_cast<std::uint16_t>(4 + address.size()));
    put_u16(rdata, edns.subnet->family);
    rdata.push_back(edns.subnet->source_prefix);
    rdata.push_back(0);  // SCOPE PREFIX-LENGTH: always 0 in a question
    rdata.insert(rdata.end(), address.begin(), address.end());
  }
  out.push_back(0);  // the root
  put_u16(out, TYPE_OPT);
  put_u16(out, edns.udp_size);
  // Extended RCODE 0, version 0, then the flags.
  put_u32(out, edns.dnssec_ok ? FLAG_DO : 0);
  put_u16(out, static_cast<std::uint16_t>(rdata.size()));
  out.insert(out.end(), rdata.begin(), rdata.end());
}

std::optional<ClientSubnet> read_client_subnet(std::span<const std::uint8_t> data) {
  WireReader r(data);
  ClientSubnet subnet;
  subnet.family = r.u16();
  subnet.source_prefix = r.u8();
  subnet.scope_prefix = r.u8();
  // One check covers all three reads, so none of the values may be relied on before it.
  if (!r.ok()) return std::nullopt;
  const std::size_t bits = family_bits(subnet.family);
  if (bits == 0 || subnet.source_prefix > bits || subnet.scope_prefix > bits) return std::nullopt;
  const std::span<const std::uint8_t> address = r.take(r.remaining());
  // A shorter address than the prefix covers is accepted, a longer one is not: with a prefix of
  // 24, 2 bytes pass and 4 fail.
  if (address.size() > (static_cast<std::size_t>(subnet.source_prefix) + 7) / 8)
    return std::nullopt;
  subnet.address.assign(address.begin(), address.end());
  return subnet;
}

std::optional<ExtendedError> read_extended_error(std::span<const std::uint8_t> data) {
  WireReader r(data);
  ExtendedError error;
  error.code = r.u16();
  if (!r.ok()) return std::nullopt;
  std::span<const std::uint8_t> text = r.take(r.remaining());
  // RFC 8914 2: the text should not end in NUL, but some servers write one.
  if (!text.empty() && text.back() == 0) text = text.first(text.size() - 1);
  error.text =
      text::repair_utf8(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  return error;
}

// OPT reuses the fixed fields: a TTL of 0x01008000 means extended code 1, version 0 and DO set.
ReplyEdns read_opt(std::uint16_t rclass, std::uint32_t ttl, std::span<const std::uint8_t> rdata) {
  ReplyEdns edns;
  edns.udp_size = rclass;
  edns.extended_rcode = static_cast<std::uint8_t>(ttl >> 24);
  edns.version = static_cast<std::uint8_t>((ttl >> 16) & 0xFF);
  edns.dnssec_ok = (ttl & FLAG_DO) != 0;
  WireReader r(rdata);
  while (!r.at_end()) {
    const std::uint16_t code = r.u16();
    const std::uint16_t length = r.u16();
    const std::span<const std::uint8_t> data = r.bytes(length);
    if (!r.ok()) break;
    edns.options.push_back({code, Bytes(data.begin(), data.end())});
    if (code == OPTION_EXTENDED_ERROR) {
      if (std::optional<ExtendedError> error = read_extended_error(data))
        edns.errors.push_back(std::move(*error));
    } else if (code == OPTION_NSID && !edns.nsid) {
      edns.nsid = Bytes(data.begin(), data.end());
    } else if (code == OPTION_CLIENT_SUBNET && !edns.subnet) {
      // A malformed subnet leaves the field without a value, so a later subnet option still gets
      // its turn.
      edns.subnet = read_client_subnet(data);
    }
  }
  return edns;
}

}  // namespace quorcore::dnsq::detail
