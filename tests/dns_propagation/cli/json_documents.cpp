// dnsprop's JSON documents as run_cli writes them, from runs in a scripted
// world (no network), for the schema test (schema_test.py) to validate:
//
//   json_documents single    one lookup: a split with the authoritative view
//   json_documents failure   one lookup where every resolver fails its own way
//   json_documents list      a run over a list: one document a line
//   json_documents watch     --watch: one document a line, until settled
//   json_documents codes     the failure codes the program knows, one a line
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/virtual_engine.h"
#include "tools/dns_propagation/cli/app.h"
#include "tools/dns_propagation/failure_code.h"

namespace {

using dns_propagation::Asked;
using dns_propagation::Purpose;
using quorcore::dnsq::Reply;
using quorcore::dnsq::ResourceRecord;
using test_support::VirtualEngine;
using Cause = quorcore::dnsq::Exchanges::Cause;

constexpr const char* OLD_HALF[] = {"1.1.1.1", "8.8.8.8", "9.9.9.9", "208.67.222.222",
                                    "94.140.14.14"};

ResourceRecord rr(std::string owner, std::uint16_t type, std::string text) {
  return {std::move(owner), type, 300, std::move(text)};
}

Asked replied(std::vector<ResourceRecord> answers, int rcode = 0) {
  Asked asked;
  asked.reply.emplace();
  asked.reply->rcode = rcode;
  asked.reply->answers = std::move(answers);
  asked.reply->elapsed = std::chrono::microseconds(1200);
  asked.elapsed = asked.reply->elapsed;
  return asked;
}

Asked failed(Cause cause, std::string error) {
  Asked asked;
  asked.cause = cause;
  asked.error = std::move(error);
  asked.elapsed = std::chrono::microseconds(800);
  return asked;
}

// The zone's own server, 192.0.2.53, found through any resolver that
// answers, gives `current`.
Asked authority(const VirtualEngine::Sent& s, const std::string& current) {
  const ResourceRecord soa =
      rr("propagation.test", 6, "ns1.propagation.test hostmaster.propagation.test 7");
  Asked asked = replied({});
  if (s.server == "192.0.2.53") {
    asked.reply->authoritative = true;
    if (s.type == "SOA") asked.reply->answers = {soa};
    if (s.type == "A") asked.reply->answers = {rr(s.name, 1, current)};
  } else if (s.type == "SOA") {
    asked.reply->answers = {soa};
  } else if (s.type == "NS") {
    asked.reply->answers = {rr("propagation.test", 2, "ns1.propagation.test")};
  } else if (s.type == "A" && s.name == "ns1.propagation.test") {
    asked.reply->answers = {rr(s.name, 1, "192.0.2.53")};
  }
  return asked;
}

bool in_old_half(const std::string& server) {
  for (const char* old : OLD_HALF)
    if (server == old) return true;
  return false;
}

struct World {
  std::ostringstream out, err;
  std::istringstream in;
  int lookups = 0;  // counted as each lookup discovers its roster
  std::function<Asked(const VirtualEngine::Sent&)> answer;
  dns_propagation::cli::Environment env{
      .out = out,
      .err = err,
      .in = &in,
      .engine =
          [this] {
            auto engine = std::make_unique<VirtualEngine>();
            engine->answer = answer;
            return engine;
          },
      .authority = true,
      .discover =
          [this] {
            ++lookups;
            return std::vector<std::string>{"10.53.0.1"};
          },
      .discover_ipv6 = [] { return std::vector<std::string>{}; },
      .stop_requested = [] { return false; },
      .pause = [](std::chrono::milliseconds) {},
      .now = [] { return std::chrono::system_clock::time_point(std::chrono::hours(490000)); },
      .local_time = [](std::chrono::system_clock::time_point) { return std::string("12:00:00"); },
      .output_closed = [] { return false; },
  };

  int run(std::vector<std::string> args) { return dns_propagation::cli::run_cli(args, env); }
};

// Half the resolvers on the old answer until the lookup `changes_after`
// has been made, the rest and the zone's server on the new one.
void split_world(World& w, int changes_after) {
  w.answer = [&w, changes_after](const VirtualEngine::Sent& s) {
    if (s.purpose == Purpose::authority) return authority(s, "192.0.2.9");
    const bool old = in_old_half(s.server) && w.lookups <= changes_after;
    return replied({rr(s.name, 1, old ? "192.0.2.1" : "192.0.2.9")});
  };
}

// Each resolver of 10.0.1.x fails in its own way; 10.0.1.1 answers.
void failing_world(World& w) {
  w.answer = [](const VirtualEngine::Sent& s) {
    static const std::map<std::string, std::function<Asked()>> by_server = {
        {"10.0.1.1", [] { return replied({}); }},
        {"10.0.1.2", [] { return replied({}, 3); }},
        {"10.0.1.3", [] { return failed(Cause::timeout, "no answer within 4s"); }},
        {"10.0.1.4", [] { return replied({}, 5); }},
        {"10.0.1.5", [] { return replied({}, 2); }},
        {"10.0.1.6", [] { return replied({}, 1); }},
        {"10.0.1.7", [] { return replied({}, 4); }},
        {"10.0.1.8", [] { return replied({}, 9); }},
        {"10.0.1.9",
         [] {
           Asked a = replied({});
           a.reply->truncated = true;
           return a;
         }},
        {"10.0.1.10", [] { return failed(Cause::network, "Connection refused"); }},
        {"10.0.1.11", [] { return failed(Cause::bad_reply, "short reply"); }},
        {"10.0.1.12", [] { return failed(Cause::bad_question, "bad label in x"); }},
        {"10.0.1.13",
         [] {
           // A validating resolver's SERVFAIL that says why (RFC 8914).
           Asked a = replied({}, 2);
           a.reply->edns.emplace();
           a.reply->edns->errors.push_back({6, "signature over DNSKEY"});
           return a;
         }},
    };
    const auto it = by_server.find(s.server);
    return it == by_server.end() ? failed(Cause::timeout, "no answer within 4s") : it->second();
  };
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = argc > 1 ? argv[1] : "";
  World w;
  if (kind == "codes") {
    for (const std::string_view code : dns_propagation::FAILURE_CODES) std::cout << code << '\n';
    return 0;
  }
  if (kind == "single") {
    split_world(w, 1);
    w.run({"--json", "propagation.test"});
  } else if (kind == "failure") {
    failing_world(w);
    std::vector<std::string> args = {"--json", "--no-public", "--no-local", "--no-tcp"};
    for (int i = 1; i <= 13; ++i) args.push_back("@10.0.1." + std::to_string(i));
    args.emplace_back("propagation.test");
    w.run(args);
  } else if (kind == "list") {
    split_world(w, 1000);
    w.in.str("propagation.test\nwww.propagation.test AAAA\nbad..line\nother.test MX\n");
    w.run({"--json", "--file", "-"});
  } else if (kind == "watch") {
    split_world(w, 1);
    w.run({"--json", "--watch=5", "propagation.test"});
  } else {
    std::cerr << "usage: json_documents single|failure|list|watch|codes\n";
    return 64;
  }
  std::cout << w.out.str();
  std::cerr << w.err.str();
  return 0;
}
