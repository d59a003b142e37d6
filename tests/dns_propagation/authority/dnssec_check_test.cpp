// The chain of trust at a delegation: key tags and DS digests against the
// published examples of RFC 4034 5.4 (SHA-1), RFC 4509 2.3 (SHA-256) and
// RFC 6605 6.2 (SHA-384), the judgement of a DS set against the keys that
// sign the DNSKEY set, and the step that asks the parent's and the zone's
// servers through the scheduler.
#include "tools/dns_propagation/authority/dnssec_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/virtual_engine.h"

namespace {

namespace dp = dns_propagation;
using dp::ChainCheck;
using dp::DnskeyRecord;
using dp::DsRecord;
using dp::SignatureRecord;
using quorcore::dnsq::Bytes;
using Status = ChainCheck::Status;

Bytes from_hex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// dskey.example.com DNSKEY 256 3 5, key tag 60485 (RFC 4034 5.4).
const Bytes DSKEY = from_hex(
    "0100030501039e8a247418e318903b215a848acfd5f37f026bd4062db26c774c690968d5d56df8bfda91e6f36d9a"
    "279888f41333357c5e6029990d10fdf5663062a512763326980a615ddbf17a05ddfcce7e5fb3abcca05a31b09574"
    "52d4521e83870789063115bf97f6c308ccf57cdc9ce7fe10f6ed1bd0cc0660038c50dcdb0feb963c2f17");
// example.net DNSKEY 257 3 14, key tag 10771 (RFC 6605 6.2).
const Bytes NETKEY = from_hex(
    "0101030ec4a61a36159d18e7c9fa73eb2fcfdaae4c1fd8463730327e484aca8af0554ae9b5c3f7a0b17bd2003b4d"
    "261c9e9b94423a9810e8af17d43452124adb610f8e07ebfcfee5f8e4d07063cae9eb917a1a5babf08fe695536017"
    "a5bfa93237ee6e34");
const std::string SHA1 = "2bb183af5f22588179a53b0a98631fad1a292118";
const std::string SHA256 = "d4b7d520e7bb5f0f67674a0cceb1e3e0614b93c4f9e99b8383f6a1e4469da50a";
const std::string SHA384 =
    "72d7b62976ce06438e9c0bf319013cf801f09ecc84b8d7e9495f27e305c6a9b0563a9b5f4d288405c3008a946df983"
    "d6";

TEST(KeyTag, FollowsAppendixB) {
  EXPECT_EQ(dp::key_tag(DSKEY), 60485);
  EXPECT_EQ(dp::key_tag(NETKEY), 10771);
  // B.1: for RSA/MD5 the bytes before the modulus's last one.
  EXPECT_EQ(dp::key_tag(from_hex("0100030101031234abcd99")), 0xabcd);
  EXPECT_EQ(dp::key_tag({}), 0);
}

TEST(DsDigest, GivesThePublishedDigests) {
  const auto hex = [](const std::optional<Bytes>& bytes) {
    std::string out;
    if (!bytes) return std::string("(none)");
    for (const std::uint8_t b : *bytes) {
      static constexpr char HEX[] = "0123456789abcdef";
      out += HEX[b >> 4];
      out += HEX[b & 0x0F];
    }
    return out;
  };
  EXPECT_EQ(hex(dp::ds_digest("dskey.example.com", DSKEY, 1)), SHA1);
  EXPECT_EQ(hex(dp::ds_digest("dskey.example.com", DSKEY, 2)), SHA256);
  // The owner in canonical form: case and a final dot make no difference.
  EXPECT_EQ(hex(dp::ds_digest("DSKEY.Example.COM.", DSKEY, 2)), SHA256);
  EXPECT_EQ(hex(dp::ds_digest("example.net", NETKEY, 4)), SHA384);
  EXPECT_EQ(hex(dp::ds_digest("example.net", NETKEY, 3)), "(none)");  // GOST: not checked
  EXPECT_EQ(hex(dp::ds_digest("a..b", NETKEY, 2)), "(none)");
}

TEST(ReadRecords, TakesTheFieldsOrRefusesWhatIsCutShort) {
  const std::optional<DsRecord> ds = dp::read_ds(from_hex("ec450502" + SHA256));
  ASSERT_TRUE(ds);
  EXPECT_EQ(ds->key_tag, 60485);
  EXPECT_EQ(ds->algorithm, 5);
  EXPECT_EQ(ds->digest_type, 2);
  EXPECT_EQ(ds->digest, from_hex(SHA256));
  EXPECT_FALSE(dp::read_ds(from_hex("ec450502")));

  const std::optional<DnskeyRecord> key = dp::read_dnskey(DSKEY);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->flags, 256);
  EXPECT_EQ(key->protocol, 3);
  EXPECT_EQ(key->algorithm, 5);
  EXPECT_EQ(key->key_tag, 60485);
  EXPECT_FALSE(dp::read_dnskey(from_hex("01000305")));

  // type covered 48, algorithm 13, labels 2, TTL, expiration, inception,
  // key tag 2371, signer "Signed.Test", then the signature.
  const Bytes rrsig = from_hex(
      "00300d02"
      "00000e10"
      "65000000"
      "64000000"
      "0943"
      "065369676e656404546573740"
      "0"
      "aabbcc");
  const std::optional<SignatureRecord> sig = dp::read_rrsig(rrsig);
  ASSERT_TRUE(sig);
  EXPECT_EQ(sig->type_covered, 48);
  EXPECT_EQ(sig->algorithm, 13);
  EXPECT_EQ(sig->key_tag, 2371);
  EXPECT_EQ(sig->signer, "signed.test");
  // A compressed signer (RFC 4034 3.1.7 forbids it) or one cut short.
  EXPECT_FALSE(dp::read_rrsig(from_hex("00300d020000000000000000000000000943c00c")));
  EXPECT_FALSE(dp::read_rrsig(from_hex("00300d02000000000000000000000000094306536967")));
}

DsRecord ds(std::uint16_t tag, std::uint8_t algorithm, std::uint8_t type, const std::string& hex) {
  return {tag, algorithm, type, from_hex(hex)};
}
SignatureRecord signs_keys(std::uint16_t tag, std::uint8_t algorithm,
                           std::string signer = "dskey.example.com") {
  return {48, algorithm, tag, std::move(signer)};
}

TEST(CheckChain, JudgesTheDsSetAgainstTheKeysThatSignTheKeySet) {
  const DnskeyRecord key = *dp::read_dnskey(DSKEY);
  DnskeyRecord not_a_zone_key = key;
  not_a_zone_key.flags = 0;
  const DsRecord good = ds(60485, 5, 2, SHA256);
  const DsRecord good_sha1 = ds(60485, 5, 1, SHA1);
  const DsRecord other = ds(12345, 13, 2, SHA256);
  const DsRecord wrong_digest = ds(60485, 5, 2, SHA256.substr(0, 62) + "00");
  const std::string broken_other =
      "no DS at the parent matches a key the zone signs with (DS key 12345, algorithm 13): "
      "validating resolvers will fail";
  struct Row {
    const char* name;
    std::vector<DsRecord> ds;
    std::vector<DnskeyRecord> keys;
    std::vector<SignatureRecord> signatures;
    Status status;
    std::optional<std::string> problem;
    std::size_t notes = 0;
  };
  const std::vector<Row> rows = {
      {"no DS: nothing to validate", {}, {key}, {}, Status::insecure, std::nullopt},
      {"the DS names the signing key",
       {good},
       {key},
       {signs_keys(60485, 5)},
       Status::secure,
       std::nullopt},
      {"by SHA-1", {good_sha1}, {key}, {signs_keys(60485, 5)}, Status::secure, std::nullopt},
      {"the signer's name in another case",
       {good},
       {key},
       {signs_keys(60485, 5, "DSKEY.example.COM")},
       Status::secure,
       std::nullopt},
      // The provider move gone wrong: the parent still names the old key.
      {"the DS names a key the zone does not have",
       {other},
       {key},
       {signs_keys(60485, 5)},
       Status::broken,
       broken_other},
      {"the key is there but signs nothing",
       {good},
       {key},
       {signs_keys(999, 5)},
       Status::broken,
       "no DS at the parent matches a key the zone signs with (DS key 60485, algorithm 5): "
       "validating resolvers will fail"},
      {"a signature over another type does not count",
       {good},
       {key},
       {{6, 5, 60485, "dskey.example.com"}},
       Status::broken,
       "no DS at the parent matches a key the zone signs with (DS key 60485, algorithm 5): "
       "validating resolvers will fail"},
      {"the same tag and algorithm, another digest",
       {wrong_digest},
       {key},
       {signs_keys(60485, 5)},
       Status::broken,
       "no DS at the parent matches a key the zone signs with (DS key 60485, algorithm 5): "
       "validating resolvers will fail"},
      {"not a zone key",
       {good},
       {not_a_zone_key},
       {signs_keys(60485, 5)},
       Status::broken,
       "no DS at the parent matches a key the zone signs with (DS key 60485, algorithm 5): "
       "validating resolvers will fail"},
      {"no DNSKEY at all",
       {other, good},
       {},
       {},
       Status::broken,
       "no DS at the parent matches a key the zone signs with (DS key 12345, algorithm 13; DS key "
       "60485, algorithm 5): validating resolvers will fail"},
      // A rollover: the new key's DS beside the old one's.
      {"a DS that matches nothing beside one that matches",
       {other, good},
       {key},
       {signs_keys(60485, 5)},
       Status::secure,
       std::nullopt,
       1},
      {"only digest types not checked",
       {ds(60485, 5, 3, "00")},
       {key},
       {signs_keys(60485, 5)},
       Status::unknown,
       std::nullopt,
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ChainCheck check = dp::check_chain("dskey.example.com", row.ds, row.keys, row.signatures);
    EXPECT_EQ(check.status, row.status);
    EXPECT_EQ(check.problem, row.problem);
    EXPECT_EQ(check.notes.size(), row.notes) << testing::PrintToString(check.notes);
  }
  const ChainCheck rollover =
      dp::check_chain("dskey.example.com", {other, good}, {key}, {signs_keys(60485, 5)});
  EXPECT_THAT(rollover.notes,
              testing::ElementsAre("DS key 12345, algorithm 13 at the parent matches no key the "
                                   "zone signs with, beside one that does: a key rollover under "
                                   "way, or a DS left behind"));
  EXPECT_EQ(rollover.signing_keys, std::vector<std::uint16_t>{60485});
}

dp::DnssecServer server(std::string name, std::string ip, std::optional<ChainCheck> check) {
  return {std::move(name), std::move(ip), std::move(check), std::nullopt};
}

TEST(JudgeDnssec, NamesTheServersThatBreakTheChainWhenOnlySomeDo) {
  const ChainCheck broken = dp::check_chain("moved.test", {ds(12345, 13, 2, SHA256)}, {}, {});
  ChainCheck secure;
  secure.status = Status::secure;
  dp::DnssecView v{"moved.test",
                   std::vector<DsRecord>{ds(12345, 13, 2, SHA256)},
                   {server("ns1.old-dns.test", "192.0.2.31", secure),
                    server("ns1.new-dns.test", "192.0.2.33", broken),
                    server("ns2.new-dns.test", "192.0.2.34", std::nullopt)},
                   {},
                   {}};
  dp::judge_dnssec(v);
  EXPECT_EQ(v.problem,
            "no DS at the parent matches a key that ns1.new-dns.test (192.0.2.33) signs with (DS "
            "key 12345, algorithm 13): validating resolvers that ask it will fail");
  v.servers[0].check = broken;
  dp::judge_dnssec(v);
  EXPECT_EQ(v.problem, broken.problem);

  v.servers = {server("ns1", "192.0.2.1", std::nullopt)};
  dp::judge_dnssec(v);
  EXPECT_EQ(v.problem, std::nullopt);
  EXPECT_THAT(v.notes,
              testing::ElementsAre("no server of moved.test gave its DNSKEY set with authority"));
  v.ds.reset();
  dp::judge_dnssec(v);
  EXPECT_TRUE(v.notes.empty());
  EXPECT_EQ(v.problem, std::nullopt);
}

// The step: DS from the first parent server that answers with authority,
// DNSKEY from every zone server, RD clear and DO set, the data kept.
TEST(StartDnssecCheck, AsksTheParentForDsAndEachServerForItsKeys) {
  using test_support::VirtualEngine;
  VirtualEngine engine;
  engine.answer = [](const VirtualEngine::Sent& s) {
    dp::Asked a;
    a.reply.emplace();
    quorcore::dnsq::Reply& r = *a.reply;
    r.authoritative = s.server != "192.0.2.1";  // the first parent server is lame
    if (s.type == "DS") {
      r.answers = {{"dskey.example.com", dp::DS, 60, "", from_hex("ec450502" + SHA256)}};
    } else if (s.server == "192.0.2.53") {
      r.answers = {{"dskey.example.com", dp::DNSKEY, 60, "", DSKEY},
                   {"dskey.example.com", 46, 60, "",
                    from_hex("00300502000000000000000000000000ec45"
                             "0564736b6579076578616d706c6503636f6d00"
                             "00")}};
    } else {
      // The other server signs with a key of its own.
      r.answers = {{"dskey.example.com", dp::DNSKEY, 60, "", NETKEY}};
    }
    return a;
  };
  dp::Asking asking(engine);
  std::optional<dp::DnssecView> view;
  quorcore::dnsq::QueryOptions q;
  q.timeout = 2;
  dp::start_dnssec_check(asking, "dskey.example.com", {"192.0.2.1", "192.0.2.2"},
                         {{"ns1", "192.0.2.53"}, {"ns2", "192.0.2.54"}}, q,
                         [&](dp::DnssecView v) { view = std::move(v); });
  asking.run();
  ASSERT_TRUE(view);
  ASSERT_TRUE(view->ds);
  ASSERT_EQ(view->ds->size(), 1u);
  ASSERT_EQ(view->servers.size(), 2u);
  ASSERT_TRUE(view->servers[0].check);
  EXPECT_EQ(view->servers[0].check->status, Status::secure);
  EXPECT_EQ(view->servers[1].check->status, Status::broken);
  EXPECT_EQ(view->problem,
            "no DS at the parent matches a key that ns2 (192.0.2.54) signs with (DS key 60485, "
            "algorithm 5): validating resolvers that ask it will fail");
  ASSERT_EQ(engine.sent.size(), 4u);
  for (const VirtualEngine::Sent& s : engine.sent) {
    SCOPED_TRACE(s.server + " " + s.type);
    EXPECT_FALSE(s.options.recursion_desired);
    EXPECT_TRUE(s.options.record_data);
    ASSERT_TRUE(s.options.edns);
    EXPECT_TRUE(s.options.edns->dnssec_ok);
  }
}

}  // namespace
