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
inline constexpr int EXIT_USAGE = 64;
inline constexpr int EXIT_INTERNAL = 70;
inline constexpr int EXIT_INTERRUPTED = 130;

struct Environment {
  std::ostream& out;
  std::ostream& err;
  bool colour = false;    // paint standard output
  bool progress = false;  // show the progress line on standard error
  AskRecords ask;
  Discover discover;
  std::function<bool()> stop_requested;
  // Sleeps for the given time (a tenth of a second at most).
  std::function<void(std::chrono::milliseconds)> pause;
  std::function<std::string()> clock;  // "HH:MM:SS"
};

// 0 when the resolvers that answered agree and one did, 1 on disagreement,
// 2 when none answered.
int exit_status(const Verdict& verdict);

// Runs dnsprop with the arguments after the program's name.
int run_cli(std::span<const std::string> args, Environment& env);

}  // namespace dns_propagation::cli
