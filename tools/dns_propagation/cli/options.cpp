#include "tools/dns_propagation/cli/options.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

#include "tools/dns_propagation/cli/printable.h"

namespace dns_propagation::cli {
namespace {

constexpr std::string_view USAGE =
    "usage: dnsprop [OPTIONS] DOMAIN [TYPE]\n"
    "       dnsprop [OPTIONS] -x ADDRESS\n"
    "       dnsprop [OPTIONS] --file FILE\n"
    "       dnsprop --help | --version\n";

constexpr std::string_view HELP =
    "usage: dnsprop [OPTIONS] DOMAIN [TYPE]\n"
    "       dnsprop [OPTIONS] -x ADDRESS\n"
    "       dnsprop [OPTIONS] --file FILE\n"
    "       dnsprop --help | --version\n"
    "\n"
    "Asks eight public DNS resolvers and up to three of this machine's own for\n"
    "one record of DOMAIN, all at once, and tells whether their answers agree.\n"
    "It also asks the authoritative servers of DOMAIN's zone, marks each answer\n"
    "current or stale, and tells when the stale resolvers' caches should expire.\n"
    "\n"
    "TYPE is one of A, AAAA, MX, TXT, NS, CNAME, SOA, CAA, PTR, SRV, DS, DNSKEY,\n"
    "CDS, CDNSKEY, HTTPS, SVCB, TLSA, NAPTR, SSHFP (any case), or TYPEnnn for any\n"
    "type by its number from 0 to 65535 (TYPE65 is HTTPS); A when left out.\n"
    "Records show in their types' text forms; data of a type without one shows\n"
    "as \\# LENGTH HEX (RFC 3597). Put -- before a DOMAIN that begins with -.\n"
    "\n"
    "Every question carries EDNS (RFC 6891): 1232 bytes, AD set, an NSID request.\n"
    "A failure shows the reply's extended errors (RFC 8914), and a validating\n"
    "resolver whose SERVFAIL says DNSSEC failed is counted as the answer\n"
    "\"(DNSSEC failure)\"; answers a resolver validated are marked \"validated\".\n"
    "\n"
    "options:\n"
    "  --json             write the run as one JSON document\n"
    "  --watch[=SECONDS]  look up again every SECONDS (default 30, at least 5)\n"
    "                     until every resolver that answers gives the current\n"
    "                     answer (or, when that cannot be told, until they agree);\n"
    "                     print each answer that changes\n"
    "  --expect VALUE     take VALUE as the current answer instead of asking the\n"
    "                     authoritative servers; once per record, written as the\n"
    "                     table shows it\n"
    "  --no-authoritative\n"
    "                     do not ask the authoritative servers\n"
    "  -t TYPE            the record type, in place of TYPE after DOMAIN\n"
    "  -x ADDRESS         look up the PTR record of an IPv4 or IPv6 address\n"
    "  -h, --help         show this text\n"
    "  --version          show the version\n"
    "\n"
    "resolver options:\n"
    "  @ADDRESS           also ask the resolver at ADDRESS (IPv4 or IPv6)\n"
    "  --resolver [NAME=]ADDRESS\n"
    "                     the same, shown as NAME; both can be given many times\n"
    "  --no-public        leave out the public resolvers\n"
    "  --no-local         leave out this machine's own resolvers\n"
    "  -6                 also ask over IPv6: the public resolvers' IPv6 addresses\n"
    "                     (Level3 and Comodo publish none) and this machine's own\n"
    "  -4                 ask IPv4 addresses only\n"
    "  --save-resolvers   make this command line's @ and --resolver resolvers the\n"
    "                     resolvers file's list (DOMAIN may then be left out)\n"
    "\n"
    "asking options:\n"
    "  --timeout SECONDS  each resolver's time limit (default 4, 0.1 to 60)\n"
    "  --sequential       ask one resolver after another, as the window does\n"
    "  --no-tcp           do not ask again over TCP when a reply is truncated\n"
    "\n"
    "measuring options:\n"
    "  --no-edns          send the plain query instead, as the window does\n"
    "  --dnssec           also set DO and show whether signatures came back\n"
    "  --nsid             show the NSID of the instance that answered (RFC 5001)\n"
    "  --identify         also ask each resolver who it is (CHAOS TXT id.server,\n"
    "                     then hostname.bind) and show it\n"
    "  --subnet PREFIX    send PREFIX as the client subnet (RFC 7871; IPv4 or\n"
    "                     IPv6, as 203.0.113.0/24) and show the scope each\n"
    "                     resolver gave; off by default, since it tells resolvers\n"
    "                     where you are\n"
    "\n"
    "list options:\n"
    "  --file FILE        check every domain of FILE (- for standard input) in place\n"
    "                     of DOMAIN: one a line, optionally followed by its TYPE\n"
    "                     (-t gives the type of lines without one); blank lines\n"
    "                     and # comments are skipped, a bad line is reported with\n"
    "                     its number and skipped. One line per domain, in the\n"
    "                     list's order, then a summary (on standard error with\n"
    "                     --json, which writes one JSON document a line)\n"
    "  --concurrency N    questions in flight at most, and domains under way at\n"
    "                     most (default 64, 1 to 1000)\n"
    "  --rate Q           questions a second to any one server (default 20, at\n"
    "                     most 10000; 0 for no limit)\n"
    "\n"
    "The resolvers file, asked on every run when present, is\n"
    "$APPDATA/Quorvel/dnsprop/resolvers.json, or ~/Quorvel/dnsprop/resolvers.json\n"
    "when APPDATA is not set:\n"
    "  {\"resolvers\": [{\"name\": \"Office\", \"ip\": \"10.0.0.53\"}]}\n"
    "\n"
    "exit status:\n"
    "  0   the resolvers that answered agree, at least one answered, and their\n"
    "      answer is the current one (or which answer is current is not known)\n"
    "  1   the resolvers disagree, or a validating resolver fails the name's\n"
    "      DNSSEC (a SERVFAIL with a DNSSEC extended error)\n"
    "  2   no resolver answered\n"
    "  3   the resolvers agree, but their answer is not the current one\n"
    "      (over a list, the worst of its domains: 2, then 1, then 3, then 0)\n"
    "  64  bad usage; over a list, also when no line of it is good\n"
    "  66  the list cannot be read\n"
    "  70  internal failure\n"
    "  73  the resolvers file could not be saved\n"
    "  130 interrupted\n"
    "  141 standard output was closed before the report was written\n"
    "\n"
    "Colour is used only on a terminal, and never when NO_COLOR is set.\n";

constexpr std::string_view WATCH = "--watch";
constexpr std::string_view EXPECT = "--expect";

int watch_seconds(std::string_view text) {
  const bool digits = !text.empty() && std::all_of(text.begin(), text.end(),
                                                   [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) throw UsageError("--watch needs a whole number of seconds, not " + shown(text));
  int value = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range || value > MAX_WATCH_SECONDS)
    throw UsageError("--watch takes at most " + std::to_string(MAX_WATCH_SECONDS) +
                     " seconds, not " + shown(text));
  if (value < MIN_WATCH_SECONDS)
    throw UsageError("--watch needs at least " + std::to_string(MIN_WATCH_SECONDS) +
                     " seconds, not " + shown(text));
  return value;
}

int concurrency(std::string_view text) {
  const std::optional<double> value = plain_number(text);
  if (!value || text.find('.') != std::string_view::npos)
    throw UsageError("--concurrency needs a whole number, not " + shown(text));
  if (*value < 1 || *value > MAX_CONCURRENCY)
    throw UsageError("--concurrency takes 1 to " + std::to_string(MAX_CONCURRENCY) + ", not " +
                     shown(text));
  return static_cast<int>(*value);
}

double rate(std::string_view text) {
  const std::optional<double> value = plain_number(text);
  if (!value) throw UsageError("--rate needs a number of questions a second, not " + shown(text));
  if (*value != 0 && (*value < MIN_RATE || *value > MAX_RATE))
    throw UsageError("--rate takes 0 (no limit) or 0.1 to 10000, not " + shown(text));
  return *value;
}

bool is_whole_number(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A number as the hint repeats it: a screenful of digits stays one line.
std::string cut_digits(std::string_view digits) {
  return digits.size() > 10 ? std::string(digits.substr(0, 10)) + "\u2026" : std::string(digits);
}

}  // namespace

Options parse_options(std::span<const std::string> args) {
  Options options;
  std::vector<std::string_view> positional;
  bool options_end = false;
  std::string_view list_option;  // the first of --concurrency and --rate given
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    const NextValue next = [&](std::string_view option) -> std::string_view {
      if (i + 1 >= args.size()) throw UsageError(std::string(option) + " needs a value");
      return args[++i];
    };
    if (options_end || a.empty() || (a.front() != '-' && a.front() != '@') || a == "-") {
      positional.push_back(a);
    } else if (a == "--") {
      options_end = true;
    } else if (a == "--help" || a == "-h") {
      options.action = Options::Action::help;
      return options;
    } else if (a == "--version") {
      options.action = Options::Action::version;
      return options;
    } else if (a == "--json") {
      options.json = true;
    } else if (a == WATCH) {
      // "--watch 60 example.com" would look up a domain named 60.
      if (i + 1 < args.size() && is_whole_number(args[i + 1]))
        throw UsageError("--watch takes its seconds after '=': --watch=" + cut_digits(args[i + 1]) +
                         " (put -- before a domain that is a number)");
      options.watch_seconds = DEFAULT_WATCH_SECONDS;
    } else if (a.starts_with(WATCH) && a[WATCH.size()] == '=') {
      options.watch_seconds = watch_seconds(a.substr(WATCH.size() + 1));
    } else if (a == EXPECT) {
      // The value may begin with '-' (a TXT record can): it is the next
      // argument, whatever it looks like.
      if (i + 1 == args.size()) throw UsageError("--expect needs a VALUE");
      options.expect.push_back(args[++i]);
    } else if (a.starts_with(EXPECT) && a[EXPECT.size()] == '=') {
      options.expect.emplace_back(a.substr(EXPECT.size() + 1));
    } else if (a == "--no-authoritative") {
      options.authoritative = false;
    } else if (a == "-t") {
      options.type = next(a);
    } else if (const auto file = long_value(a, "--file", next)) {
      if (file->empty()) throw UsageError("--file needs a FILE (- for standard input)");
      options.file = *file;
    } else if (const auto n = long_value(a, "--concurrency", next)) {
      options.concurrency = concurrency(*n);
      if (list_option.empty()) list_option = "--concurrency";
    } else if (const auto q = long_value(a, "--rate", next)) {
      options.rate = rate(*q);
      if (list_option.empty()) list_option = "--rate";
    } else if (!read_ask_option(a, next, options.ask) &&
               !read_measure_option(a, next, options.measure)) {
      throw UsageError("unknown option " + shown(a));
    }
  }
  if (positional.size() > 2) throw UsageError("unexpected argument " + shown(positional[2]));
  if (!options.type.empty() && positional.size() > 1)
    throw UsageError("the type is given twice: -t " + shown(options.type) + " and " +
                     shown(positional[1]));
  if (!options.file.empty()) {
    if (!positional.empty())
      throw UsageError("--file takes the place of DOMAIN: " + shown(positional[0]) +
                       " and the list cannot both be checked");
    if (!options.ask.reverse.empty()) throw UsageError("-x and --file cannot go together");
  } else if (!list_option.empty()) {
    throw UsageError(std::string(list_option) + " goes with --file");
  }
  check_ask_choice(options.ask, positional.size() + (options.type.empty() ? 0 : 1));
  check_measure_choice(options.measure);
  const bool domain_optional =
      !options.ask.reverse.empty() || options.ask.save_resolvers || !options.file.empty();
  if (positional.empty() && !domain_optional) throw UsageError("missing DOMAIN");
  if (!positional.empty()) options.domain = positional[0];
  if (positional.size() == 2) options.type = positional[1];
  return options;
}

std::string_view usage() {
  return USAGE;
}
std::string_view help() {
  return HELP;
}

}  // namespace dns_propagation::cli
