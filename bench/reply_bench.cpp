// Reading whole replies, as `ask` does once a datagram is accepted, through
// the internal parse that returns its condition as a value, against two
// baselines from the same run: c-ares's type-specific parsers on the same
// replies (the same work a DNS library does, measured with its own
// allocations and frees), and a walk over the same bytes that follows every
// length and pointer but makes no text (the cost of navigating the message
// is the floor, and everything above it is rendering). The replies are a mix
// of good ones, error replies (NXDOMAIN, REFUSED, TC) and replies with
// unreadable records.
#include <ares.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/ratios.h"
#include "quorcore/dnsq/message.h"
#include "tests/support/packet_builder.h"

namespace {

using dns_test::Bytes;
using dns_test::header;
using dns_test::labels;
using dns_test::pointer;
using dns_test::question;
using dns_test::record;
using dns_test::u16;
using dns_test::u32;
using dns_test::u8;

constexpr std::uint16_t QR_RD_RA = 0x8180;
constexpr std::uint16_t QNAME_AT = 12;  // the question's name, just after the header

enum class Kind { good, error, unreadable };

// c-ares's parser for the asked type over one reply, its result freed:
// returns the parser's status.
using CaresParse = int (*)(const Bytes& reply);

struct Sample {
  const char* key;
  Bytes bytes;
  std::uint16_t records;  // the records in the answer section
  Kind kind = Kind::good;
  CaresParse cares = nullptr;
};

int cares_length(const Bytes& reply) {
  return static_cast<int>(reply.size());
}

int cares_a(const Bytes& reply) {
  ares_addrttl addresses[16];
  int count = 16;
  return ares_parse_a_reply(reply.data(), cares_length(reply), nullptr, addresses, &count);
}

int cares_aaaa(const Bytes& reply) {
  ares_addr6ttl addresses[16];
  int count = 16;
  return ares_parse_aaaa_reply(reply.data(), cares_length(reply), nullptr, addresses, &count);
}

template <class Out, int (*Parse)(const unsigned char*, int, Out**)>
int cares_list(const Bytes& reply) {
  Out* out = nullptr;
  const int status = Parse(reply.data(), cares_length(reply), &out);
  if (out != nullptr) ares_free_data(out);
  return status;
}

int cares_mx(const Bytes& reply) {
  return cares_list<ares_mx_reply, ares_parse_mx_reply>(reply);
}
int cares_txt(const Bytes& reply) {
  return cares_list<ares_txt_reply, ares_parse_txt_reply>(reply);
}
int cares_soa(const Bytes& reply) {
  return cares_list<ares_soa_reply, ares_parse_soa_reply>(reply);
}
int cares_caa(const Bytes& reply) {
  return cares_list<ares_caa_reply, ares_parse_caa_reply>(reply);
}

// Answers as resolvers send them: every owner a pointer to the question's
// name, and names in the data compressed against it (RFC 1035 4.1.4).
Bytes reply(std::uint16_t qtype, std::uint16_t ancount, const Bytes& answers) {
  return header(0x4a1f, QR_RD_RA, 1, ancount) + question("propagation-check.example.com", qtype) +
         answers;
}

Sample eight_a() {
  Bytes answers;
  for (std::uint8_t i = 0; i < 8; ++i) {
    answers += record(pointer(QNAME_AT), 1, Bytes{192, 0, 2, static_cast<std::uint8_t>(10 + i)});
  }
  return {"a8", reply(1, 8, answers), 8, Kind::good, cares_a};
}

Sample four_aaaa() {
  Bytes answers;
  for (std::uint8_t i = 0; i < 4; ++i) {
    answers += record(pointer(QNAME_AT), 28,
                      u16(0x2001) + u16(0x0db8) + u16(0x85a3) + u16(0) + u16(0) + u16(0x8a2e) +
                          u16(0x0370) + u16(static_cast<std::uint16_t>(0x7334 + i)));
  }
  return {"aaaa4", reply(28, 4, answers), 4, Kind::good, cares_aaaa};
}

// MX records whose exchange names are compressed against the question's
// name; those whose number is in `broken` point past the datagram instead,
// so that their data cannot be read.
Bytes mx_answers(std::uint16_t count, const std::vector<std::uint16_t>& broken = {}) {
  Bytes answers;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::string host = "mx" + std::to_string(i + 1) + ".mail";
    const bool bad = std::find(broken.begin(), broken.end(), i) != broken.end();
    answers += record(pointer(QNAME_AT), 15,
                      u16(static_cast<std::uint16_t>(10 * (i + 1))) + labels(host) +
                          pointer(bad ? 0x3FFF : QNAME_AT));
  }
  return answers;
}

Sample five_mx() {
  return {"mx5", reply(15, 5, mx_answers(5)), 5, Kind::good, cares_mx};
}

// 16 character-strings of 255 bytes: a long DKIM key or SPF chain split as
// RFC 7208 3.3 allows, 4096 bytes of data with the length bytes.
Sample big_txt() {
  constexpr std::string_view ALPHABET =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  Bytes data;
  for (int s = 0; s < 16; ++s) {
    data += u8(255);
    for (int i = 0; i < 255; ++i) {
      data.push_back(
          static_cast<std::uint8_t>(ALPHABET[static_cast<std::size_t>(s * 255 + i) % 64]));
    }
  }
  return {"txt4k", reply(16, 1, record(pointer(QNAME_AT), 16, data)), 1, Kind::good, cares_txt};
}

Bytes soa_data(std::uint16_t rname_pointer = QNAME_AT) {
  return labels("ns1.dns") + pointer(QNAME_AT) + labels("hostmaster") + pointer(rname_pointer) +
         u32(2026122001) + u32(7200) + u32(3600) + u32(1209600) + u32(300);
}

Sample soa() {
  return {"soa", reply(6, 1, record(pointer(QNAME_AT), 6, soa_data())), 1, Kind::good, cares_soa};
}

Sample caa_set() {
  const auto caa = [](std::uint8_t flags, std::string_view tag, std::string_view value) {
    return u8(flags) + u8(static_cast<std::uint8_t>(tag.size())) + dns_test::raw(tag) +
           dns_test::raw(value);
  };
  const Bytes answers = record(pointer(QNAME_AT), 257, caa(0, "issue", "letsencrypt.org")) +
                        record(pointer(QNAME_AT), 257, caa(0, "issue", "sectigo.com")) +
                        record(pointer(QNAME_AT), 257, caa(0, "issuewild", ";")) +
                        record(pointer(QNAME_AT), 257,
                               caa(128, "iodef", "mailto:security@propagation-check.example.com"));
  return {"caa4", reply(257, 4, answers), 4, Kind::good, cares_caa};
}

// The zone's apex, "example.com" inside the question's name.
constexpr std::uint16_t ZONE_AT = QNAME_AT + 1 + 17;

// NXDOMAIN with the zone's SOA in the authority section (RFC 2308 3), as a
// resolver sends it for an A question.
Sample nxdomain() {
  return {"nxdomain",
          header(0x4a1f, QR_RD_RA | 3, 1, 0, 1) + question("propagation-check.example.com", 1) +
              record(pointer(ZONE_AT), 6, soa_data(ZONE_AT), 900),
          0, Kind::error, cares_a};
}

Sample refused() {
  return {"refused",
          header(0x4a1f, QR_RD_RA | 5, 1, 0) + question("propagation-check.example.com", 15), 0,
          Kind::error, cares_mx};
}

// TC set and the answer dropped, as a server does when the records do not
// fit (RFC 2181 9).
Sample truncated() {
  return {"tc",
          header(0x4a1f, QR_RD_RA | 0x0200, 1, 0) + question("propagation-check.example.com", 16),
          0, Kind::error, cares_txt};
}

// Five MX records of which two point past the datagram.
Sample mx_with_broken() {
  return {"mx5bad2", reply(15, 5, mx_answers(5, {1, 3})), 5, Kind::unreadable, cares_mx};
}

// An SOA whose RNAME ends in a pointer to itself.
Sample soa_with_loop() {
  // Header 12, question 35, owner 2, fixed fields 10, MNAME 10, "hostmaster" 11.
  constexpr std::uint16_t RNAME_POINTER_AT = 12 + 35 + 2 + 10 + 10 + 11;
  return {"soaloop", reply(6, 1, record(pointer(QNAME_AT), 6, soa_data(RNAME_POINTER_AT))), 1,
          Kind::unreadable, cares_soa};
}

const std::vector<Sample>& samples() {
  static const std::vector<Sample> all{eight_a(),   four_aaaa(),      five_mx(),      big_txt(),
                                       soa(),       caa_set(),        nxdomain(),     refused(),
                                       truncated(), mx_with_broken(), soa_with_loop()};
  return all;
}

// Forty records, all readable or none: what unreadable records cost beside
// readable ones.
const Sample& forty_mx(bool readable) {
  static const Sample good{"mx40", reply(15, 40, mx_answers(40)), 40, Kind::good, cares_mx};
  static const Sample bad = [] {
    std::vector<std::uint16_t> all(40);
    for (std::uint16_t i = 0; i < 40; ++i) all[i] = i;
    return Sample{"mx40bad", reply(15, 40, mx_answers(40, all)), 40, Kind::unreadable, cares_mx};
  }();
  return readable ? good : bad;
}

// The baseline walk. It visits what the parser visits (header, every label
// length, every pointer, RDLENGTH, the lengths inside TXT and CAA data) with
// the same bounds checks, and folds what it reads into a sum instead of text.
struct Walk {
  std::span<const std::uint8_t> buf;
  std::size_t sum = 0;

  bool has(std::size_t pos, std::size_t n) const {
    return pos <= buf.size() && n <= buf.size() - pos;
  }
  std::uint16_t at16(std::size_t pos) const {
    return static_cast<std::uint16_t>((buf[pos] << 8) | buf[pos + 1]);
  }

  // The offset after the name's own bytes; SIZE_MAX when it is cut off.
  std::size_t name(std::size_t pos) {
    std::size_t end = 0;
    int hops = 0;
    while (has(pos, 1)) {
      const std::uint8_t len = buf[pos];
      if ((len & 0xC0) == 0xC0) {
        if (!has(pos, 2) || ++hops > 20) return SIZE_MAX;
        if (end == 0) end = pos + 2;
        pos = static_cast<std::size_t>(((len & 0x3F) << 8) | buf[pos + 1]);
        continue;
      }
      if (len == 0) return end != 0 ? end : pos + 1;
      sum += len;
      pos += 1 + len;
    }
    return SIZE_MAX;
  }

  void data(std::uint16_t rtype, std::size_t pos, std::size_t length) {
    switch (rtype) {
      case 2:
      case 5:
      case 12:
        name(pos);
        break;
      case 15:
        name(pos + 2);
        break;
      case 6:
        if (const std::size_t rname = name(pos); rname != SIZE_MAX) name(rname);
        break;
      case 16:
        for (std::size_t p = pos; p < pos + length && has(p, 1); p += 1 + buf[p]) sum += buf[p];
        break;
      case 257:
        if (has(pos, 2)) sum += buf[pos + 1];
        break;
      default:
        sum += length;
    }
  }

  std::size_t run() {
    if (!has(0, 12)) return 0;
    const std::uint16_t qdcount = at16(4), ancount = at16(6);
    std::size_t pos = 12;
    for (std::uint16_t i = 0; i < qdcount; ++i) {
      pos = name(pos);
      if (pos == SIZE_MAX || !has(pos, 4)) return 0;
      pos += 4;
    }
    for (std::uint16_t i = 0; i < ancount; ++i) {
      pos = name(pos);
      if (pos == SIZE_MAX || !has(pos, 10)) return 0;
      const std::uint16_t rtype = at16(pos), rdlength = at16(pos + 8);
      sum += rtype;
      data(rtype, pos + 10, rdlength);
      pos += 10 + std::size_t{rdlength};
    }
    return sum;
  }
};

void set_counters(benchmark::State& state, std::size_t bytes, std::size_t records) {
  const auto iterations = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(static_cast<double>(bytes) * iterations));
  state.counters["records"] = static_cast<double>(records);
  state.counters["s_per_record"] = benchmark::Counter(
      static_cast<double>(records),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// What `ask` runs on an accepted datagram, with the condition as a value.
std::size_t parse(const Sample& s) {
  std::vector<quorcore::dnsq::Record> records;
  const auto condition = quorcore::dnsq::detail::parse_answers(s.bytes, records);
  benchmark::DoNotOptimize(records.data());
  return records.size() + (condition.ok() ? 0 : 1);
}

void BM_Parse(benchmark::State& state, const Sample* sample) {
  for (auto _ : state) benchmark::DoNotOptimize(parse(*sample));
  set_counters(state, sample->bytes.size(), sample->records);
}

void BM_Cares(benchmark::State& state, const Sample* sample) {
  for (auto _ : state) benchmark::DoNotOptimize(sample->cares(sample->bytes));
  set_counters(state, sample->bytes.size(), sample->records);
}

void BM_Walk(benchmark::State& state, const Sample* sample) {
  for (auto _ : state) {
    Walk walk{sample->bytes};
    benchmark::DoNotOptimize(walk.run());
  }
  set_counters(state, sample->bytes.size(), sample->records);
}

// The samples of a group: the six good replies ("good"), the error replies
// ("errors"), or all of them ("mix").
std::vector<const Sample*> group(std::string_view name) {
  std::vector<const Sample*> out;
  for (const Sample& s : samples()) {
    if (name == "mix" || (name == "good" && s.kind == Kind::good) ||
        (name == "errors" && s.kind == Kind::error)) {
      out.push_back(&s);
    }
  }
  return out;
}

std::size_t total_bytes(const std::vector<const Sample*>& set) {
  std::size_t n = 0;
  for (const Sample* s : set) n += s->bytes.size();
  return n;
}
std::size_t total_records(const std::vector<const Sample*>& set) {
  std::size_t n = 0;
  for (const Sample* s : set) n += s->records;
  return n;
}

void BM_ParseGroup(benchmark::State& state, std::string_view name) {
  const auto set = group(name);
  for (auto _ : state) {
    for (const Sample* s : set) benchmark::DoNotOptimize(parse(*s));
  }
  set_counters(state, total_bytes(set), total_records(set));
}

void BM_CaresGroup(benchmark::State& state, std::string_view name) {
  const auto set = group(name);
  for (auto _ : state) {
    for (const Sample* s : set) benchmark::DoNotOptimize(s->cares(s->bytes));
  }
  set_counters(state, total_bytes(set), total_records(set));
}

void BM_WalkGroup(benchmark::State& state, std::string_view name) {
  const auto set = group(name);
  for (auto _ : state) {
    for (const Sample* s : set) {
      Walk walk{s->bytes};
      benchmark::DoNotOptimize(walk.run());
    }
  }
  set_counters(state, total_bytes(set), total_records(set));
}

std::string key(const char* what, const char* sample) {
  return std::string(what) + "/" + sample;
}

}  // namespace

int main(int argc, char** argv) {
  ares_library_init(ARES_LIB_INIT_ALL);
  std::vector<bench::Ratio> ratios;
  std::vector<bench::Ratio> against_cares;
  for (const Sample& s : samples()) {
    benchmark::RegisterBenchmark(key("BM_Parse", s.key).c_str(), BM_Parse, &s)->Repetitions(5);
    benchmark::RegisterBenchmark(key("BM_Cares", s.key).c_str(), BM_Cares, &s)->Repetitions(5);
    benchmark::RegisterBenchmark(key("BM_Walk", s.key).c_str(), BM_Walk, &s)->Repetitions(5);
    if (s.kind == Kind::good) {
      ratios.push_back({std::string("parse / walk, ") + s.key, key("BM_Parse", s.key),
                        key("BM_Walk", s.key), 4.0});
    }
    against_cares.push_back({std::string("parse / c-ares, ") + s.key, key("BM_Parse", s.key),
                             key("BM_Cares", s.key), 0});
  }
  for (const char* g : {"good", "errors", "mix"}) {
    benchmark::RegisterBenchmark(key("BM_ParseGroup", g).c_str(), BM_ParseGroup, g)->Repetitions(5);
    benchmark::RegisterBenchmark(key("BM_CaresGroup", g).c_str(), BM_CaresGroup, g)->Repetitions(5);
    benchmark::RegisterBenchmark(key("BM_WalkGroup", g).c_str(), BM_WalkGroup, g)->Repetitions(5);
  }
  ratios.push_back(
      {"parse / walk, the six good replies", "BM_ParseGroup/good", "BM_WalkGroup/good", 4.0});
  ratios.insert(ratios.end(), against_cares.begin(), against_cares.end());
  ratios.push_back(
      {"parse / c-ares, the whole mix", "BM_ParseGroup/mix", "BM_CaresGroup/mix", 0.5});
  ratios.push_back(
      {"parse / c-ares, error replies", "BM_ParseGroup/errors", "BM_CaresGroup/errors", 1.0});

  for (const bool readable : {true, false}) {
    const Sample& s = forty_mx(readable);
    benchmark::RegisterBenchmark(key("BM_Parse", s.key).c_str(), BM_Parse, &s)->Repetitions(5);
  }
  ratios.push_back(
      {"parse, 40 unreadable MX / 40 readable", "BM_Parse/mx40bad", "BM_Parse/mx40", 1.0});

  const int status = bench::run_and_report(argc, argv, ratios, [](const bench::Figures& figures) {
    for (const Sample& s : samples()) {
      const auto it = figures.find(key("BM_Parse", s.key));
      if (it == figures.end()) continue;
      const double ns = it->second.real_ns;
      const auto cares = figures.find(key("BM_Cares", s.key));
      std::printf(
          "PARSE %-8s %5zu bytes %2u records: %8.1f ns/reply %8.1f MB/s   c-ares %8.1f ns\n", s.key,
          s.bytes.size(), static_cast<unsigned>(s.records), ns,
          static_cast<double>(s.bytes.size()) / ns * 1e3,
          cares == figures.end() ? 0.0 : cares->second.real_ns);
    }
  });
  ares_library_cleanup();
  return status;
}
