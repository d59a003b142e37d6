// dnsprop: the propagation check for a terminal or a deployment script.
#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "quorcore/dnsq.h"
#include "tools/dns_propagation/atlas/http.h"
#include "tools/dns_propagation/authority/root_hints.h"
#include "tools/dns_propagation/cli/app.h"
#include "tools/dns_propagation/cli/options.h"
#include "tools/dns_propagation/cli/terminal.h"
#include "tools/dns_propagation/discovery/discovery_ipv6.h"
#include "tools/dns_propagation/discovery/machine_ipv6.h"
#include "tools/dns_propagation/roster.h"
#include "tools/dns_propagation/roster/resolvers_file.h"

namespace {

namespace cli = dns_propagation::cli;

// Read ahead of the run, so that the streams write as --utf8 says before
// anything is written; run_cli reports a usage error itself.
bool wants_utf8(const std::vector<std::string>& args) {
  try {
    // Only this one field is kept from the parse; run_cli is handed the raw arguments.
    return cli::parse_options(args).utf8;
  } catch (const cli::UsageError&) {
    // The answer matters little here, since the same arguments are going to be refused. Other
    // exceptions pass through to the handler in main.
    return false;
  }
}

// Keeps an unset variable apart from one set to nothing: NO_COLOR= gives an empty string, not
// nullopt, and the colour rules treat the two by their own test.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    cli::prepare_console();
    cli::catch_interrupts();
    const std::vector<std::string> args = cli::arguments(argc, argv);
    cli::use_utf8_output(wants_utf8(args));
    // Asked of standard output alone; progress below asks standard error, so sending the results
    // to a file does not by itself turn progress off.
    const bool terminal = cli::is_terminal(cli::Stream::out);
    // Everything the run takes from the machine goes in here. Plain values such as the column
    // count, ipv6 and the colour variables are settled once, before the run, while the functions
    // are there to be called during it. The Atlas key and the certificate file come straight from
    // getenv, which gives null for an unset variable, unlike variable() above.
    cli::Environment env{
        .out = std::cout,
        .err = std::cerr,
        .in = &std::cin,
        .standard_input = cli::standard_input,
        .terminal = terminal,
        .colour_environment = {variable("NO_COLOR"), variable("TERM"), variable("COLORTERM")},
        .columns = cli::terminal_columns(cli::Stream::out),
        .enable_ansi = [] { return cli::enable_ansi(cli::Stream::out); },
        .progress = cli::is_terminal(cli::Stream::err),
        .engine = dns_propagation::network_engine,
        .authority = true,
        // Debian's copy of IANA's root hints; where there is none (Windows
        // has no such file), the built-in copy.
        .machine_root_hints = std::filesystem::path(dns_propagation::DEBIAN_ROOT_HINTS),
        .ipv6 = dns_propagation::machine_has_ipv6(),
        .discover = dns_propagation::local_resolvers,
        .discover_ipv6 = dns_propagation::local_ipv6_resolvers,
        .stop_requested = cli::stop_requested,
        .pause = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); },
        .now = [] { return std::chrono::system_clock::now(); },
        .local_time =
            [](std::chrono::system_clock::time_point when) { return cli::clock_text(when); },
        .local_date_time =
            [](std::chrono::system_clock::time_point when) { return cli::date_time_text(when); },
        .resolvers_file = dns_propagation::resolvers_file_path,
        .output_closed = cli::output_closed,
        .descriptors = {.limit = cli::descriptor_limit, .raise = cli::raise_descriptor_limit},
        .http = dns_propagation::atlas::platform_http_client,
        .http_name = dns_propagation::atlas::http_client_name,
        .atlas_key = std::getenv("RIPE_ATLAS_KEY"),
        .cert_file = std::getenv("SSL_CERT_FILE"),
        .steady_now = [] { return std::chrono::steady_clock::now(); },
    };
    return cli::run_cli(args, env);
  } catch (const std::exception& e) {
    // Reached by a standard exception from the setup as well as from the run. The message goes to
    // standard error, so output that a script captures does not get it mixed in.
    std::cerr << "dnsprop: internal error: " << e.what() << '\n';
    return cli::EXIT_INTERNAL;
  }
}
