// dnsprop from its arguments to its exit status, with every contact with
// the world (streams, network, clock, signals, the per-user folder) passed
// in, so that whole runs can be tested without a network or a terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/dns_propagation/atlas/http.h"
#include "tools/dns_propagation/cli/colour.h"
#include "tools/dns_propagation/cli/descriptors.h"
#include "tools/dns_propagation/cli/list_input.h"
#include "tools/dns_propagation/cli/options.h"
#include "tools/dns_propagation/cli/progress.h"
#include "tools/dns_propagation/cli/query.h"
#include "tools/dns_propagation/cli/report_text.h"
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
// RIPE Atlas could not be used: a key that cannot be, the API's refusal, or
// a failure on the way (sysexits.h's EX_UNAVAILABLE).
inline constexpr int EXIT_ATLAS = 69;
inline constexpr int EXIT_INTERNAL = 70;
inline constexpr int EXIT_CANNOT_SAVE = 73;
inline constexpr int EXIT_INTERRUPTED = 130;
inline constexpr int EXIT_OUTPUT_CLOSED = 141;

// How far ahead a forecast may lie and still be read as a time of today or
// tomorrow; beyond it the moment shows its date.
inline constexpr std::chrono::hours FORECAST_DAY{24};

struct Environment {
  std::ostream& out;
  std::ostream& err;
  std::istream* in = nullptr;  // standard input, where --file - reads its list; none when null
  // Standard input as the list's reader takes it (list_input.h), in place
  // of `in` when set: the process's own, whose waits a stop cuts short.
  std::function<std::unique_ptr<ListInput>()> standard_input{};
  bool terminal = false;  // standard output is a terminal
  ColourEnvironment colour_environment{};
  // Standard output's width in columns, when it is a terminal that tells it.
  std::optional<std::size_t> columns{};
  // Makes standard output take SGR sequences (a Windows console); false
  // when it cannot. Nothing to do where unset.
  std::function<bool()> enable_ansi{};
  bool progress = false;  // show the progress line on standard error
  // Makes what puts every question of a run, the lookups' and the
  // authoritative view's: on the network, the client's Exchanges, one
  // thread for all of them (network_engine).
  std::function<std::unique_ptr<Engine>()> engine{};
  // Whether the authoritative servers may be asked at all; without them no
  // answer is marked current or stale unless --expect says which is.
  bool authority = true;
  // The machine's own root hints (Debian's dns-root-data), read when
  // neither --root nor --root-hints is given; empty: the built-in copy of
  // IANA's.
  std::filesystem::path machine_root_hints{};
  bool ipv6 = false;         // the machine can reach IPv6 servers
  Discover discover{};       // the machine's own IPv4 resolvers
  Discover discover_ipv6{};  // the machine's own IPv6 resolvers
  std::function<bool()> stop_requested{};
  // Sleeps for the given time (a tenth of a second at most).
  std::function<void(std::chrono::milliseconds)> pause{};
  std::function<std::chrono::system_clock::time_point()> now{};
  // A moment as the local time of day, "HH:MM:SS".
  std::function<std::string(std::chrono::system_clock::time_point)> local_time{};
  // A moment as the local date and time, "YYYY-MM-DD HH:MM:SS", for a
  // forecast further ahead than a day.
  std::function<std::string(std::chrono::system_clock::time_point)> local_date_time{};
  // The per-user resolvers file; it may throw when the folder cannot be
  // made, and a run goes on without the file then, as without this.
  std::function<std::filesystem::path()> resolvers_file{};
  // Asked after a write to `out` failed: true when its reader has gone (a
  // closed pipe), which ends the run quietly.
  std::function<bool()> output_closed{};
  // The limit on open files that bounds a run over a list; none when unset.
  Descriptors descriptors{};
  // RIPE Atlas: makes the HTTP client (null in a build without one), and
  // RIPE_ATLAS_KEY and SSL_CERT_FILE as the environment holds them (null
  // when unset).
  std::function<std::unique_ptr<atlas::HttpClient>()> http{};
  // What that client is, for --version ("WinHTTP (Schannel)"); empty or
  // unset in a build without one.
  std::function<std::string()> http_name{};
  const char* atlas_key = nullptr;
  const char* cert_file = nullptr;
  // The clock an Atlas wait runs on; the steady clock when unset.
  std::function<std::chrono::steady_clock::time_point()> steady_now{};
  // Set once the run has said that a zone was found through the resolvers:
  // it says so once.
  bool said_found_by_resolvers = false;
  // How the reports are written: decided by run_cli from the options and
  // the fields above.
  Style style{};
};

// Says FOUND_BY_RESOLVERS on standard error the first time a run's view
// found its zone through the resolvers.
void note_found_by(const Run& run, Environment& env);

// The --expect values as records of `type` would show them, each checked
// against its form (authority/meaning.h); throws UsageError naming the form
// expected for a value that is not one. Values of a type without a form
// stay as given.
std::vector<std::string> expected_values(const std::vector<std::string>& values,
                                         std::string_view type);

// The style --color and --wide ask for on this standard output: colour as
// colour_depth decides it (none when the terminal cannot take it), and a
// terminal's width unless --wide or --json.
Style output_style(const Options& options, Environment& env);

// Thrown when standard output's reader has gone.
struct OutputClosed : std::exception {
  const char* what() const noexcept override { return "standard output is closed"; }
};

// A file (the resolvers file, a report) could not be written; what() is the
// line to show, and the exit status EXIT_CANNOT_SAVE.
struct CannotSave : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Flushes `env.out`; throws OutputClosed, JobStopped when the write failed
// because a stop signal cut it short, or std::runtime_error for any other
// failure to write.
void flush_output(Environment& env);

// 2 when no resolver answered, 1 on disagreement or a DNSSEC failure; when
// they agree, 3 if their answer is known not to be the current one, else 0.
int exit_status(const Run& run);

// The local time by which the stale resolvers should refresh, for the
// prediction line: the time of day, with the date before it when that is
// more than FORECAST_DAY ahead of the run; empty when it cannot be told.
std::string refresh_time(const Run& run, const Environment& env);

// A moment as the local time of day, "HH:MM:SS", for the change lines of a
// watch and its report; in UTC (RFC 3339) where `env` gives no local clock.
std::string clock_at(const Environment& env, std::chrono::system_clock::time_point when);

// The local time of day now, as clock_at writes it.
std::string clock_now(const Environment& env);

// What dnsprop's options make of the current answer for questions of
// `type`: --expect, or the authoritative view asked as the resolvers are,
// from options.root_servers. Throws UsageError for an --expect value of
// another form than the type's.
Currency currency_of(const Options& options, const Environment& env, std::string_view type);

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
