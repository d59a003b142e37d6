// Reading whole replies, as `ask` does once a datagram is accepted, against a
// walk over the same bytes that follows every length and pointer but makes
// no text: the cost of navigating the message is the floor, and everything
// above it is rendering.
#include <benchmark/benchmark.h>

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

struct Sample {
  const char* key;
  Bytes bytes;
  std::uint16_t records;
};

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
  return {"a8", reply(1, 8, answers), 8};
}

Sample four_aaaa() {
  Bytes answers;
  for (std::uint8_t i = 0; i < 4; ++i) {
    answers += record(pointer(QNAME_AT), 28,
                      u16(0x2001) + u16(0x0db8) + u16(0x85a3) + u16(0) + u16(0) + u16(0x8a2e) +
                          u16(0x0370) + u16(static_cast<std::uint16_t>(0x7334 + i)));
  }
  return {"aaaa4", reply(28, 4, answers), 4};
}

Sample five_mx() {
  Bytes answers;
  for (std::uint8_t i = 0; i < 5; ++i) {
    const std::string host = "mx" + std::to_string(i + 1) + ".mail";
    answers +=
        record(pointer(QNAME_AT), 15,
               u16(static_cast<std::uint16_t>(10 * (i + 1))) + labels(host) + pointer(QNAME_AT));
  }
  return {"mx5", reply(15, 5, answers), 5};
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
  return {"txt4k", reply(16, 1, record(pointer(QNAME_AT), 16, data)), 1};
}

Sample soa() {
  const Bytes data = labels("ns1.dns") + pointer(QNAME_AT) + labels("hostmaster") +
                     pointer(QNAME_AT) + u32(2026122001) + u32(7200) + u32(3600) + u32(1209600) +
                     u32(300);
  return {"soa", reply(6, 1, record(pointer(QNAME_AT), 6, data)), 1};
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
  return {"caa4", reply(257, 4, answers), 4};
}

const std::vector<Sample>& samples() {
  static const std::vector<Sample> all{eight_a(), four_aaaa(), five_mx(),
                                       big_txt(), soa(),       caa_set()};
  return all;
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

void BM_Parse(benchmark::State& state, const Sample* sample) {
  for (auto _ : state) {
    auto records = quorcore::dnsq::detail::parse_reply(sample->bytes);
    benchmark::DoNotOptimize(records.data());
  }
  set_counters(state, sample->bytes.size(), sample->records);
}

void BM_Walk(benchmark::State& state, const Sample* sample) {
  for (auto _ : state) {
    Walk walk{sample->bytes};
    benchmark::DoNotOptimize(walk.run());
  }
  set_counters(state, sample->bytes.size(), sample->records);
}

std::size_t total_bytes() {
  std::size_t n = 0;
  for (const Sample& s : samples()) n += s.bytes.size();
  return n;
}
std::size_t total_records() {
  std::size_t n = 0;
  for (const Sample& s : samples()) n += s.records;
  return n;
}

void BM_ParseAll(benchmark::State& state) {
  for (auto _ : state) {
    for (const Sample& s : samples()) {
      auto records = quorcore::dnsq::detail::parse_reply(s.bytes);
      benchmark::DoNotOptimize(records.data());
    }
  }
  set_counters(state, total_bytes(), total_records());
}

void BM_WalkAll(benchmark::State& state) {
  for (auto _ : state) {
    for (const Sample& s : samples()) {
      Walk walk{s.bytes};
      benchmark::DoNotOptimize(walk.run());
    }
  }
  set_counters(state, total_bytes(), total_records());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<bench::Ratio> ratios;
  for (const Sample& s : samples()) {
    benchmark::RegisterBenchmark((std::string("BM_Parse/") + s.key).c_str(), BM_Parse, &s)
        ->Repetitions(5);
    benchmark::RegisterBenchmark((std::string("BM_Walk/") + s.key).c_str(), BM_Walk, &s)
        ->Repetitions(5);
    ratios.push_back({std::string("parse / walk, ") + s.key, std::string("BM_Parse/") + s.key,
                      std::string("BM_Walk/") + s.key, 4.0});
  }
  benchmark::RegisterBenchmark("BM_ParseAll", BM_ParseAll)->Repetitions(5);
  benchmark::RegisterBenchmark("BM_WalkAll", BM_WalkAll)->Repetitions(5);
  ratios.push_back({"parse / walk, all six replies", "BM_ParseAll", "BM_WalkAll", 4.0});

  return bench::run_and_report(argc, argv, ratios, [](const bench::Figures& figures) {
    for (const Sample& s : samples()) {
      const auto it = figures.find(std::string("BM_Parse/") + s.key);
      if (it == figures.end()) continue;
      const double ns = it->second.real_ns;
      std::printf("PARSE %-6s %5zu bytes %2u records: %8.1f ns/reply %8.1f ns/record %8.1f MB/s\n",
                  s.key, s.bytes.size(), static_cast<unsigned>(s.records), ns, ns / s.records,
                  static_cast<double>(s.bytes.size()) / ns * 1e3);
    }
  });
}
