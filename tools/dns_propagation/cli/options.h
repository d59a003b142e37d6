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

#include "tools/dns_propagation/authority/root_hints.h"
#include "tools/dns_propagation/cli/atlas_options.h"
#include "tools/dns_propagation/cli/colour.h"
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
  // As typed, in order: one domain for a single run, more for a run over
  // them as over a list.
  std::vector<std::string> domains;
  std::string type;  // as typed; empty when not given
  bool json = false;
  // --utf8: on Windows, UTF-8 to a pipe whatever the console's code page.
  bool utf8 = false;
  bool short_form = false;  // --short: one line per distinct answer
  ColourChoice colour = ColourChoice::auto_;
  bool wide = false;                 // --wide: long answers whole, also on a terminal
  std::optional<int> watch_seconds;  // set by --watch
  std::vector<std::string> expect;   // --expect values, in the order given
  bool authoritative = true;         // false with --no-authoritative
  std::vector<std::string> roots;    // --root ADDRESS, checked, in the order given
  std::string root_hints;            // --root-hints FILE; empty without it
  // The root servers the walk begins with, as run_cli reads them from the
  // three above and the machine's hints (root_options.h); not read from the
  // command line itself.
  std::vector<RootServer> root_servers;
  AskChoice ask;          // whom to ask, and how
  MeasureChoice measure;  // what each question measures beside its answer
  // --file: the list to check in place of DOMAIN ("-" for standard input);
  // empty without it.
  std::string file;
  int concurrency = DEFAULT_CONCURRENCY;  // --concurrency
  double rate = DEFAULT_RATE;             // --rate; 0: no limit
  AtlasChoice atlas;                      // from many places, through RIPE Atlas
  // --report: the files a watch writes its report to, each a web page
  // (.html, .htm) or the report's JSON (.json), in the order given.
  std::vector<std::string> report;
  // --report-from: a report's JSON to draw again in place of DOMAIN; empty
  // without it.
  std::string report_from;

  friend bool operator==(const Options&, const Options&) = default;
};

// Reads the arguments after the program's name, left to right. --help and
// --version end the reading where they stand. The words that are not
// options are the domains and the type: the last word when it names a
// record type, else the first when it does (so "MX example.com" reads as
// "example.com MX", and of two type names the second is the type), and
// every other word a domain. DOMAIN may be left out with -x, with
// --save-resolvers, with --file (which DOMAIN and -x may not go with), with
// --atlas-measurement (which asks what the measurement asked) and with
// --report-from (which asks nothing, so goes with none of them nor with
// --watch, and needs a --report). --report goes with --watch or
// --report-from. Throws UsageError, with "did you mean ...?" for an unknown
// option close to a known one.
Options parse_options(std::span<const std::string> args);

// The two usage lines, ending with a line break.
std::string_view usage();
// The whole --help text, ending with a line break.
std::string_view help();

}  // namespace dns_propagation::cli
