// Whether a zone's chain of trust holds at its delegation: the DS set its
// parent publishes against the keys the zone signs its DNSKEY set with.
// The break this finds is the classic outage of a provider move: the parent
// still holds a DS for a key the new servers do not sign with, and every
// validating resolver fails the name while the others answer.
//
// The checks are pure functions over the records' data (RFC 4034: DS 5.1,
// DNSKEY 2.1, RRSIG 3.1, the key tag of Appendix B); one step asks a given
// set of parent servers for the DS set and a given set of the zone's
// servers for its DNSKEY set, DO set, through the Asking scheduler. No
// signature is verified: a key signs the DNSKEY set here when an RRSIG over
// it names the key's tag and algorithm, which is what a validator looks for
// first, and what a provider move gets wrong.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorcore/dnsq.h"
#include "tools/dns_propagation/asking.h"

namespace dns_propagation {

inline constexpr std::uint16_t DS = quorcore::dnsq::type_constant("DS");
inline constexpr std::uint16_t DNSKEY = quorcore::dnsq::type_constant("DNSKEY");

// ---- The records

struct DsRecord {
  std::uint16_t key_tag = 0;
  std::uint8_t algorithm = 0;
  std::uint8_t digest_type = 0;
  quorcore::dnsq::Bytes digest;
  friend bool operator==(const DsRecord&, const DsRecord&) = default;
};

struct DnskeyRecord {
  std::uint16_t flags = 0;
  std::uint8_t protocol = 0;
  std::uint8_t algorithm = 0;
  std::uint16_t key_tag = 0;   // of its data, as key_tag computes it
  quorcore::dnsq::Bytes data;  // the whole RDATA, which DS digests cover
  friend bool operator==(const DnskeyRecord&, const DnskeyRecord&) = default;
};

// The fields of an RRSIG that say which key made it.
struct SignatureRecord {
  std::uint16_t type_covered = 0;
  std::uint8_t algorithm = 0;
  std::uint16_t key_tag = 0;
  std::string signer;  // the signer's name, lower case, without the final dot
  friend bool operator==(const SignatureRecord&, const SignatureRecord&) = default;
};

// Each record's data read strictly: no value when it is cut short (a DS
// without a digest, a DNSKEY without a key, an RRSIG whose signer's name is
// cut or compressed, which RFC 4034 3.1.7 forbids).
std::optional<DsRecord> read_ds(std::span<const std::uint8_t> data);
std::optional<DnskeyRecord> read_dnskey(std::span<const std::uint8_t> data);
std::optional<SignatureRecord> read_rrsig(std::span<const std::uint8_t> data);

// RFC 4034 Appendix B: the key tag of a DNSKEY's RDATA; for algorithm 1
// (RSA/MD5, B.1) the 16 bits before the modulus's last byte.
std::uint16_t key_tag(std::span<const std::uint8_t> dnskey_data);

// RFC 4034 5.1.4: the digest of the owner's canonical wire form (lower
// case) followed by the DNSKEY's RDATA, of digest type 1 (SHA-1), 2
// (SHA-256, RFC 4509) or 4 (SHA-384, RFC 6605); no value for another type
// or an owner that does not encode. Throws std::runtime_error when nettle
// cannot be opened (authority/ds_hashes.h).
std::optional<quorcore::dnsq::Bytes> ds_digest(std::string_view owner,
                                               std::span<const std::uint8_t> dnskey_data,
                                               std::uint8_t digest_type);

// Whether `ds` names `key` of `zone`: the same key tag and algorithm, and
// the digest of the key under the DS's digest type.
bool ds_matches(const DsRecord& ds, std::string_view zone, const DnskeyRecord& key);

// ---- The judgement

struct ChainCheck {
  enum class Status {
    insecure,  // no DS at the parent: nothing to validate
    secure,    // a DS matches a key the zone signs its DNSKEY set with
    broken,    // no DS does: validating resolvers fail the zone
    unknown,   // the DS set names only digest types this cannot check
  };
  Status status = Status::unknown;
  // Tags of the keys (zone keys, protocol 3) that sign the DNSKEY set.
  std::vector<std::uint16_t> signing_keys;
  // For a break: "no DS at the parent matches a key the zone signs with (DS
  // key 12345, algorithm 13): validating resolvers will fail".
  std::optional<std::string> problem;
  // Beside a match: each DS that names no signing key, a rollover under
  // way (or a DS left behind); and DS records of digest types not checked.
  std::vector<std::string> notes;
};

// The chain at `zone`'s delegation from the parent's DS set and the zone's
// DNSKEY set with its signatures (those over other types, or by another
// signer, are passed over).
ChainCheck check_chain(std::string_view zone, const std::vector<DsRecord>& ds,
                       const std::vector<DnskeyRecord>& keys,
                       const std::vector<SignatureRecord>& signatures);

// ---- Asking

struct NamedServer {
  std::string name, ip;
};

// One zone server's DNSKEY set and what it makes of the chain.
struct DnssecServer {
  std::string name, ip;
  std::optional<ChainCheck> check;  // no value when it gave no DNSKEY reply with AA
  std::optional<std::string> error;
};

struct DnssecView {
  std::string zone;
  // The parent's DS set as its first authoritative server gave it; no value
  // when none did, and then nothing is judged.
  std::optional<std::vector<DsRecord>> ds;
  std::vector<DnssecServer> servers;  // in the order given
  // The break in one line, when every zone server that answered breaks the
  // chain; naming the servers that do ("... at ns2.example (192.0.2.2)")
  // when only some do.
  std::optional<std::string> problem;
  // The servers' notes, each once; that no server gave its DNSKEY set.
  std::vector<std::string> notes;
};

// The chain from the parent's servers to the zone's, in one line per
// finding (DnssecView::problem and notes), from what `servers` each said.
void judge_dnssec(DnssecView& view);

// Asks `parent_servers` (addresses) for the DS set of `zone` and each of
// `zone_servers` for the DNSKEY set, RD clear, DO set, over `question`'s
// other options (its EDNS, time limit, socket and TCP; a DNSKEY set with
// its signatures can outgrow a datagram), and calls `done` with
// the judged view from a step of `asking` once every answer is in.
void start_dnssec_check(Asking& asking, std::string zone, std::vector<std::string> parent_servers,
                        std::vector<NamedServer> zone_servers,
                        const quorcore::dnsq::QueryOptions& question,
                        std::function<void(DnssecView)> done);

}  // namespace dns_propagation
