// dnsprop: the propagation check for a terminal or a deployment script.
#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <thread>

#include "quorcore/dnsq.h"
#include "tools/dns_propagation/cli/app.h"
#include "tools/dns_propagation/cli/options.h"
#include "tools/dns_propagation/cli/terminal.h"
#include "tools/dns_propagation/discovery/discovery_ipv6.h"
#include "tools/dns_propagation/discovery/machine_ipv6.h"
#include "tools/dns_propagation/precise_engine.h"
#include "tools/dns_propagation/roster.h"
#include "tools/dns_propagation/roster/resolvers_file.h"

namespace {

namespace cli = dns_propagation::cli;

// Read ahead of the run, so that the streams write as --utf8 says before
// anything is written; run_cli reports a usage error itself.
bool wants_utf8(const std::vector<std::string>& args) {
  try {
    return cli::parse_options(args).utf8;
  } catch (const cli::UsageError&) {
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    cli::prepare_console();
    cli::catch_interrupts();
    const std::vector<std::string> args = cli::arguments(argc, argv);
    cli::use_utf8_output(wants_utf8(args));
    cli::Environment env{
        std::cout,
        std::cerr,
        cli::want_colour(cli::is_terminal(cli::Stream::out), std::getenv("NO_COLOR")) &&
            cli::enable_ansi(cli::Stream::out),
        cli::is_terminal(cli::Stream::err),
        [](std::string_view server, std::string_view name, std::string_view rtype,
           const quorcore::dnsq::QueryOptions& options) {
          return quorcore::dnsq::query(server, name, rtype, options);
        },
        dns_propagation::local_resolvers,
        cli::stop_requested,
        [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); },
        [] { return cli::clock_text(); },
        quorcore::dnsq::query,
        dns_propagation::machine_has_ipv6(),
        [] { return std::chrono::system_clock::now(); },
        [](std::chrono::system_clock::time_point when) { return cli::clock_text(when); },
        dns_propagation::local_ipv6_resolvers,
        dns_propagation::resolvers_file_path,
        cli::output_closed,
        [] { return dns_propagation::with_precise_waits(dns_propagation::network_engine()); },
        &std::cin,
    };
    return cli::run_cli(args, env);
  } catch (const std::exception& e) {
    std::cerr << "dnsprop: internal error: " << e.what() << '\n';
    return cli::EXIT_INTERNAL;
  }
}
