// dnsprop's whole runs without a network: a scripted set of resolvers, the
// environment around run_cli, and a tree of authoritative zones under a root
// of their own (tests/support/dns_tree.h) for the authoritative view.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorcore/dnsq.h"
#include "tests/dns_propagation/cli/fixtures.h"
#include "tests/support/dns_tree.h"
#include "tools/dns_propagation/cli/app.h"

namespace dnsprop_test {

using namespace dns_propagation::cli;
using dns_propagation::QueryFn;
using quorcore::dnsq::DnsError;
using quorcore::dnsq::QueryOptions;
using quorcore::dnsq::ResourceRecord;
using quorcore::dnsq::Transport;

inline ResourceRecord a_record(std::string text, std::uint32_t ttl) {
  return {"propagation.test", 1, ttl, std::move(text)};
}

// A scripted set of resolvers: each address answers with `records` (and
// `authority`, under `rcode`), fails with `error`, or answers the default. Questions may come from
// several threads at once; the script is changed only between lookups (on_lookup runs at discovery,
// before any question of that lookup).
struct FakeResolvers {
  struct Reply {
    std::vector<ResourceRecord> records;
    std::string error;
    Transport transport = Transport::udp;
    int rcode = 0;
    std::vector<ResourceRecord> authority{};
  };
  std::map<std::string, Reply> script;
  Reply otherwise{{a_record("192.0.2.1", 300)}, ""};
  std::vector<std::string> local, local6;
  int lookups = 0;  // counted at discovery, once per lookup
  std::function<void()> on_lookup;
  std::function<void(std::string_view server)> on_question;  // on the asking thread

  std::mutex mutex;
  std::vector<std::string> asked;  // servers, in the order the questions came
  std::vector<std::string> names;  // the names asked
  std::vector<QueryOptions> options;

  QueryFn ask() {
    return [this](std::string_view server, std::string_view name, std::string_view,
                  const QueryOptions& o) {
      {
        const std::lock_guard<std::mutex> lock(mutex);
        asked.emplace_back(server);
        names.emplace_back(name);
        options.push_back(o);
      }
      if (on_question) on_question(server);
      const auto it = script.find(std::string(server));
      const Reply& scripted = it == script.end() ? otherwise : it->second;
      if (!scripted.error.empty()) throw DnsError(scripted.error);
      quorcore::dnsq::Reply reply;
      reply.answers = scripted.records;
      reply.authority = scripted.authority;
      reply.rcode = scripted.rcode;
      reply.transport = scripted.transport;
      reply.elapsed = std::chrono::microseconds(1500);
      return reply;
    };
  }
  std::vector<std::string> discovered() {
    ++lookups;
    if (on_lookup) on_lookup();
    return local;
  }
};

struct Cli {
  std::ostringstream out, err;
  FakeResolvers world;
  std::atomic<bool> stop = false;
  std::chrono::milliseconds paused{0};
  std::function<void()> on_pause;
  bool closed = false;
  std::filesystem::path file;  // the resolvers file; empty: none
  // What answers the resolvers' questions, and the authoritative view's;
  // the view is left out while `authority` is unset.
  QueryFn ask = world.ask();
  QueryFn authority;
  Environment env{
      .out = out,
      .err = err,
      .engine = [this] { return dns_propagation::threaded_engine(ask, authority); },
      .discover = [this] { return world.discovered(); },
      .discover_ipv6 = [this] { return world.local6; },
      .stop_requested = [this] { return stop.load(); },
      .pause =
          [this](std::chrono::milliseconds ms) {
            paused += ms;
            if (on_pause) on_pause();
          },
      .now = [] { return std::chrono::system_clock::time_point(std::chrono::hours(12)); },
      .local_time = dnsprop_test::utc_time_of_day,
      .resolvers_file =
          [this] {
            if (file.empty()) throw std::runtime_error("no folder");
            return file;
          },
      .output_closed = [this] { return closed; },
  };

  int run(std::vector<std::string> args) {
    env.authority = static_cast<bool>(authority);
    return run_cli(args, env);
  }
  std::vector<std::string> out_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  nlohmann::json json() const { return nlohmann::json::parse(out.str()); }
};

inline constexpr const char* OLD_HALF[] = {"1.1.1.1", "8.8.8.8", "9.9.9.9", "208.67.222.222",
                                           "94.140.14.14"};

inline void split(FakeResolvers& world) {
  for (const char* ip : OLD_HALF) world.script[ip] = {{a_record("192.0.2.9", 60)}, ""};
}

// The zone's authoritative servers under a root of their own on the first
// of IANA's root addresses (the built-in hints, since the environment names
// no hints file): the root, test. and propagation.test, each on one server.
// The resolvers only refuse the view's questions, which come RD clear.
struct FakeAuthority {
  test_support::DnsTree tree;
  std::atomic<int> questions{0};

  explicit FakeAuthority(const std::string& answer) {
    using test_support::record;
    tree.zone("", {{"a.root-servers.net", "198.41.0.4"}}, {});
    tree.zone("test", {{"ns1.nic.test", "192.0.2.1"}}, {});
    tree.zone("propagation.test", {{"ns1.propagation.test", "192.0.2.53"}},
              {record("propagation.test", 1, answer, 300)}, 7);
    tree.resolvers.assign(std::begin(OLD_HALF), std::end(OLD_HALF));
  }

  dns_propagation::QueryFn query() {
    return [this, ask = tree.query()](std::string_view server, std::string_view name,
                                      std::string_view type, const QueryOptions& o) {
      ++questions;
      return ask(server, name, type, o);
    };
  }
};

}  // namespace dnsprop_test
