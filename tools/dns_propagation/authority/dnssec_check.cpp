/*
 * Checks whether the DS set at the parent names a key with which the zone signs its DNSKEY set.
 * start_dnssec_check asks the parent's servers for the one and the zone's servers for the other,
 * and does nothing more until every question has ended. It then takes the first usable DS set,
 * judges each zone server's keys against it with check_chain, and lets judge_dnssec draw one
 * verdict from them all. The DS set has to be settled first, because the keys are judged against
 * the one in the view. Signatures are matched by key tag, algorithm and signer; their
 * cryptographic value is not computed.
 */
#include "tools/dns_propagation/authority/dnssec_check.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "quorcore/dnsq/wire_reader.h"
#include "tools/dns_propagation/authority/ds_hashes.h"
#include "tools/dns_propagation/reply_extras.h"

namespace dns_propagation {
namespace {

using quorcore::dnsq::Bytes;
using quorcore::dnsq::QueryOptions;
using quorcore::dnsq::Reply;
using quorcore::dnsq::ResourceRecord;
using quorcore::dnsq::detail::WireReader;
using Span = std::span<const std::uint8_t>;

constexpr std::uint16_t ZONE_KEY = 0x0100;   // RFC 4034 2.1.1, bit 7 of the flags
constexpr std::uint8_t DNSSEC_PROTOCOL = 3;  // RFC 4034 2.1.2
constexpr std::uint8_t RSA_MD5 = 1;
constexpr int RCODE_NOERROR = quorcore::dnsq::rcode_number("NOERROR");
constexpr int RCODE_NXDOMAIN = quorcore::dnsq::rcode_number("NXDOMAIN");

// Changes ASCII letters only and does not depend on the locale, as DNS names require.
char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string zone_text(std::string_view zone) {
  return zone.empty() ? std::string(".") : std::string(zone);
}

std::string ds_text(const DsRecord& ds) {
  return "DS key " + std::to_string(ds.key_tag) + ", algorithm " + std::to_string(ds.algorithm);
}

// These must be the types ds_digest can compute. One listed here but not there would never match,
// and its DS would be reported as broken instead of as not checked.
bool checkable(const DsRecord& ds) {
  return ds.digest_type == 1 || ds.digest_type == 2 || ds.digest_type == 4;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// The DS records that can be checked and name no key the zone signs with,
// as the break line lists them.
std::string unmatched_text(const std::vector<DsRecord>& ds) {
  // DS records of other digest types are left out, since nothing is known about whether they
  // match.
  std::vector<std::string> parts;
  for (const DsRecord& d : ds)
    if (checkable(d)) parts.push_back(ds_text(d));
  return joined(parts, "; ");
}

// Several servers usually give the same note; the first keeps its place and repeats are dropped.
void add_once(std::vector<std::string>& notes, std::string note) {
  if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(std::move(note));
}

// Hashes a and then b as one message. Size must be the digest length of the hash that Context
// belongs to, since it sets how many bytes finish writes.
template <class Context, std::size_t Size>
Bytes digest_with(void (*init)(Context*),
                  void (*update)(Context*, std::size_t, const std::uint8_t*),
                  void (*finish)(Context*, std::size_t, std::uint8_t*), Span a, Span b) {
  Context context;
  init(&context);
  update(&context, a.size(), a.data());
  update(&context, b.size(), b.data());
  Bytes out(Size);
  finish(&context, out.size(), out.data());
  return out;
}

}  // namespace

std::optional<DsRecord> read_ds(Span data) {
  WireReader r(data);
  DsRecord ds;
  ds.key_tag = r.u16();
  ds.algorithm = r.u8();
  ds.digest_type = r.u8();
  // Four bytes of fields must be followed by at least one of digest. The digest's length is not
  // held against its type: one of the wrong length simply equals no computed digest.
  if (!r.ok() || r.at_end()) return std::nullopt;
  const Span digest = r.take(r.remaining());
  ds.digest.assign(digest.begin(), digest.end());
  return ds;
}

std::optional<DnskeyRecord> read_dnskey(Span data) {
  WireReader r(data);
  DnskeyRecord key;
  key.flags = r.u16();
  key.protocol = r.u8();
  key.algorithm = r.u8();
  if (!r.ok() || r.at_end()) return std::nullopt;
  key.key_tag = key_tag(data);
  // The whole record data is kept, flags and algorithm included, because both the key tag and the
  // DS digest are taken over all of it.
  key.data.assign(data.begin(), data.end());
  return key;
}

// Reads as far as the signer's name and leaves the signature itself unread, as nothing here
// verifies it.
std::optional<SignatureRecord> read_rrsig(Span data) {
  WireReader r(data);
  SignatureRecord sig;
  sig.type_covered = r.u16();
  sig.algorithm = r.u8();
  r.u8();   // labels
  r.u32();  // original TTL
  r.u32();  // expiration
  r.u32();  // inception
  sig.key_tag = r.u16();
  // The signer's name, uncompressed (RFC 4034 3.1.7).
  while (r.ok()) {
    // A zero length ends the name. The labels 7 "example" and 4 "test" give "example.test" without
    // a final dot, and the root gives an empty string.
    const std::uint8_t length = r.u8();
    if (!r.ok() || length == 0) break;
    // A label has at most 63 bytes; a larger value would be a compression pointer or a reserved
    // form, which this field may not hold.
    if (length > 63) return std::nullopt;
    const Span label = r.bytes(length);
    if (!sig.signer.empty()) sig.signer.push_back('.');
    for (const std::uint8_t b : label) sig.signer.push_back(ascii_lower(static_cast<char>(b)));
  }
  if (!r.ok()) return std::nullopt;
  return sig;
}

std::uint16_t key_tag(Span data) {
  WireReader r(data, 3);
  // The algorithm is the fourth byte, hence the reader's start at 3. For this algorithm the tag is
  // the first two of the last three bytes: data ending in 12 34 56 (hex) gives 0x1234. The size
  // test keeps the subtraction from wrapping.
  if (r.u8() == RSA_MD5 && data.size() >= 3) {
    // B.1: the modulus's least significant bytes end the data.
    WireReader tail(data, data.size() - 3);
    return tail.u16();
  }
  // Adds the data up as 16-bit words, even positions as the high byte; a last odd byte counts as a
  // high one. The bytes 01 01 03 08 alone give 0x0101 + 0x0308 = 0x0409, tag 1033.
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < data.size(); ++i)
    sum += (i & 1) != 0 ? data[i] : static_cast<std::uint32_t>(data[i]) << 8;
  // Folds the carries back in once: a sum of 0x12345 becomes 0x12346, of which 0x2346 is kept.
  sum += (sum >> 16) & 0xFFFF;
  return static_cast<std::uint16_t>(sum & 0xFFFF);
}

// The digest of a DS covers the owner's name in wire form followed by the DNSKEY data. No value
// comes back for a name that cannot be encoded or a type that is not computed here.
std::optional<Bytes> ds_digest(std::string_view owner, Span dnskey_data, std::uint8_t digest_type) {
  Bytes name;
  try {
    name = quorcore::dnsq::_encode_name(owner);
  } catch (const quorcore::dnsq::DnsError&) {
    return std::nullopt;
  }
  // RFC 4034 6.2: the canonical form has its letters in lower case; no
  // length byte (at most 63) is a letter.
  for (std::uint8_t& b : name) b = static_cast<std::uint8_t>(ascii_lower(static_cast<char>(b)));
  // Tested before the hashes are fetched, so that an unknown type gives no value even where they
  // cannot be had and fetching them throws.
  if (digest_type != 1 && digest_type != 2 && digest_type != 4) return std::nullopt;
  const detail::DsHashes& h = detail::ds_hashes();
  switch (digest_type) {
    case 1:
      return digest_with<sha1_ctx, SHA1_DIGEST_SIZE>(h.init_sha1, h.update_sha1, h.digest_sha1,
                                                     name, dnskey_data);
    case 2:
      return digest_with<sha256_ctx, SHA256_DIGEST_SIZE>(h.init_sha256, h.update_sha256,
                                                         h.digest_sha256, name, dnskey_data);
    default:
      return digest_with<sha384_ctx, SHA384_DIGEST_SIZE>(h.init_sha384, h.update_sha384,
                                                         h.digest_sha384, name, dnskey_data);
  }
}

bool ds_matches(const DsRecord& ds, std::string_view zone, const DnskeyRecord& key) {
  // Rules out most keys without hashing. A key tag is not unique, so equal tags prove nothing
  // until the digests agree.
  if (ds.key_tag != key.key_tag || ds.algorithm != key.algorithm) return false;
  const std::optional<Bytes> digest = ds_digest(zone, key.data, ds.digest_type);
  return digest && *digest == ds.digest;
}

ChainCheck check_chain(std::string_view zone, const std::vector<DsRecord>& ds,
                       const std::vector<DnskeyRecord>& keys,
                       const std::vector<SignatureRecord>& signatures) {
  ChainCheck check;
  // An empty set means the parent has no DS for the zone: the delegation is unsigned, whatever
  // keys the zone may hold.
  if (ds.empty()) {
    check.status = ChainCheck::Status::insecure;
    return check;
  }
  std::vector<const DnskeyRecord*> signing;
  for (const DnskeyRecord& key : keys) {
    // A key without the zone key flag or with another protocol number cannot vouch for zone data.
    // Flags 256 and 257 both have the bit; the lowest bit, which tells them apart, is not looked
    // at.
    if ((key.flags & ZONE_KEY) == 0 || key.protocol != DNSSEC_PROTOCOL) continue;
    const bool signs = std::any_of(signatures.begin(), signatures.end(), [&](const auto& sig) {
      return sig.type_covered == DNSKEY && sig.key_tag == key.key_tag &&
             sig.algorithm == key.algorithm && quorcore::dnsq::same_name(sig.signer, zone);
    });
    // Two keys can share a tag. The tag is listed once, but both keys go into signing, since
    // either may be the one the DS means.
    if (signs && std::find(check.signing_keys.begin(), check.signing_keys.end(), key.key_tag) ==
                     check.signing_keys.end())
      check.signing_keys.push_back(key.key_tag);
    if (signs) signing.push_back(&key);
  }
  std::vector<DsRecord> unmatched;
  bool matched = false, any_checkable = false;
  // The first digest needed may find the hashes missing, and ds_matches lets that exception
  // through to here.
  try {
    for (const DsRecord& d : ds) {
      if (!checkable(d)) {
        add_once(check.notes, "the DS of key " + std::to_string(d.key_tag) +
                                  " at the parent is of digest type " +
                                  std::to_string(d.digest_type) + ", which is not checked");
        continue;
      }
      // One DS that matches is enough for the chain; the rest are gathered to be named in the
      // problem or in the notes.
      any_checkable = true;
      const bool names_a_signer = std::any_of(signing.begin(), signing.end(), [&](const auto* key) {
        return ds_matches(d, zone, *key);
      });
      if (names_a_signer)
        matched = true;
      else
        unmatched.push_back(d);
    }
  } catch (const std::runtime_error& e) {
    // Without the hashes no digest can be checked: the chain is not judged.
    add_once(check.notes, "the DS digests cannot be checked: " + std::string(e.what()));
    return check;
  }
  // With DS records of unchecked types only, neither secure nor broken can be said, so the status
  // is left as it was and the notes tell why.
  if (!any_checkable) return check;
  if (!matched) {
    check.status = ChainCheck::Status::broken;
    check.problem = "no DS at the parent matches a key the zone signs with (" +
                    unmatched_text(unmatched) + "): validating resolvers will fail";
    return check;
  }
  // Records left over do not break the chain, since a validator needs only one DS that leads to a
  // signing key.
  check.status = ChainCheck::Status::secure;
  for (const DsRecord& d : unmatched)
    add_once(check.notes, ds_text(d) +
                              " at the parent matches no key the zone signs with, beside one "
                              "that does: a key rollover under way, or a DS left behind");
  return check;
}

// Sums the servers' checks up in one problem and a list of notes. Both are cleared first, so
// calling it again on the same view does not pile them up.
void judge_dnssec(DnssecView& view) {
  const std::string zone = zone_text(view.zone);
  view.problem.reset();
  view.notes.clear();
  // Without the parent's word nothing is known, and most zones are not
  // signed: no line for it (`ds` says so).
  if (!view.ds || view.ds->empty()) return;
  std::vector<const DnssecServer*> answered, broken;
  for (const DnssecServer& s : view.servers) {
    // A server without a check failed to give its keys; it counts neither as answering nor as
    // broken.
    if (!s.check) continue;
    answered.push_back(&s);
    if (s.check->status == ChainCheck::Status::broken) broken.push_back(&s);
    for (const std::string& note : s.check->notes) add_once(view.notes, note);
  }
  if (answered.empty()) {
    view.notes.push_back("no server of " + zone + " gave its DNSKEY set with authority");
    return;
  }
  if (broken.empty()) return;
  // When every server that answered is broken, the fault is the zone's and the first one's text
  // serves for all. When only some are, the text below names them, since a resolver's luck then
  // depends on which it asks.
  if (broken.size() == answered.size()) {
    view.problem = broken.front()->check->problem;
    return;
  }
  std::vector<std::string> where;
  where.reserve(broken.size());
  for (const DnssecServer* s : broken) where.push_back(s->name + " (" + s->ip + ")");
  // The whole DS set can be listed here: a broken check means that none of its checkable records
  // matched.
  view.problem = "no DS at the parent matches a key that " + joined(where, ", ") +
                 (broken.size() == 1 ? " signs" : " sign") + " with (" + unmatched_text(*view.ds) +
                 "): validating resolvers that ask " + (broken.size() == 1 ? "it" : "them") +
                 " will fail";
}

namespace {

// The DS set in an authoritative reply from the parent: the DS records of
// the zone in its answer; none for a denial of them (NODATA or NXDOMAIN).
std::optional<std::vector<DsRecord>> ds_set(const Asked& asked, std::string_view zone) {
  // No value means that this reply cannot tell, and the next parent server's is tried. An empty
  // set is an answer in itself: the parent denies any DS.
  if (!asked.reply || !asked.reply->authoritative) return std::nullopt;
  const Reply& r = *asked.reply;
  if (r.truncated || (r.rcode != RCODE_NOERROR && r.rcode != RCODE_NXDOMAIN)) return std::nullopt;
  std::vector<DsRecord> out;
  for (const ResourceRecord& record : r.answers)
    if (record.type == DS && quorcore::dnsq::same_name(record.owner, zone))
      if (std::optional<DsRecord> ds = read_ds(record.data)) out.push_back(std::move(*ds));
  return out;
}

// Leaves the server with either an error or, when the DS set is known, a check of its keys.
void take_keys(DnssecServer& server, const Asked& asked, const DnssecView& view) {
  if (!asked.reply) {
    server.error = asked.error;
    return;
  }
  const Reply& r = *asked.reply;
  if (std::optional<std::string> failure = reply_failure(r)) {
    server.error = std::move(failure);
    return;
  }
  if (!r.authoritative) {
    server.error = "not authoritative for " + zone_text(view.zone);
    return;
  }
  std::vector<DnskeyRecord> keys;
  std::vector<SignatureRecord> signatures;
  for (const ResourceRecord& record : r.answers) {
    // Keys and signatures count only at the top of the zone; records of other owners in the answer
    // are passed over.
    if (!quorcore::dnsq::same_name(record.owner, view.zone)) continue;
    if (record.type == DNSKEY) {
      if (std::optional<DnskeyRecord> key = read_dnskey(record.data)) keys.push_back(*key);
    } else if (record.type == RRSIG) {
      if (std::optional<SignatureRecord> sig = read_rrsig(record.data)) signatures.push_back(*sig);
    }
  }
  // Without a DS set there is nothing to judge the keys against, and judge_dnssec returns early in
  // that case.
  if (view.ds) server.check = check_chain(view.zone, *view.ds, keys, signatures);
}

}  // namespace

void start_dnssec_check(Asking& asking, std::string zone, std::vector<std::string> parent_servers,
                        std::vector<NamedServer> zone_servers, const QueryOptions& question,
                        std::function<void(DnssecView)> done) {
  struct State {
    DnssecView view;
    // One slot per server, so that replies can arrive in any order and still be read in the order
    // of the lists.
    std::vector<Asked> ds, keys;
    std::size_t left = 0;
    std::function<void(DnssecView)> done;
  };
  auto state = std::make_shared<State>();
  state->view.zone = std::move(zone);
  state->ds.resize(parent_servers.size());
  state->keys.resize(zone_servers.size());
  // Counts both kinds of question before the first is asked; a callback that ran early could
  // otherwise take a part for the whole.
  state->left = parent_servers.size() + zone_servers.size();
  state->done = std::move(done);
  // Keeps the order of zone_servers, so that server i and reply i belong together in finish.
  for (const NamedServer& s : zone_servers) state->view.servers.push_back({s.name, s.ip, {}, {}});

  QueryOptions q = question;
  q.recursion_desired = false;
  q.authentic_data = false;
  // The readers above work on the raw record data, so the replies must carry it.
  q.record_data = true;
  // The EDNS options must exist before the next line sets a flag in them. Without that flag
  // servers leave the RRSIG records out, and no key would count as signing.
  if (!q.edns) q.edns.emplace();
  q.edns->dnssec_ok = true;
  q.edns->subnet.reset();

  const auto finish = [](State& s) {
    // Takes the first parent reply that can tell, in list order rather than order of arrival. This
    // must come before the keys are taken, since take_keys reads the set from the view.
    for (std::size_t i = 0; i < s.ds.size() && !s.view.ds; ++i)
      s.view.ds = ds_set(s.ds[i], s.view.zone);
    for (std::size_t i = 0; i < s.keys.size(); ++i) take_keys(s.view.servers[i], s.keys[i], s.view);
    judge_dnssec(s.view);
    std::exchange(s.done, nullptr)(std::move(s.view));
  };
  // With no server on either side no callback would ever run, so done is called here, before this
  // function returns.
  if (state->left == 0) return finish(*state);
  for (std::size_t i = 0; i < parent_servers.size(); ++i)
    asking.ask(Purpose::authority, parent_servers[i], state->view.zone, "DS", q,
               [state, i, finish](Asked&& a) {
                 // The reply is put in its slot before the count goes down, because the last one
                 // to arrive runs finish over all the slots.
                 state->ds[i] = std::move(a);
                 if (--state->left == 0) finish(*state);
               });
  for (std::size_t i = 0; i < zone_servers.size(); ++i)
    asking.ask(Purpose::authority, zone_servers[i].ip, state->view.zone, "DNSKEY", q,
               [state, i, finish](Asked&& a) {
                 state->keys[i] = std::move(a);
                 if (--state->left == 0) finish(*state);
               });
}

}  // namespace dns_propagation
