// dnsprop from its arguments to its exit status, with every contact with
// the world (streams, network, clock, signals) passed in, so that whole runs
// can be tested without a network or a terminal.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <span>
#include <string>

#include "tools/dns_propagation/cli/run.h"
#include "tools/dns_propagation/roster.h"

namespace dns_propagation::cli {

// Exit statuses (sysexits.h for the usage and internal cases; 128 + SIGINT
// for an interrupted run, as shells report it).
inline constexpr int EXIT_AGREED = 0;
inline constexpr int EXIT_DISAGREED = 1;
inline constexpr int EXIT_NO_ANSWER = 2;
// The resolvers that answered agree, but not on the current answer.
inline constexpr int EXIT_STALE = 3;
inline constexpr int EXIT_USAGE = 64;
inline constexpr int EXIT_INTERNAL = 70;
inline constexpr int EXIT_INTERRUPTED = 130;

struct Environment {
  std::ostream& out;
  std::ostream& err;
  bool colour = false;    // paint standard output
  bool progress = false;  // show the progress line on standard error
  AskReply ask;
  Discover discover;
  std::function<bool()> stop_requested;
  // Sleeps for the given time (a tenth of a second at most).
  std::function<void(std::chrono::milliseconds)> pause;
  std::function<std::string()> clock;  // "HH:MM:SS"
  // Asks the authoritative servers and the resolvers that find them; the
  // authoritative view is skipped without it.
  QueryFn authority;
  bool ipv6 = false;  // the machine can reach IPv6 servers
  std::function<std::chrono::system_clock::time_point()> now;
  // A moment as the local time of day, "HH:MM:SS".
  std::function<std::string(std::chrono::system_clock::time_point)> local_time;
};

// 2 when no resolver answered, 1 on disagreement; when they agree, 3 if
// their answer is known not to be the current one, else 0.
int exit_status(const Run& run);

// The local time of day by which the stale resolvers should refresh, for
// the prediction line; empty when it cannot be told.
std::string refresh_time(const Run& run, const Environment& env);

// Runs dnsprop with the arguments after the program's name.
int run_cli(std::span<const std::string> args, Environment& env);

}  // namespace dns_propagation::cli
