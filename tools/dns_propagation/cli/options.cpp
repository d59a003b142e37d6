/*
 * Turns the argument list into one Options value in a single pass from left to right. Each
 * argument is either kept as a bare word or offered to a chain of readers, which return false for
 * what is not theirs and throw UsageError for a bad value. A reader that takes the following
 * argument moves the loop's index past it. After the loop the words are split into a type and
 * domains, and only then are the options checked against each other, because they may come in any
 * order.
 */
#include "tools/dns_propagation/cli/options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

#include "quorcore/dnsq.h"
#include "tools/dns_propagation/cli/printable.h"
#include "tools/dns_propagation/cli/report_files.h"
#include "tools/dns_propagation/cli/suggest.h"
#include "tools/dns_propagation/roster/ip_address.h"

namespace dns_propagation::cli {
namespace {

// The same seven lines open HELP, so a change to one form of the command belongs in both texts.
constexpr std::string_view USAGE =
    "usage: dnsprop [OPTIONS] DOMAIN [TYPE]\n"
    "       dnsprop [OPTIONS] TYPE DOMAIN\n"
    "       dnsprop [OPTIONS] DOMAIN DOMAIN... [TYPE]\n"
    "       dnsprop [OPTIONS] -x ADDRESS\n"
    "       dnsprop [OPTIONS] --file FILE\n"
    "       dnsprop --report-from FILE --report FILE [--report FILE]\n"
    "       dnsprop --help | --version\n";

// The limits and defaults below are plain text, not built from the constants that the readers
// check, such as MAX_CONCURRENCY and MIN_WATCH_SECONDS. A changed constant therefore needs a
// change here too.
constexpr std::string_view HELP =
    "usage: dnsprop [OPTIONS] DOMAIN [TYPE]\n"
    "       dnsprop [OPTIONS] TYPE DOMAIN\n"
    "       dnsprop [OPTIONS] DOMAIN DOMAIN... [TYPE]\n"
    "       dnsprop [OPTIONS] -x ADDRESS\n"
    "       dnsprop [OPTIONS] --file FILE\n"
    "       dnsprop --report-from FILE --report FILE [--report FILE]\n"
    "       dnsprop --help | --version\n"
    "\n"
    "Asks eight public DNS resolvers and up to three of this machine's own for\n"
    "one record of DOMAIN, all at once, and tells whether their answers agree.\n"
    "It also walks the delegation down from the root, RD clear, to the servers\n"
    "the parent zone delegates DOMAIN's zone to, asks them, marks each answer\n"
    "current or stale, and tells when the stale resolvers' caches should expire.\n"
    "Where the root cannot be reached, the zone is found through the resolvers.\n"
    "\n"
    "TYPE is one of A, AAAA, MX, TXT, NS, CNAME, SOA, CAA, PTR, SRV, DS, DNSKEY,\n"
    "CDS, CDNSKEY, HTTPS, SVCB, TLSA, NAPTR, SSHFP (any case), or TYPEnnn for any\n"
    "type by its number from 0 to 65535 (TYPE65 is HTTPS); A when left out.\n"
    "It goes after DOMAIN or before it; of two words that both name a type, the\n"
    "second is the type. Several domains are checked as a list, as --file does.\n"
    "A URL or an email address is refused, with its host named.\n"
    "Records show in their types' text forms; data of a type without one shows\n"
    "as \\# LENGTH HEX (RFC 3597). Put -- before a DOMAIN that begins with -.\n"
    "\n"
    "Every question carries EDNS (RFC 6891): 1232 bytes, AD set, an NSID request.\n"
    "A failure shows the reply's extended errors (RFC 8914), and a validating\n"
    "resolver whose SERVFAIL says DNSSEC failed is counted as the answer\n"
    "\"(DNSSEC failure)\"; answers a resolver validated are marked \"validated\".\n"
    "\n"
    "options:\n"
    "  --utf8             on Windows, write UTF-8 to a pipe instead of text in the\n"
    "                     console's code page (a console always gets Unicode)\n"
    "  --watch[=SECONDS]  look up again every SECONDS (default 30, at least 5)\n"
    "                     until every resolver that answers gives the current\n"
    "                     answer (or, when that cannot be told, until they agree);\n"
    "                     print each answer that changes\n"
    "  --expect VALUE     take VALUE as the current answer instead of asking the\n"
    "                     authoritative servers; once per record, compared by\n"
    "                     meaning (addresses in any form, names in any case, TXT\n"
    "                     with or without dig's quotes, MX and SRV by fields)\n"
    "  --no-authoritative\n"
    "                     do not ask the authoritative servers\n"
    "  --root ADDRESS     begin the walk down the delegation at the root server at\n"
    "                     ADDRESS (a private root; can be given many times)\n"
    "  --root-hints FILE  begin it at the root servers of FILE, in the format of\n"
    "                     IANA's named.root (default: /usr/share/dns/root.hints when\n"
    "                     present, else a built-in copy of IANA's)\n"
    "  -t TYPE, --type TYPE\n"
    "                     the record type, in place of TYPE after DOMAIN (also\n"
    "                     -tTYPE and --type=TYPE)\n"
    "  -x ADDRESS         look up the PTR record of an IPv4 or IPv6 address\n"
    "  -h, --help         show this text\n"
    "  --version          show the version\n"
    "\n"
    "output options:\n"
    "  --json, +json      write the run as one JSON document (schema_version 1);\n"
    "                     a resolver that failed has a code: nxdomain, timeout,\n"
    "                     refused, servfail, formerr, notimp, rcode, truncated,\n"
    "                     network, bad_reply, not_asked or dnssec_failure\n"
    "  --short, +short    one line per distinct answer, with how many resolvers\n"
    "                     give it and whether it is current, then the verdict;\n"
    "                     one line in all when they agree\n"
    "  --color[=WHEN]     colour the output: auto (the default: on a terminal,\n"
    "                     when NO_COLOR is unset or empty and TERM is not dumb),\n"
    "                     always or never; --color alone is always. 16 colours,\n"
    "                     or 24-bit when COLORTERM is truecolor or 24bit\n"
    "  --wide             keep long answers whole on a terminal, where they are\n"
    "                     otherwise cut to its width with an ellipsis\n"
    "\n"
    "resolver options:\n"
    "  @ADDRESS           also ask the resolver at ADDRESS (IPv4 or IPv6); with\n"
    "                     a port of its own, ADDRESS#PORT or [IPV6]:PORT\n"
    "  --resolver [NAME=]ADDRESS\n"
    "                     the same, shown as NAME; both can be given many times\n"
    "  --no-public        leave out the public resolvers\n"
    "  --no-local         leave out this machine's own resolvers\n"
    "  -4                 ask IPv4 resolvers only\n"
    "  -6                 ask IPv6 resolvers only: the public resolvers' IPv6\n"
    "                     addresses (Level3 and Comodo publish none) and this\n"
    "                     machine's own; -4 -6 asks both families. Without\n"
    "                     either, the built-in resolvers are IPv4 and those you\n"
    "                     name are asked whatever their family\n"
    "  --save-resolvers   make this command line's @ and --resolver resolvers the\n"
    "                     resolvers file's list (DOMAIN may then be left out)\n"
    "\n"
    "asking options:\n"
    "  -p PORT            ask on PORT every resolver without a port of its own\n"
    "                     (default 53)\n"
    "  --timeout SECONDS  each resolver's time limit (default 4, 0.1 to 60)\n"
    "  --sequential       ask one resolver after another, as the window does\n"
    "  --tcp, -T          ask over TCP only\n"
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
    "                     its number and skipped (a line over 4096 bytes too, at\n"
    "                     once). Each line is checked as soon as it is read; one\n"
    "                     line per domain, in the list's order, then a summary\n"
    "                     (on standard error with --json, which writes one JSON\n"
    "                     document a line)\n"
    "  --concurrency N    questions in flight at most, and domains under way at\n"
    "                     most (default 64, 1 to 1000; fewer, said once, when the\n"
    "                     limit on open files cannot be raised for them)\n"
    "  --rate Q           questions a second to any one server (default 20, at\n"
    "                     most 10000; 0 for no limit)\n"
    "\n"
    "RIPE Atlas options:\n"
    "  --atlas            also ask from RIPE Atlas probes around the world: a one-off\n"
    "                     DNS measurement of the same question, each probe asking its\n"
    "                     own resolvers; needs a key, and costs credits (shown first)\n"
    "  --atlas-only       the same, without this machine's resolvers\n"
    "  --atlas-measurement ID\n"
    "                     read the results of measurement ID instead of creating one\n"
    "                     (a public one needs no key); DOMAIN and TYPE default to its\n"
    "                     question\n"
    "  --probes N         the probes to ask (default 50, 1 to 1000)\n"
    "  --from WHERE       where they are: WW, West, North-Central, South-Central,\n"
    "                     North-East, South-East, a country code (DE) or a network\n"
    "                     (AS64500); repeatable, the probes shared out among them\n"
    "  --atlas-wait SECONDS\n"
    "                     wait at most SECONDS for the probes (default 300, at most\n"
    "                     3600), then judge what has come in\n"
    "  --atlas-key-file FILE\n"
    "                     the API key from FILE (readable by its owner alone) in\n"
    "                     place of RIPE_ATLAS_KEY\n"
    "  --atlas-api URL    the API's base (default https://atlas.ripe.net/api/v2);\n"
    "                     http:// only for a loopback address\n"
    "  --atlas-ca-file FILE\n"
    "                     verify the API's certificate against FILE (default: the\n"
    "                     system's store, or SSL_CERT_FILE)\n"
    "  --dry-run          print the measurement --atlas would create (JSON) and what\n"
    "                     it would cost, and create nothing\n"
    "report options:\n"
    "  --report FILE      with --watch: write the watch as a report to FILE after\n"
    "                     every round and at the end, a web page for a name ending\n"
    "                     in .html or .htm (a timeline of every resolver's answers,\n"
    "                     one section per domain of --file), the report's JSON for\n"
    "                     .json; may be given more than once\n"
    "  --report-from FILE\n"
    "                     draw the report in the JSON FILE again to each --report\n"
    "                     FILE, asking nothing, in place of DOMAIN\n"
    "\n"
    "The resolvers file, asked on every run when present, is\n"
    "$APPDATA/Quorvel/dnsprop/resolvers.json, or ~/Quorvel/dnsprop/resolvers.json\n"
    "when APPDATA is not set:\n"
    "  {\"resolvers\": [{\"name\": \"Office\", \"ip\": \"10.0.0.53\"}]}\n"
    "A file over 1 MiB or of more than 1000 resolvers is ignored, in one line on\n"
    "standard error, and the run goes on without it; one that other users can write\n"
    "is read with a warning. --save-resolvers writes it for you alone (0600).\n"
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
    "  66  the list (standard input included), the report of --report-from, or the\n"
    "      root hints of --root-hints, cannot be read\n"
    "  70  internal failure\n"
    "  69  RIPE Atlas could not be used: a key that cannot be, the API's\n"
    "      refusal, or a failure on the way\n"
    "  73  the resolvers file or a report could not be saved\n"
    "  130 interrupted (Ctrl-C, SIGTERM)\n"
    "  141 standard output was closed before the report was written\n";

// Every option as it is spelled, for "did you mean ...?".
constexpr std::array<std::string_view, 43> KNOWN = {"--json",           "+json",
                                                    "--short",          "+short",
                                                    "--color",          "--wide",
                                                    "--utf8",           "--watch",
                                                    "--expect",         "--no-authoritative",
                                                    "--root",           "--root-hints",
                                                    "--type",           "--help",
                                                    "--version",        "--resolver",
                                                    "--no-public",      "--no-local",
                                                    "--save-resolvers", "--timeout",
                                                    "--sequential",     "--tcp",
                                                    "--no-tcp",         "--no-edns",
                                                    "--dnssec",         "--nsid",
                                                    "--identify",       "--subnet",
                                                    "--file",           "--concurrency",
                                                    "--rate",           "--report",
                                                    "--report-from",    "--atlas",
                                                    "--atlas-only",     "--atlas-measurement",
                                                    "--probes",         "--from",
                                                    "--atlas-wait",     "--atlas-key-file",
                                                    "--atlas-api",      "--atlas-ca-file",
                                                    "--dry-run"};

// This name and the two after it are each compared twice by their readers: whole, for the option
// alone, and as a prefix followed by '='. The prefix test takes its offset from the constant's
// size.
constexpr std::string_view WATCH = "--watch";
constexpr std::string_view COLOR = "--color";
constexpr std::string_view EXPECT = "--expect";

// Gives the seconds of "--watch=SECONDS", or throws with the text as typed. The three checks run
// in order (digits, upper limit, lower limit), so each message can take the earlier ones as
// passed.
int watch_seconds(std::string_view text) {
  // from_chars would read a leading '-' and would stop quietly at the first character that is no
  // digit. Checking each character first turns away "-5" and "30s", and also the empty text of
  // "--watch=".
  const bool digits = !text.empty() && std::all_of(text.begin(), text.end(),
                                                   [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) throw UsageError("--watch needs a whole number of seconds, not " + shown(text));
  int value = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // On overflow from_chars leaves value at 0. Without the test of error, 99999999999 would go on
  // to the next check and be called too small instead of too large.
  if (error == std::errc::result_out_of_range || value > MAX_WATCH_SECONDS)
    throw UsageError("--watch takes at most " + std::to_string(MAX_WATCH_SECONDS) +
                     " seconds, not " + shown(text));
  if (value < MIN_WATCH_SECONDS)
    throw UsageError("--watch needs at least " + std::to_string(MIN_WATCH_SECONDS) +
                     " seconds, not " + shown(text));
  return value;
}

// Shares plain_number with --rate, then narrows what it accepts to whole numbers from 1 to
// MAX_CONCURRENCY.
int concurrency(std::string_view text) {
  const std::optional<double> value = plain_number(text);
  // plain_number lets one point through, so the text is searched again: "8.0" is refused even
  // though its value is whole.
  if (!value || text.find('.') != std::string_view::npos)
    throw UsageError("--concurrency needs a whole number, not " + shown(text));
  // The range is tested while the value is still a double, because converting a double that does
  // not fit an int is undefined. After this test the cast below loses nothing.
  if (*value < 1 || *value > MAX_CONCURRENCY)
    throw UsageError("--concurrency takes 1 to " + std::to_string(MAX_CONCURRENCY) + ", not " +
                     shown(text));
  return static_cast<int>(*value);
}

double rate(std::string_view text) {
  const std::optional<double> value = plain_number(text);
  if (!value) throw UsageError("--rate needs a number of questions a second, not " + shown(text));
  // Zero stands for no limit and so skips the minimum: 0 passes, while 0.05 is refused. The
  // message spells its bounds out, so it has to be kept in step with MIN_RATE and MAX_RATE.
  if (*value != 0 && (*value < MIN_RATE || *value > MAX_RATE))
    throw UsageError("--rate takes 0 (no limit) or 0.1 to 10000, not " + shown(text));
  return *value;
}

// Looks at the characters only and converts nothing, so a number too long for an int still counts.
// read_watch uses it to notice seconds written as a separate word.
bool is_whole_number(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A number as the hint repeats it: a screenful of digits stays one line.
std::string cut_digits(std::string_view digits) {
  // Ten digits stay whole; "123456789012" becomes "1234567890" and an ellipsis. The cut counts
  // bytes, which cannot split a character here because read_watch passes only text that
  // is_whole_number has accepted.
  return digits.size() > 10 ? std::string(digits.substr(0, 10)) + "\u2026" : std::string(digits);
}

// The match is exact, so "Always" is refused, and so is the empty word that "--color=" gives.
ColourChoice colour_choice(std::string_view when) {
  if (when == "auto") return ColourChoice::auto_;
  if (when == "always") return ColourChoice::always;
  if (when == "never") return ColourChoice::never;
  throw UsageError("--color takes auto, always or never, not " + shown(when));
}

// Holds the same three words as colour_choice. A word added there but not here would, when written
// after a bare --color, be taken for a domain without a message.
bool is_colour_word(std::string_view word) {
  return word == "auto" || word == "always" || word == "never";
}

// Whatever the DNS client can number counts as a type, so the guesses made in read_type and
// take_words follow the client's own list.
bool names_type(std::string_view word) {
  return quorcore::dnsq::type_number_of(word).has_value();
}

// A word that can only be meant as a type, though it names none the client
// has ("AXFR", "MXX"): a letter, then at most nine letters and digits.
bool looks_like_type(std::string_view word) {
  // The ranges are written out because std::isalnum depends on the locale and is undefined for a
  // negative char, which a byte of UTF-8 text can be.
  const auto alnum = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  };
  // "AXFR" passes, "example.com" fails on its point and "65" on its first digit. "localhost"
  // passes as well, which is why take_words relies on this test only when an earlier word has a
  // dot.
  return !word.empty() && word.size() <= 10 && !(word[0] >= '0' && word[0] <= '9') &&
         std::all_of(word.begin(), word.end(), alnum);
}

// Builds the error and leaves the throw to parse_options. The hint is added only when suggestion
// finds a near spelling in KNOWN, so an option missing from that array still parses but is not
// offered here.
UsageError unknown_option(std::string_view arg) {
  std::string message = "unknown option " + shown(arg);
  if (const std::optional<std::string> hint = suggestion(arg, KNOWN)) message += " (" + *hint + ")";
  return UsageError(message);
}

// The options of what is shown and how: --json, --short (and dig's +json,
// +short), --color, --wide.
bool read_output_option(std::string_view a, std::span<const std::string> args, std::size_t i,
                        Options& options) {
  // The index comes in by value: this reader may look at the next argument to word an error, but
  // it cannot take it. Giving an option twice does no harm, since the flags are simply set again.
  if (a == "--json" || a == "+json") {
    options.json = true;
  } else if (a == "--short" || a == "+short") {
    options.short_form = true;
  } else if (a == "--wide") {
    options.wide = true;
  } else if (a == "--utf8") {
    options.utf8 = true;
  } else if (a == COLOR) {
    // "--color always example.com" would look up a domain named always.
    if (i + 1 < args.size() && is_colour_word(args[i + 1]))
      throw UsageError("--color takes WHEN after '=': --color=" + args[i + 1]);
    // Alone it is always, as ls and grep take it.
    options.colour = ColourChoice::always;
  } else if (a.starts_with(COLOR) && a[COLOR.size()] == '=') {
    // The bare spelling was handled above, so the argument has at least one character after
    // "--color" and the index in the test is in range. When --color is repeated, the last one
    // decides.
    options.colour = colour_choice(a.substr(COLOR.size() + 1));
  } else {
    // Nothing has been changed on this path, so parse_options can offer the same argument to the
    // next reader.
    return false;
  }
  return true;
}

// --watch[=SECONDS].
bool read_watch(std::string_view a, std::span<const std::string> args, std::size_t i,
                Options& options) {
  // The bare form never takes the next argument as its value. It only looks ahead, and refuses a
  // number there unless the number is kept apart by "--", as in "--watch -- 60".
  if (a == WATCH) {
    // "--watch 60 example.com" would look up a domain named 60.
    if (i + 1 < args.size() && is_whole_number(args[i + 1]))
      throw UsageError("--watch takes its seconds after '=': --watch=" + cut_digits(args[i + 1]) +
                       " (put -- before a domain that is a number)");
    // check_whole tests watch_seconds as true or false to learn whether the run is a watch, so
    // both forms of the option have to set it.
    options.watch_seconds = DEFAULT_WATCH_SECONDS;
    return true;
  }
  // The exact match has returned by now, so there is a character after the name to test.
  // "--watchful" passes starts_with but fails on '=', and is left to the readers that follow.
  if (a.starts_with(WATCH) && a[WATCH.size()] == '=') {
    options.watch_seconds = watch_seconds(a.substr(WATCH.size() + 1));
    return true;
  }
  return false;
}

// --expect VALUE: the value may begin with '-' (a TXT record can), so it is
// the next argument whatever it looks like.
bool read_expect(std::string_view a, std::span<const std::string> args, std::size_t& i,
                 Options& options) {
  // Takes the index by reference, unlike the two readers before it in the chain, because this one
  // can use up a second argument.
  if (a == EXPECT) {
    // The loop in parse_options keeps i below args.size(), so equality is enough to tell that
    // --expect came last.
    if (i + 1 == args.size()) throw UsageError("--expect needs a VALUE");
    // Moving the index first keeps the loop from reading the value again as an argument of its
    // own. In "--expect --json" the text "--json" is the expected value, and JSON output is not
    // switched on.
    options.expect.push_back(args[++i]);
    return true;
  }
  if (a.starts_with(EXPECT) && a[EXPECT.size()] == '=') {
    // Values add up in the order given, whichever form each one has. "--expect=" adds an empty
    // value rather than being refused.
    options.expect.emplace_back(a.substr(EXPECT.size() + 1));
    return true;
  }
  return false;
}

// -t TYPE, -tTYPE (dig's form, when what follows names a type), --type TYPE.
bool read_type(std::string_view a, const NextValue& next, Options& options) {
  std::optional<std::string_view> type;
  // The joined form is claimed only when its tail names a type. "-tMX" is read here, while "-tfoo"
  // goes on to long_value, which finds no "--type" in it and so leaves it unclaimed.
  if (a == "-t" || (a.starts_with("-t") && names_type(a.substr(2))))
    type = short_value(a, "-t", next);
  else
    type = long_value(a, "--type", next);
  if (!type) return false;
  // The text is stored without checking that it names a type, and a later -t replaces an earlier
  // one. take_words and parse_options read an empty type as one that was not given.
  options.type = *type;
  return true;
}

// --file, --concurrency and --rate; `list_option` keeps the first of the
// last two given.
bool read_list_option(std::string_view a, const NextValue& next, Options& options,
                      std::string_view& list_option) {
  // The three options are tried in turn, and long_value calls next only for the one whose name
  // matches exactly, so a failed try leaves the index where it was.
  if (const auto file = long_value(a, "--file", next)) {
    // check_whole reads an empty options.file as no list at all, so an empty name has to be
    // stopped here or the option would be lost without a word.
    if (file->empty()) throw UsageError("--file needs a FILE (- for standard input)");
    options.file = *file;
  } else if (const auto n = long_value(a, "--concurrency", next)) {
    options.concurrency = concurrency(*n);
    // Only the first option given is remembered, for check_whole to name if --file is absent:
    // "--rate 5 --concurrency 8" leaves "--rate" here. The check waits until the end because
    // --file may come later in the command.
    if (list_option.empty()) list_option = "--concurrency";
  } else if (const auto q = long_value(a, "--rate", next)) {
    options.rate = rate(*q);
    if (list_option.empty()) list_option = "--rate";
  } else {
    return false;
  }
  return true;
}

// The words that are not options: the type among them (the last word when
// it names one, else the first; else the last when it looks like a type
// after domains with dots, so that a misspelt type is named as one), and
// the domains.
// --root and --root-hints: where the walk down the delegation begins.
bool read_view_option(std::string_view a, const NextValue& next, Options& options) {
  // Trying --root first does not hide --root-hints, since long_value wants either the whole name
  // or an '=' straight after it.
  if (const auto root = long_value(a, "--root", next)) {
    // The address is parsed only to test it; what is stored below is the text as typed. Repeated
    // roots add up, while a repeated --root-hints replaces the one before.
    if (!parse_ip(*root))
      throw UsageError("--root needs an IPv4 or IPv6 address, not " + shown(*root));
    options.roots.emplace_back(*root);
    return true;
  }
  if (const auto hints = long_value(a, "--root-hints", next)) {
    // An empty name would look like no --root-hints at all when check_whole tests for a clash with
    // --root.
    if (hints->empty()) throw UsageError("--root-hints needs a FILE");
    options.root_hints = *hints;
    return true;
  }
  return false;
}

// --report and --report-from.
bool read_report_option(std::string_view a, const NextValue& next, Options& options) {
  if (const auto report = long_value(a, "--report", next)) {
    // The ending of the name decides the format, so a name with no known ending stops the parse
    // here, before the run has asked anything. An empty name is covered by the same test if
    // report_format finds no format in it.
    if (!report_format(*report))
      throw UsageError("--report needs a FILE ending in .html, .htm or .json, not " +
                       shown(*report));
    // Reports add up, one for each --report given, whereas --report-from below holds a single file
    // and the last one given stands.
    options.report.emplace_back(*report);
    return true;
  }
  if (const auto from = long_value(a, "--report-from", next)) {
    // Elsewhere an empty report_from means that the option was not given, so an empty name cannot
    // be let through.
    if (from->empty()) throw UsageError("--report-from needs a FILE");
    options.report_from = *from;
    return true;
  }
  return false;
}

// Splits the bare words into at most one type and the domains. It takes its own copy of the list
// because it removes the type from it, and it leaves options.type alone when no word is chosen.
void take_words(std::vector<std::string_view> words, Options& options) {
  std::optional<std::size_t> type_at;
  // A single word is the domain whatever it says, so "dnsprop mx" looks up a name called mx.
  if (words.size() >= 2) {
    // The last word is left out of the search, since it is the one being judged: the dot has to be
    // in a word before it.
    const bool dotted = std::any_of(words.begin(), words.end() - 1, [](std::string_view w) {
      return w.find('.') != std::string_view::npos;
    });
    // The last word is tried before the first. "example.com MX" and "MX example.com" both give MX,
    // and "mx a" gives type a for the domain mx. "example.com MXX" takes MXX as the type so that
    // the error can be about a type, while "localhost router" has no dot and stays two domains.
    if (names_type(words.back()) || (dotted && looks_like_type(words.back())))
      type_at = words.size() - 1;
    else if (names_type(words.front()))
      type_at = 0;
  }
  if (type_at) {
    // A type from -t and one among the words are refused together even when they are equal, as in
    // "-t MX example.com MX".
    if (!options.type.empty())
      throw UsageError("the type is given twice: -t " + shown(options.type) + " and " +
                       shown(words[*type_at]));
    // The word is stored before the erase, because afterwards type_at would point at the next word
    // or past the end.
    options.type = words[*type_at];
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(*type_at));
  }
  // Among several domains one type serves them all; a type name among
  // them is a dig habit (a type after each name) that would ask for a
  // domain named "mx".
  if (words.size() >= 2)
    for (const std::string_view w : words)
      if (names_type(w))
        throw UsageError(shown(w) +
                         " among the domains names a record type: give one TYPE, "
                         "first or last, for all of them (or -t TYPE)");
  // The domains keep the order in which they were typed. The list may be empty here; check_whole
  // decides whether the other options make up for that.
  options.domains.assign(words.begin(), words.end());
}

// Checks the rules that span several options, so it needs the finished domains list and runs after
// take_words. The first broken rule throws, and later ones are not reached. An empty list_option
// means that neither --concurrency nor --rate was given.
void check_whole(const Options& options, std::size_t words, std::string_view list_option) {
  // With --file the list is the only source of names, so both a domain and -x are refused. Without
  // it, the other branch refuses the options that have meaning only for a list.
  if (!options.file.empty()) {
    if (!options.domains.empty())
      throw UsageError("--file takes the place of DOMAIN: " + shown(options.domains.front()) +
                       " and the list cannot both be checked");
    if (!options.ask.reverse.empty()) throw UsageError("-x and --file cannot go together");
  } else if (!list_option.empty()) {
    throw UsageError(std::string(list_option) + " goes with --file");
  }
  if (options.short_form && options.json)
    throw UsageError("--short and --json cannot go together: pick one");
  if (!options.roots.empty() && !options.root_hints.empty())
    throw UsageError("--root and --root-hints cannot go together: each says where the walk begins");
  // A report drawn from a file asks nothing, so whatever would start a lookup is refused, and at
  // least one --report must say where to draw it. The branch after this one covers a --report
  // without --report-from, which needs --watch to supply its rounds.
  if (!options.report_from.empty()) {
    if (!options.domains.empty())
      throw UsageError("--report-from takes the place of DOMAIN: " +
                       shown(options.domains.front()) + " cannot be looked up as well");
    if (!options.ask.reverse.empty() || !options.file.empty() || options.watch_seconds)
      throw UsageError(
          "--report-from draws a report without asking anything, so it goes with "
          "none of -x, --file and --watch");
    if (options.report.empty())
      throw UsageError("--report-from needs a --report FILE to draw the report to");
  } else if (!options.report.empty() && !options.watch_seconds) {
    throw UsageError("--report goes with --watch (or with --report-from)");
  }
  // The word count is passed on because options.domains no longer shows how many words were typed
  // once a type has been taken out of them.
  check_ask_choice(options.ask, words);
  check_measure_choice(options.measure);
  check_atlas_choice(options.atlas);
  // A list combined with a domain has already been refused above, so exactly one of the two causes
  // holds here, and the message can choose its opening by looking at options.file alone.
  if (options.atlas.any() && (!options.file.empty() || options.domains.size() > 1))
    throw UsageError(std::string(options.file.empty() ? "several domains" : "--file") +
                     " cannot go with RIPE Atlas: one measurement for each name would spend "
                     "credits fast (run dnsprop --atlas once for each name that needs it)");
  if (options.atlas.any() && options.watch_seconds)
    throw UsageError(
        "--watch cannot go with RIPE Atlas: each lookup would be a measurement of its own "
        "(--atlas-measurement ID reads one again without spending credits)");
  // Each of these supplies the question in another way or leaves nothing to ask: an address for
  // -x, a list, an existing measurement, a saved report, or a command that may do no more than
  // save its resolvers.
  const bool domain_optional = !options.ask.reverse.empty() || options.ask.save_resolvers ||
                               !options.file.empty() || options.atlas.measurement ||
                               !options.report_from.empty();
  // This comes last so that a clash between options is reported ahead of a domain that is merely
  // absent.
  if (options.domains.empty() && !domain_optional) throw UsageError("missing DOMAIN");
}

}  // namespace

// Throws UsageError at the first argument that cannot be used. The options it returns have passed
// check_whole, except when --help or --version ends the parse early.
Options parse_options(std::span<const std::string> args) {
  Options options;
  // These are views into args, not copies, so they hold only as long as the caller's strings do.
  std::vector<std::string_view> words;
  bool options_end = false;
  std::string_view list_option;  // the first of --concurrency and --rate given
  // The index is moved inside the body as well, by next and by read_expect, so one turn of the
  // loop may use up two arguments.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    // Captures the index by reference, so calling it uses up an argument; a reader must call it
    // only once it has recognised its option. The value is taken whatever it looks like, which
    // lets "--file -" work but also makes "--file --json" name a file "--json".
    const NextValue next = [&](std::string_view option) -> std::string_view {
      if (i + 1 >= args.size()) throw UsageError(std::string(option) + " needs a value");
      return args[++i];
    };
    // An empty argument is tested before front(), which needs at least one character. A lone "-"
    // is a word, while '@' and '+' lead to the readers just as '-' does. After "--" everything is
    // a word, so "-- -odd.example" gives the domain "-odd.example", and a second "--" is a word
    // too.
    if (options_end || a.empty() || a == "-" ||
        (a.front() != '-' && a.front() != '@' && a.front() != '+')) {
      words.push_back(a);
    } else if (a == "--") {
      options_end = true;
    } else if (a == "--help" || a == "-h") {
      // Returns at once, skipping the checks of the whole. "--help --bogus" therefore asks for the
      // help, while "--bogus --help" has already thrown.
      options.action = Options::Action::help;
      return options;
    } else if (a == "--version") {
      options.action = Options::Action::version;
      return options;
    } else if (a == "--no-authoritative") {
      options.authoritative = false;
    } else if (!read_output_option(a, args, i, options) && !read_watch(a, args, i, options) &&
               !read_expect(a, args, i, options) && !read_type(a, next, options) &&
               !read_list_option(a, next, options, list_option) &&
               !read_view_option(a, next, options) && !read_report_option(a, next, options) &&
               !read_ask_option(a, next, options.ask) &&
               !read_measure_option(a, next, options.measure) &&
               !read_atlas_option(a, next, options.atlas)) {
      // Reached only when each reader above has returned false. The && chain stops at the first
      // one that claims the argument, so the later readers neither see it nor take a value for it.
      throw unknown_option(a);
    }
  }
  // Counts a type given by -t as one word, so "-t MX example.com" and "example.com MX" both make
  // 2. It has to come before take_words, which empties the list and may set options.type itself.
  const std::size_t word_count = words.size() + (options.type.empty() ? 0 : 1);
  // The words are moved away here and are not used again; from now on the domains and the type are
  // read from options.
  take_words(std::move(words), options);
  check_whole(options, word_count, list_option);
  return options;
}

// Both texts are constants that last as long as the program, so the views returned here and by
// help stay valid for any caller.
std::string_view usage() {
  return USAGE;
}
std::string_view help() {
  return HELP;
}

}  // namespace dns_propagation::cli
