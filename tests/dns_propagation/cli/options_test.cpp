/*
 * Pins how command-line words become an Options value and how make_query turns a domain and a type
 * into a question, down to the exact wording of refusals. The two are separate steps:
 * parse_options checks the shape, ranges and combinations of the arguments and keeps the type as
 * typed, and make_query normalises the domain and looks the type up, so a misspelt type can pass
 * the first and fail the second. Both report bad input by throwing UsageError. Most cases sit in
 * tables whose rows run under a SCOPED_TRACE naming the row. Two tests also read the help text,
 * which ties it to the typo suggestions and the type list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "quorcore/dnsq.h"
#include "tools/dns_propagation/cli/options.h"
#include "tools/dns_propagation/cli/query.h"
#include "tools/dns_propagation/roster.h"

namespace {

using dns_propagation::cli::make_query;
using dns_propagation::cli::Options;
using dns_propagation::cli::parse_options;
using dns_propagation::cli::UsageError;

// The domain of a single run; empty without one.
std::string domain_of(const Options& o) {
  return o.domains.empty() ? std::string() : o.domains.front();
}

// One accepted command line and what it must be read as. The type is expected as typed, in its
// original case and empty when none was given, because parse_options does not normalise it. An
// empty watch means that the run does not repeat.
struct Good {
  const char* name;
  std::vector<std::string> args;
  Options::Action action;
  std::string domain, type;
  bool json;
  std::optional<int> watch;
};

TEST(ParseOptions, TakesExpectedValuesAndTheAuthoritativeSwitch) {
  // Both spellings of --expect add to one list in the order given, on either side of the domain.
  // The last value begins with a dash and is still taken as a value, because the option claims the
  // next word whatever it looks like.
  const Options o = parse_options(std::vector<std::string>{
      "--expect", "192.0.2.9", "x.test", "--expect=192.0.2.10", "--expect", "-v=spf1 -all"});
  EXPECT_EQ(o.expect, (std::vector<std::string>{"192.0.2.9", "192.0.2.10", "-v=spf1 -all"}));
  EXPECT_EQ(domain_of(o), "x.test");
  EXPECT_TRUE(o.authoritative);
  EXPECT_FALSE(parse_options(std::vector<std::string>{"--no-authoritative", "x"}).authoritative);
  // An empty value after '=' is a value in its own right, so the list holds one empty string. That
  // is not the same as leaving the value out, which is refused below.
  EXPECT_EQ(parse_options(std::vector<std::string>{"--expect=", "x"}).expect,
            std::vector<std::string>{""});
  // The first row ends before the value. The second shows that a longer word starting with a known
  // option is not read as that option.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"x.test", "--expect"},
                                              std::vector<std::string>{"--expects", "x"}}) {
    EXPECT_THROW(parse_options(bad), UsageError);
  }
  try {
    // Needs no ADD_FAILURE after the call, since the loop above has already shown that the same
    // arguments throw. Here only the wording is checked.
    parse_options(std::vector<std::string>{"x.test", "--expect"});
  } catch (const UsageError& e) {
    EXPECT_STREQ(e.what(), "--expect needs a VALUE");
  }
}

TEST(ParseOptions, ReadsTheReportFilesOfAWatchAndOfARedraw) {
  // Each --report adds a file, in order. The ending is matched in any case, so "Report.HTML" is
  // accepted, but the name is stored as it was typed.
  const Options watch = parse_options(std::vector<std::string>{
      "--watch=10", "--report", "Report.HTML", "x", "--report=r.json", "--report", "r.htm"});
  EXPECT_EQ(watch.report, (std::vector<std::string>{"Report.HTML", "r.json", "r.htm"}));
  EXPECT_EQ(watch.report_from, "");
  // A bare --watch takes nothing from the word after it, so --report is still read as an option
  // here. The list stands in for the domain.
  const Options list =
      parse_options(std::vector<std::string>{"--file", "l.txt", "--watch", "--report", "r.html"});
  EXPECT_EQ(list.report, std::vector<std::string>{"r.html"});
  // A redraw needs neither a domain nor --watch, though --report otherwise goes with a watch. It
  // works from the saved file alone.
  const Options redraw =
      parse_options(std::vector<std::string>{"--report-from", "old.json", "--report", "new.html"});
  EXPECT_EQ(redraw.report_from, "old.json");
  EXPECT_TRUE(redraw.domains.empty());
  EXPECT_EQ(redraw.report, std::vector<std::string>{"new.html"});
}

TEST(ParseOptions, ReadsAListAndItsLimits) {
  // Pins the defaults for a list: 64 for concurrency and a rate of 20.
  const Options defaults = parse_options(std::vector<std::string>{"--file", "domains.txt"});
  EXPECT_EQ(defaults.file, "domains.txt");
  EXPECT_TRUE(defaults.domains.empty());
  EXPECT_EQ(defaults.concurrency, 64);
  EXPECT_EQ(defaults.rate, 20.0);
  // Takes both numbers at their edges: 1000 is the highest concurrency, and a rate of 0 means no
  // limit, so it must not be refused as below the minimum of 0.1. The file name "-" stands for
  // standard input and is stored unchanged.
  const Options set = parse_options(std::vector<std::string>{
      "-t", "mx", "--file=-", "--concurrency", "1000", "--rate=0", "--watch=10", "--json"});
  EXPECT_EQ(set.file, "-");
  EXPECT_EQ(set.type, "mx");
  EXPECT_EQ(set.concurrency, 1000);
  EXPECT_EQ(set.rate, 0.0);
  // The rate may be a fraction. Concurrency may not, as a row of the refusals below shows.
  EXPECT_EQ(parse_options(std::vector<std::string>{"--file=-", "--rate", "0.5"}).rate, 0.5);
}

TEST(ParseOptions, ReadsEveryAcceptedShape) {
  using A = Options::Action;
  // A bare --watch means 30 seconds, and leading zeros do not make a number octal: "0060" is 60.
  // The value 86400 is the longest wait allowed. After --help nothing more is judged, so the
  // unknown option and the three extra words behind it raise no error. After "--" even "--json" is
  // a domain.
  const std::vector<Good> rows = {
      {"domain alone", {"example.com"}, A::run, "example.com", "", false, {}},
      {"domain and type", {"example.com", "mx"}, A::run, "example.com", "mx", false, {}},
      {"options anywhere",
       {"example.com", "--json", "TXT"},
       A::run,
       "example.com",
       "TXT",
       true,
       {}},
      {"watch default", {"--watch", "example.com"}, A::run, "example.com", "", false, 30},
      {"watch seconds", {"--watch=5", "example.com"}, A::run, "example.com", "", false, 5},
      {"watch leading zeros",
       {"--watch=0060", "example.com"},
       A::run,
       "example.com",
       "",
       false,
       60},
      {"watch at most a day", {"--watch=86400", "x"}, A::run, "x", "", false, 86400},
      {"double dash ends options", {"--", "--json"}, A::run, "--json", "", false, {}},
      {"lone dash is a domain", {"-"}, A::run, "-", "", false, {}},
      {"help wins over missing domain", {"--help"}, A::help, "", "", false, {}},
      {"short help", {"-h"}, A::help, "", "", false, {}},
      {"help stops reading", {"--help", "--nonsense", "a", "b", "c"}, A::help, "", "", false, {}},
      {"version", {"--version"}, A::version, "", "", false, {}},
  };
  for (const Good& row : rows) {
    SCOPED_TRACE(row.name);
    const Options o = parse_options(row.args);
    EXPECT_EQ(o.action, row.action);
    EXPECT_EQ(domain_of(o), row.domain);
    EXPECT_EQ(o.type, row.type);
    EXPECT_EQ(o.json, row.json);
    EXPECT_EQ(o.watch_seconds, row.watch);
  }
}

// Each form a dig, kdig or doggo user types reads as the same run as
// dnsprop's own spelling of it.
TEST(ParseOptions, EachFormReadsAsItsCanonicalForm) {
  // Two command lines that must give equal Options. The canonical one uses the plainest spelling,
  // and the typed one is the variant under test.
  struct Form {
    const char* name;
    std::vector<std::string> typed, canonical;
  };
  // A type name may stand first or last, but of two type names the first is the domain: "mx a"
  // asks for the A record of "mx". A resolver with a port is named by its address in lower case,
  // '#' and the port, however the port was written. An IPv6 address needs brackets before ":5353",
  // because its own colons would make the port ambiguous.
  const std::vector<Form> rows = {
      {"type before the domain", {"MX", "example.com"}, {"example.com", "MX"}},
      {"type before, any case", {"aaaa", "example.com"}, {"example.com", "aaaa"}},
      {"of two type names the second is the type", {"mx", "a"}, {"mx", "-t", "a"}},
      {"-t joined", {"-tMX", "example.com"}, {"-t", "MX", "example.com"}},
      {"-t joined to a number", {"-tTYPE65", "example.com"}, {"-t", "TYPE65", "example.com"}},
      {"--type", {"--type", "MX", "example.com"}, {"-t", "MX", "example.com"}},
      {"--type=", {"--type=MX", "example.com"}, {"-t", "MX", "example.com"}},
      {"+short", {"+short", "example.com"}, {"--short", "example.com"}},
      {"+json", {"example.com", "+json"}, {"--json", "example.com"}},
      {"-T", {"-T", "example.com"}, {"--tcp", "example.com"}},
      {"--color alone", {"--color", "example.com"}, {"--color=always", "example.com"}},
      {"port after #", {"@10.0.0.1#5353", "x"}, {"--resolver", "10.0.0.1#5353=10.0.0.1#5353", "x"}},
      {"IPv4 port after :", {"@10.0.0.1:5353", "x"}, {"@10.0.0.1#5353", "x"}},
      {"IPv6 port in brackets", {"@[2001:DB8::1]:5353", "x"}, {"@2001:db8::1#5353", "x"}},
      {"IPv6 in brackets alone", {"@[::1]", "x"}, {"@::1", "x"}},
      {"-p joined", {"-p5353", "x"}, {"-p", "5353", "x"}},
      {"-x joined", {"-x192.0.2.1"}, {"-x", "192.0.2.1"}},
      {"several domains, type last",
       {"a.example", "b.example", "TXT"},
       {"-t", "TXT", "a.example", "b.example"}},
      {"several domains, type first",
       {"TXT", "a.example", "b.example"},
       {"-t", "TXT", "a.example", "b.example"}},
      {"both families in either order", {"-6", "-4", "x"}, {"-4", "-6", "x"}},
  };
  for (const Form& row : rows) {
    SCOPED_TRACE(row.name);
    // Compares the two results as whole values. Equality would still hold if both sides were
    // misread in the same way, so the checks after the loop look at single fields.
    EXPECT_EQ(parse_options(row.typed), parse_options(row.canonical));
  }
  // Neither word is a type name, so both stay domains and the type is left empty for make_query to
  // fill in.
  const Options two = parse_options(std::vector<std::string>{"a.example", "b.example"});
  EXPECT_EQ(two.domains, (std::vector<std::string>{"a.example", "b.example"}));
  EXPECT_EQ(two.type, "");
  // A word that can only be a type after a domain is one, so that make_query
  // names it as a misspelt type rather than asking for a domain "mxx".
  EXPECT_EQ(parse_options(std::vector<std::string>{"example.com", "MXX"}).type, "MXX");
  // The counterpart to the line above: a second word without a dot is not always taken for a type.
  EXPECT_EQ(parse_options(std::vector<std::string>{"localhost", "mail"}).domains,
            (std::vector<std::string>{"localhost", "mail"}));
  // The brackets belong to the notation only. The address is stored without them, the port apart
  // from it, and the name joins the two with '#'.
  const Options ported = parse_options(std::vector<std::string>{"@[::1]:5353", "x"});
  ASSERT_EQ(ported.ask.added.size(), 1u);
  EXPECT_EQ(ported.ask.added[0].name, "::1#5353");
  EXPECT_EQ(ported.ask.added[0].ip, "::1");
  EXPECT_EQ(ported.ask.added[0].port, 5353);
}

// Every long option of --help is among those a typo is matched against.
TEST(ParseOptions, SuggestsEveryLongOptionOfTheHelp) {
  // Collects the options from the help text itself instead of a list kept here, so an option added
  // to the help is tested without changing this test.
  const std::string help(dns_propagation::cli::help());
  std::vector<std::string> options;
  // Each round starts at a "--" and searches on from just behind it. The name runs over letters,
  // digits and dashes, so in a text such as "--watch=60" it ends at the '=' and gives "--watch".
  for (std::size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
    std::size_t end = at + 2;
    while (end < help.size() &&
           (std::isalnum(static_cast<unsigned char>(help[end])) || help[end] == '-'))
      ++end;
    // Skips a "--" with no name behind it, such as the one that ends the options.
    if (end > at + 2) options.push_back(help.substr(at, end - at));
  }
  // Guards the loop below, which would pass without checking anything if the scan found no
  // options.
  ASSERT_GT(options.size(), 20u);
  for (const std::string& option : options) {
    SCOPED_TRACE(option);
    try {
      // One added letter makes a word that is no option but is closest to the one it came from.
      // "--jsonq" must be refused with "(did you mean --json?)". An option known to the help but
      // not to the suggestions fails here.
      parse_options(std::vector<std::string>{option + "q", "x"});
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find("(did you mean " + option + "?)"), std::string::npos)
          << e.what();
    }
  }
}

TEST(ParseOptions, ReadsWhomToAskAndHow) {
  using dns_propagation::Pace;
  using dns_propagation::Resolver;
  // The defaults: public and local resolvers are both asked, in parallel, with TCP allowed but not
  // forced, and with a timeout of 4 seconds. No address family is singled out and no port is set.
  const Options plain = parse_options(std::vector<std::string>{"x"});
  EXPECT_TRUE(plain.ask.public_resolvers);
  EXPECT_TRUE(plain.ask.local_resolvers);
  EXPECT_FALSE(plain.ask.ipv6 || plain.ask.ipv4 || plain.ask.save_resolvers || plain.ask.tcp_only);
  EXPECT_FALSE(plain.ask.port);
  EXPECT_TRUE(plain.ask.added.empty());
  EXPECT_EQ(plain.ask.pace, Pace::parallel);
  EXPECT_TRUE(plain.ask.tcp);
  EXPECT_EQ(plain.ask.timeout, 4.0);

  // Options stand between the domain and the type, which are still paired up as "x" and "MX". A
  // named resolver is split at its last '=', so "a=b=::1" gives the name "a=b" and the address
  // "::1".
  const Options o = parse_options(std::vector<std::string>{
      "@192.0.2.1", "x", "--resolver", "Office=10.0.0.53", "--no-public", "--no-local", "-6",
      "--resolver=2001:DB8::1", "--resolver", "a=b=::1", "--sequential", "--no-tcp", "--timeout",
      "2.5", "MX", "--save-resolvers"});
  EXPECT_EQ(o.domains, std::vector<std::string>{"x"});
  EXPECT_EQ(o.type, "MX");
  // Resolvers keep the order in which they were given, whether by @ or by --resolver. One without
  // a name is named by its address in normal form, so 2001:DB8::1 is in lower case in both fields.
  EXPECT_EQ(o.ask.added, (std::vector<Resolver>{{"192.0.2.1", "192.0.2.1"},
                                                {"Office", "10.0.0.53"},
                                                {"2001:db8::1", "2001:db8::1"},
                                                {"a=b", "::1"}}));
  EXPECT_FALSE(o.ask.public_resolvers);
  EXPECT_FALSE(o.ask.local_resolvers);
  EXPECT_TRUE(o.ask.ipv6);
  EXPECT_TRUE(o.ask.save_resolvers);
  EXPECT_EQ(o.ask.pace, Pace::sequential);
  EXPECT_FALSE(o.ask.tcp);
  EXPECT_EQ(o.ask.timeout, 2.5);

  EXPECT_EQ(parse_options(std::vector<std::string>{"-t", "txt", "x"}).type, "txt");
  EXPECT_TRUE(parse_options(std::vector<std::string>{"-4", "x"}).ask.ipv4);
  // A number of seconds may start with the decimal point.
  EXPECT_EQ(parse_options(std::vector<std::string>{"--timeout=.5", "x"}).ask.timeout, 0.5);
  // A domain is not needed with -x or when only saving.
  const Options reverse = parse_options(std::vector<std::string>{"-x", "2001:db8::1"});
  EXPECT_EQ(reverse.ask.reverse, "2001:db8::1");
  EXPECT_TRUE(reverse.domains.empty());
  EXPECT_TRUE(parse_options(std::vector<std::string>{"--save-resolvers"}).domains.empty());
  // After --, @ is part of a domain, and a number can be one.
  EXPECT_EQ(domain_of(parse_options(std::vector<std::string>{"--", "@x"})), "@x");
  // The "--" is needed here. Without it, a number following --watch is refused as a misplaced
  // count of seconds, as the table of refusals shows.
  EXPECT_EQ(domain_of(parse_options(std::vector<std::string>{"--watch", "--", "60"})), "60");
}

// A refused input and its complete message. The parser's tests use args as a command line of any
// length. The make_query test uses it as exactly two entries, the domain and then the type, and
// reads both without checking the size.
struct Bad {
  const char* name;
  std::vector<std::string> args;
  std::string message;
};

// The message is compared in full, so any change of wording has to be made here as well.
// Suggestions appear only for a near miss: "--jsn" leads to --json, while "--verbose" is too far
// from every option and gets none.
TEST(ParseOptions, RefusesBadUsageWithOneLine) {
  // A bare --watch or --color is complete in itself, so a value after a space would pass for a
  // domain; the refusal shows the '=' form instead. Text quoted back is bounded and made
  // printable: the 200 z's are cut so that 64 characters remain with the two dashes, the long
  // watch number is cut to ten, and the escape byte is shown as \x1B. A number too big for int is
  // refused as above the limit, not as malformed.
  const std::vector<Bad> rows = {
      {"nothing", {}, "missing DOMAIN"},
      {"only options", {"--json"}, "missing DOMAIN"},
      {"unknown long", {"--jsn", "x"}, "unknown option '--jsn' (did you mean --json?)"},
      {"far from any option", {"--verbose", "x"}, "unknown option '--verbose'"},
      {"a dig option too far from ours", {"+trace", "x"}, "unknown option '+trace'"},
      {"a typo of dig's own form",
       {"+shrot", "x"},
       "unknown option '+shrot' (did you mean +short?)"},
      {"one dash for two", {"-json", "x"}, "unknown option '-json' (did you mean --json?)"},
      {"a typo with a value",
       {"--timeot=2", "x"},
       "unknown option '--timeot=2' (did you mean --timeout?)"},
      {"dig's -q", {"-q", "x"}, "unknown option '-q' (give DOMAIN as it is, without -q)"},
      {"dig's +tcp", {"+tcp", "x"}, "unknown option '+tcp' (did you mean --tcp?)"},
      {"British colour",
       {"--colour=never", "x"},
       "unknown option '--colour=never' (did you mean --color?)"},
      {"-type with one dash",
       {"-type", "MX", "x"},
       "unknown option '-type' (did you mean --type?)"},
      {"-t joined to what is no type", {"-tXYZ", "x"}, "unknown option '-tXYZ'"},
      {"unknown short", {"-j", "x"}, "unknown option '-j'"},
      {"watch with a space is the likely mistake",
       {"--watch", "60", "example.com"},
       "--watch takes its seconds after '=': --watch=60 (put -- before a domain that is a number)"},
      {"watch with a long number",
       {"--watch", "123456789012345", "x"},
       "--watch takes its seconds after '=': --watch=1234567890\u2026 (put -- before a domain that "
       "is a number)"},
      {"option without its value", {"x", "--timeout"}, "--timeout needs a value"},
      {"-x without its value", {"-x"}, "-x needs a value"},
      {"-t without its value", {"x", "-t"}, "-t needs a value"},
      {"type twice", {"-t", "MX", "x", "TXT"}, "the type is given twice: -t 'MX' and 'TXT'"},
      {"-x and a domain",
       {"-x", "192.0.2.1", "x"},
       "-x takes the place of DOMAIN and TYPE: give only the address"},
      {"-x and -t",
       {"-x", "192.0.2.1", "-t", "A"},
       "-x takes the place of DOMAIN and TYPE: give only the address"},
      {"-x of a name",
       {"-x", "example.com"},
       "-x needs an IPv4 or IPv6 address, not 'example.com'"},
      {"@ of a name", {"@dns.example", "x"}, "bad resolver '@dns.example': not an IP address"},
      {"@ alone", {"@", "x"}, "bad resolver '@': not an IP address"},
      {"--resolver with a bad name",
       {"--resolver", "Google=10.0.0.1", "x"},
       "bad resolver 'Google=10.0.0.1': the name is taken by a built-in resolver"},
      {"--resolver of a name",
       {"--resolver=Office=dns.example", "x"},
       "bad resolver 'Office=dns.example': not an IP address"},
      {"one name twice",
       {"@10.0.0.1", "--resolver", "10.0.0.1=10.0.0.2", "x"},
       "the resolver name '10.0.0.1' is given twice"},
      {"timeout text",
       {"--timeout", "soon", "x"},
       "--timeout needs a number of seconds, not 'soon'"},
      {"timeout negative", {"--timeout=-1", "x"}, "--timeout needs a number of seconds, not '-1'"},
      {"timeout exponent",
       {"--timeout=1e1", "x"},
       "--timeout needs a number of seconds, not '1e1'"},
      {"timeout zero", {"--timeout=0", "x"}, "--timeout takes 0.1 to 60 seconds, not '0'"},
      {"timeout too long", {"--timeout=61", "x"}, "--timeout takes 0.1 to 60 seconds, not '61'"},
      {"watchful is not watch", {"--watchful", "x"}, "unknown option '--watchful'"},
      {"watch too short", {"--watch=4", "x"}, "--watch needs at least 5 seconds, not '4'"},
      {"watch zero", {"--watch=0", "x"}, "--watch needs at least 5 seconds, not '0'"},
      {"watch empty", {"--watch=", "x"}, "--watch needs a whole number of seconds, not ''"},
      {"watch negative",
       {"--watch=-10", "x"},
       "--watch needs a whole number of seconds, not '-10'"},
      {"watch plus", {"--watch=+10", "x"}, "--watch needs a whole number of seconds, not '+10'"},
      {"watch fraction",
       {"--watch=7.5", "x"},
       "--watch needs a whole number of seconds, not '7.5'"},
      {"watch text", {"--watch=soon", "x"}, "--watch needs a whole number of seconds, not 'soon'"},
      {"watch over a day",
       {"--watch=86401", "x"},
       "--watch takes at most 86400 seconds, not '86401'"},
      {"watch beyond int",
       {"--watch=99999999999999999999", "x"},
       "--watch takes at most 86400 seconds, not '99999999999999999999'"},
      {"TCP only and no TCP",
       {"--tcp", "--no-tcp", "x"},
       "--tcp and --no-tcp contradict each other: --tcp asks over TCP only"},
      {"short and JSON",
       {"+short", "--json", "x"},
       "--short and --json cannot go together: pick one"},
      {"colour word",
       {"--color=sometimes", "x"},
       "--color takes auto, always or never, not 'sometimes'"},
      {"colour with a space",
       {"--color", "never", "x"},
       "--color takes WHEN after '=': --color=never"},
      {"port zero", {"-p", "0", "x"}, "-p takes a port from 1 to 65535, not '0'"},
      {"port too big", {"-p65536", "x"}, "-p takes a port from 1 to 65535, not '65536'"},
      {"port text", {"-p", "dns", "x"}, "-p takes a port from 1 to 65535, not 'dns'"},
      {"@ with a bad port",
       {"@10.0.0.1#0", "x"},
       "bad resolver '@10.0.0.1#0': the port must be 1 to 65535"},
      {"@ IPv6 port without brackets",
       {"@2001:db8::1:53x", "x"},
       "bad resolver '@2001:db8::1:53x': not an IP address"},
      {"@ IPv4 in brackets",
       {"@[10.0.0.1]:53", "x"},
       "bad resolver '@[10.0.0.1]:53': brackets hold an IPv6 address"},
      {"@ unclosed bracket", {"@[::1:53", "x"}, "bad resolver '@[::1:53': not an IP address"},
      {"-x joined to what is no address", {"-xample.com", "x"}, "unknown option '-xample.com'"},
      {"a type after each domain, as dig takes them",
       {"a.example", "MX", "b.example", "TXT"},
       "'MX' among the domains names a record type: give one TYPE, first or last, for all of "
       "them (or -t TYPE)"},
      {"a type at both ends",
       {"MX", "a.example", "b.example", "TXT"},
       "'MX' among the domains names a record type: give one TYPE, first or last, for all of "
       "them (or -t TYPE)"},
      {"escape in an option", {"--\x1b[2J", "x"}, "unknown option '--\\x1B[2J'"},
      {"long option is cut",
       {"--" + std::string(200, 'z'), "x"},
       "unknown option '--" + std::string(62, 'z') + "\u2026'"},
      {"a domain and a list",
       {"--file", "list.txt", "example.com"},
       "--file takes the place of DOMAIN: 'example.com' and the list cannot both be checked"},
      {"-x and a list", {"--file=-", "-x", "192.0.2.1"}, "-x and --file cannot go together"},
      {"list without its name", {"--file"}, "--file needs a value"},
      {"list named empty", {"--file="}, "--file needs a FILE (- for standard input)"},
      {"concurrency without a list", {"--concurrency", "8", "x"}, "--concurrency goes with --file"},
      {"rate without a list", {"x", "--rate=5"}, "--rate goes with --file"},
      {"concurrency zero",
       {"--file=-", "--concurrency=0"},
       "--concurrency takes 1 to 1000, not '0'"},
      {"concurrency too high",
       {"--file=-", "--concurrency=1001"},
       "--concurrency takes 1 to 1000, not '1001'"},
      {"concurrency fraction",
       {"--file=-", "--concurrency=2.5"},
       "--concurrency needs a whole number, not '2.5'"},
      {"concurrency text",
       {"--file=-", "--concurrency", "many"},
       "--concurrency needs a whole number, not 'many'"},
      {"rate negative",
       {"--file=-", "--rate=-1"},
       "--rate needs a number of questions a second, not '-1'"},
      {"rate too low",
       {"--file=-", "--rate=0.05"},
       "--rate takes 0 (no limit) or 0.1 to 10000, not '0.05'"},
      {"rate too high",
       {"--file=-", "--rate", "20000"},
       "--rate takes 0 (no limit) or 0.1 to 10000, not '20000'"},
      {"report without a watch",
       {"--report", "r.html", "x"},
       "--report goes with --watch (or with --report-from)"},
      {"report of another kind",
       {"--watch", "--report=r.txt", "x"},
       "--report needs a FILE ending in .html, .htm or .json, not 'r.txt'"},
      {"report without its name", {"--watch", "x", "--report"}, "--report needs a value"},
      {"redraw without a report to write",
       {"--report-from", "r.json"},
       "--report-from needs a --report FILE to draw the report to"},
      {"redraw and a domain",
       {"--report-from", "r.json", "--report", "r.html", "x"},
       "--report-from takes the place of DOMAIN: 'x' cannot be looked up as well"},
      {"redraw while watching",
       {"--report-from", "r.json", "--report", "r.html", "--watch"},
       "--report-from draws a report without asking anything, so it goes with none of -x, --file "
       "and --watch"},
      {"redraw and a list",
       {"--report-from=r.json", "--report", "r.html", "--file", "l.txt"},
       "--report-from draws a report without asking anything, so it goes with none of -x, --file "
       "and --watch"},
      {"redraw named empty",
       {"--report-from=", "--report", "r.html"},
       "--report-from needs a FILE"},
  };
  // Each row must throw UsageError. A row that is accepted is recorded as a failure without
  // stopping the loop, so one run shows every row that is wrong.
  for (const Bad& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      parse_options(row.args);
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& e) {
      EXPECT_EQ(e.what(), row.message);
    }
  }
}

TEST(MakeQuery, NormalisesAsTheWindowDoes) {
  // Blanks around the name and both trailing dots are removed, the name is put in lower case, and
  // an empty type becomes A.
  const auto q = make_query("  Example.COM.. ", "");
  EXPECT_EQ(q.domain, "example.com");
  EXPECT_EQ(q.type, "A");
  EXPECT_EQ(make_query("x.test", "aaaa").type, "AAAA");
  EXPECT_EQ(make_query("x.test", "Caa").type, "CAA");
  // Labels that start with an underscore are accepted, which SRV and TLSA names need.
  EXPECT_EQ(make_query("_sip._tcp.x.test", "srv").type, "SRV");
  EXPECT_EQ(make_query("1.2.0.192.in-addr.arpa", "ptr").type, "PTR");
  EXPECT_EQ(make_query("x.test", "cdnskey").type, "CDNSKEY");
  EXPECT_EQ(make_query("_443._tcp.x.test", "Tlsa").type, "TLSA");
  // An internationalised name passes the encoder, and a name of exactly 255
  // wire bytes (four labels of 63, 63, 63 and 61) is still taken.
  EXPECT_EQ(make_query("B\u00DCCHER.test", "mx").domain, "b\u00FCcher.test");
  // The wire form has one length byte for each label and a closing zero byte: 63 + 63 + 63 + 61 is
  // 250, plus 4, plus 1 gives 255. The table of refusals has the same name with one more letter,
  // which makes 256.
  const std::string longest = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                              std::string(63, 'c') + "." + std::string(61, 'd');
  EXPECT_EQ(make_query(longest, "").domain, longest);
}

// RFC 3597 5: any type by its number, named as the client names it.
TEST(MakeQuery, TakesAnyTypeByItsNumber) {
  // A number that the client's table knows takes the name from it, so TYPE65 becomes HTTPS and
  // matches a query made by name. The prefix is read in any case.
  EXPECT_EQ(make_query("x.test", "TYPE65").type, "HTTPS");
  EXPECT_EQ(make_query("x.test", "type1").type, "A");
  // A number without a name keeps the TYPE form, in upper case.
  EXPECT_EQ(make_query("x.test", "Type65280").type, "TYPE65280");
  // Leading zeros are dropped, so one type cannot appear under two names.
  EXPECT_EQ(make_query("x.test", "TYPE00099").type, "TYPE99");
  // 0 and 65535, checked on the next line, are the two ends of the 16-bit range and are both
  // taken. TYPE65536 is refused further down.
  EXPECT_EQ(make_query("x.test", "TYPE0").type, "TYPE0");
  EXPECT_EQ(make_query("x.test", "type65535").type, "TYPE65535");
}

// The window's menu first, as the help text lists them, then every other
// type of the client's table once.
TEST(QueryTypes, AreTheWindowsMenuThenTheClientsOtherTypes) {
  using dns_propagation::cli::QUERY_TYPES;
  // Copied into a vector so that it can be compared as a whole with the front of QUERY_TYPES.
  const std::vector<std::string_view> menu(dns_propagation::TYPES.begin(),
                                           dns_propagation::TYPES.end());
  // Checks the order and not only the content. QUERY_TYPES needs at least as many entries as the
  // menu, or the range would run past its end.
  EXPECT_EQ(std::vector(QUERY_TYPES.begin(), QUERY_TYPES.begin() + menu.size()), menu);
  for (const auto& d : quorcore::dnsq::DESCRIPTORS) {
    SCOPED_TRACE(d.name);
    // Exactly one match means that no type of the table is missing, and that a type already in the
    // menu is not listed a second time.
    EXPECT_EQ(std::count(QUERY_TYPES.begin(), QUERY_TYPES.end(), d.name), 1);
    // Every name of the table must also pass make_query unchanged.
    EXPECT_EQ(make_query("x.test", d.name).type, d.name);
  }
  EXPECT_EQ(QUERY_TYPES.back(), "SSHFP");

  // The help text's list, which the manual page and completions follow.
  std::string help;
  // Joins the lines of the help text with single spaces, so that the list is found wherever it
  // wraps. Only line breaks are folded: if a continuation line were indented, its spaces would
  // stay and the search below would fail.
  for (const char c : dns_propagation::cli::help()) {
    if (c != '\n') help += c;
    if (c == '\n' && !help.empty() && help.back() != ' ') help += ' ';
  }
  std::string listed = "TYPE is one of ";
  for (const std::string_view t : QUERY_TYPES) listed += std::string(t) + ", ";
  // Cuts off the ", " that the loop leaves after the last type.
  listed.resize(listed.size() - 2);
  EXPECT_NE(help.find(listed + " (any case), or TYPEnnn"), std::string::npos) << help;
}

// Input that cannot make a valid question is refused before a resolver is asked. Where the likely
// intent can be read from it, as in a URL or an email address, the message offers the host or
// domain found there.
TEST(MakeQuery, RefusesInputThatWouldFailEveryResolver) {
  // One character more than the 63 that a label may have.
  const std::string label64(64, 'a');
  // For a URL the scheme, user, port, path and IPv6 brackets are dropped from the suggestion, but
  // the case of the host stays. The label check comes before the length check, so 100000 letters
  // without a dot are reported as a bad label. Quoted input is cut after 64 characters, and
  // U+2028, a line separator, is escaped to keep the message on one line.
  const std::vector<Bad> rows = {
      {"blanks only", {"   ", ""}, "nothing to look up: the domain is empty"},
      {"dots only", {"...", ""}, "nothing to look up: the domain is empty"},
      {"unknown type",
       {"x.test", "AXFR"},
       "unknown record type 'AXFR' (use one of A, AAAA, MX, TXT, NS, CNAME, SOA, CAA, PTR, SRV, "
       "DS, DNSKEY, CDS, CDNSKEY, HTTPS, SVCB, TLSA, NAPTR, SSHFP, or TYPEnnn with nnn from 0 to "
       "65535)"},
      {"type number too big",
       {"x.test", "TYPE65536"},
       "unknown record type 'TYPE65536' (use one of A, AAAA, MX, TXT, NS, CNAME, SOA, CAA, PTR, "
       "SRV, DS, DNSKEY, CDS, CDNSKEY, HTTPS, SVCB, TLSA, NAPTR, SSHFP, or TYPEnnn with nnn from 0 "
       "to 65535)"},
      {"TYPE without a number",
       {"x.test", "type"},
       "unknown record type 'type' (use one of A, AAAA, MX, TXT, NS, CNAME, SOA, CAA, PTR, SRV, "
       "DS, DNSKEY, CDS, CDNSKEY, HTTPS, SVCB, TLSA, NAPTR, SSHFP, or TYPEnnn with nnn from 0 to "
       "65535)"},
      {"a URL",
       {"http://www.example.com/", ""},
       "'http://www.example.com/' is a URL, not a domain (did you mean 'www.example.com'?)"},
      {"a URL with all its parts",
       {"https://user:pw@Shop.Example.com:8443/a?b#c", ""},
       "'https://user:pw@Shop.Example.com:8443/a?b#c' is a URL, not a domain (did you mean "
       "'Shop.Example.com'?)"},
      {"a URL of an IPv6 literal",
       {"http://[2001:db8::1]:80/", ""},
       "'http://[2001:db8::1]:80/' is a URL, not a domain (did you mean '2001:db8::1'?)"},
      {"a URL without a host",
       {"file:///etc/hosts", ""},
       "'file:///etc/hosts' is a URL, not a domain (it names no host)"},
      {"an email address",
       {"someone@example.com", "MX"},
       "'someone@example.com' is an email address, not a domain (did you mean 'example.com', or "
       "'example.com MX' for its mail servers?)"},
      {"a mailto link",
       {"MAILTO:someone@example.com?subject=hi", ""},
       "'MAILTO:someone@example.com?subject=hi' is an email address, not a domain (did you mean "
       "'example.com', or 'example.com MX' for its mail servers?)"},
      {"empty label", {"a..b", ""}, "bad label in 'a..b'"},
      {"leading dot", {".a", ""}, "bad label in '.a'"},
      {"label of 64", {label64 + ".test", ""}, "bad label in '" + label64 + "\u2026'"},
      {"prohibited character for IDNA",
       {"\u00E9\u2028x.test", ""},
       "bad label in '\u00E9\\u2028x.test'"},
      {"one giant label",
       {std::string(100000, 'a'), ""},
       "bad label in '" + std::string(64, 'a') + "\u2026'"},
      {"256 wire bytes",
       {std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
            std::string(62, 'd'),
        ""},
       "domain too long: 256 bytes in wire form, at most 255"},
      {"many labels",
       {[] {
          std::string s;
          // Each "a." takes two bytes in wire form, a length and a letter, so 50000 of them and
          // the closing zero byte make the 100001 in the message.
          for (int i = 0; i < 50000; ++i) s += "a.";
          return s;
        }(),
        ""},
       "domain too long: 100001 bytes in wire form, at most 255"},
  };
  for (const Bad& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      // Passes the row's two entries as domain and type. An empty type stands for the default, so
      // those rows can be refused only for their domain.
      make_query(row.args[0], row.args[1]);
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& e) {
      EXPECT_EQ(e.what(), row.message);
    }
  }
}

}  // namespace
