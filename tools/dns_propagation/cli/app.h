// dnsprop from its arguments to its exit status, with every contact with
// the world (streams, network, clock, signals, the per-user folder) passed
// in, so that whole runs can be tested without a network or a terminal.
#pragma once

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "tools/dns_propagation/cli/options.h"
#include "tools/dns_propagation/cli/progress.h"
#include "tools/dns_propagation/cli/query.h"
#include "tools/dns_propagation/cli/transport.h"
#include "tools/dns_propagation/job.h"
#include "tools/dns_propagation/roster.h"

namespace dns_propagation::cli {

// Exit statuses (sysexits.h for the usage, internal and file cases; 128 +
// the signal for an interrupted run and for a closed pipe, as shells report
// a death by SIGINT or SIGPIPE).
inline constexpr int EXIT_AGREED = 0;
inline constexpr int EXIT_DISAGREED = 1;
inline constexpr int EXIT_NO_ANSWER = 2;
// The resolvers that answered agree, but not on the current answer.
inline constexpr int EXIT_STALE = 3;
inline constexpr int EXIT_USAGE = 64;
// The list of --file cannot be read.
inline constexpr int EXIT_NO_INPUT = 66;
inline constexpr int EXIT_INTERNAL = 70;
inline constexpr int EXIT_CANNOT_SAVE = 73;
inline constexpr int EXIT_INTERRUPTED = 130;
inline constexpr int EXIT_OUTPUT_CLOSED = 141;

struct Environment {
  std::ostream& out;
  std::ostream& err;
  std::istream* in = nullptr;  // standard input, where --file - reads its list; none when null
  bool colour = false;         // paint standard output
  bool progress = false;       // show the progress line on standard error
  // Makes what puts every question of a run, the lookups' and the
  // authoritative view's: on the network, the client's Exchanges, one
  // thread for all of them (network_engine).
  std::function<std::unique_ptr<Engine>()> engine{};
  // Whether the authoritative servers may be asked at all; without them no
  // answer is marked current or stale unless --expect says which is.
  bool authority = true;
  bool ipv6 = false;         // the machine can reach IPv6 servers
  Discover discover{};       // the machine's own IPv4 resolvers
  Discover discover_ipv6{};  // the machine's own IPv6 resolvers
  std::function<bool()> stop_requested{};
  // Sleeps for the given time (a tenth of a second at most).
  std::function<void(std::chrono::milliseconds)> pause{};
  std::function<std::chrono::system_clock::time_point()> now{};
  // A moment as the local time of day, "HH:MM:SS".
  std::function<std::string(std::chrono::system_clock::time_point)> local_time{};
  // The per-user resolvers file; it may throw when the folder cannot be
  // made, and a run goes on without the file then, as without this.
  std::function<std::filesystem::path()> resolvers_file{};
  // Asked after a write to `out` failed: true when its reader has gone (a
  // closed pipe), which ends the run quietly.
  std::function<bool()> output_closed{};
};

// Thrown when standard output's reader has gone.
struct OutputClosed : std::exception {
  const char* what() const noexcept override { return "standard output is closed"; }
};

// Flushes `env.out`; throws OutputClosed, or std::runtime_error for any
// other failure to write.
void flush_output(Environment& env);

// 2 when no resolver answered, 1 on disagreement or a DNSSEC failure; when
// they agree, 3 if their answer is known not to be the current one, else 0.
int exit_status(const Run& run);

// The local time of day by which the stale resolvers should refresh, for
// the prediction line; empty when it cannot be told.
std::string refresh_time(const Run& run, const Environment& env);

// The local time of day now, "HH:MM:SS", for the change lines of a watch.
std::string clock_now(const Environment& env);

// What dnsprop's options make of the current answer: --expect, or the
// authoritative view asked as the resolvers are.
Currency currency_of(const Options& options, const Environment& env);

// dnsprop's plan for `query` as `options` say: `roster`, at the pace and
// with the question options of the command line, and the currency.
LookupPlan plan_for(const Query& query, const Options& options,
                    const std::vector<RosterEntry>& roster, const Environment& env);

// One lookup of `query` as `options` say, over the built-in roster,
// `saved` and the resolvers added on the command line, showing its
// progress on `progress`.
Run look_up(const Query& query, const Options& options, const std::vector<Resolver>& saved,
            Environment& env, Progress& progress);

// Runs dnsprop with the arguments after the program's name.
int run_cli(std::span<const std::string> args, Environment& env);

}  // namespace dns_propagation::cli
