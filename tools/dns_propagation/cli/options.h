// The command line of dnsprop, read into a plain value. Reading checks only
// the shape of the arguments; what the domain and type mean is checked by
// make_query (query.h).
#pragma once

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/dns_propagation/cli/measure_options.h"
#include "tools/dns_propagation/cli/roster_options.h"

namespace dns_propagation::cli {

// Bad usage: what() is the one line shown before the usage text; exit 64.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr int DEFAULT_WATCH_SECONDS = 30;
inline constexpr int MIN_WATCH_SECONDS = 5;
// A day: longer pauses belong to a scheduler, not to a waiting process.
inline constexpr int MAX_WATCH_SECONDS = 86400;

// A run over a list (--file): questions in flight at most, and questions a
// second to any one server.
inline constexpr int DEFAULT_CONCURRENCY = 64;
inline constexpr int MAX_CONCURRENCY = 1000;
inline constexpr double DEFAULT_RATE = 20.0;
inline constexpr double MIN_RATE = 0.1;  // 0 stands for no limit
inline constexpr double MAX_RATE = 10000.0;

struct Options {
  enum class Action { run, help, version };
  Action action = Action::run;
  std::string domain;  // as typed
  std::string type;    // as typed; empty when not given
  bool json = false;
  std::optional<int> watch_seconds;  // set by --watch
  std::vector<std::string> expect;   // --expect values, in the order given
  bool authoritative = true;         // false with --no-authoritative
  AskChoice ask;                     // whom to ask, and how
  MeasureChoice measure;             // what each question measures beside its answer
  // --file: the list to check in place of DOMAIN ("-" for standard input);
  // empty without it.
  std::string file;
  int concurrency = DEFAULT_CONCURRENCY;  // --concurrency
  double rate = DEFAULT_RATE;             // --rate; 0: no limit
};

// Reads the arguments after the program's name, left to right. --help and
// --version end the reading where they stand. DOMAIN may be left out with
// -x, with --save-resolvers and with --file (which DOMAIN and -x may not
// go with). Throws UsageError.
Options parse_options(std::span<const std::string> args);

// The two usage lines, ending with a line break.
std::string_view usage();
// The whole --help text, ending with a line break.
std::string_view help();

}  // namespace dns_propagation::cli
