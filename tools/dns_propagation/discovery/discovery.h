// Finding the machine's own resolvers: the walk over `ipconfig /all` on
// Windows, resolv.conf elsewhere. The rules (decoding, the walks over the
// text) are pure functions, so they test without Windows.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dns_propagation {

// The machine's own resolvers: at most three IPv4 addresses, possibly none.
// Never fails; every failure gives what was found so far, which is nothing.
std::vector<std::string> local_resolvers();

// What a lookup calls to find the machine's own resolvers.
using Discover = std::function<std::vector<std::string>()>;

// The IPv4 DNS servers in the text of `ipconfig /all`, in output order,
// without repeats; at most three.
std::vector<std::string> servers_from_ipconfig(std::string_view output);
// The IPv4 `nameserver` entries of a resolv.conf, in order, without repeats;
// at most three.
std::vector<std::string> servers_from_resolv_conf(std::string_view conf);

// The servers of the resolv.conf at `path`: none when it is missing, is not
// a regular file (a FIFO is never waited on) or cannot be read. Never throws.
std::vector<std::string> servers_from_resolv_conf_file(const std::filesystem::path& path) noexcept;

// True for dotted decimal as inet_pton(AF_INET) takes it: four numbers of at
// most 255, without leading zeros.
bool is_ipv4(std::string_view s);

// Seconds `ipconfig /all` may run before it is stopped.
inline constexpr unsigned IPCONFIG_TIME_LIMIT_SECONDS = 15;

// Runs the command and gives its raw standard output, or no value when it
// could not be started or ran out of time.
using RunCommand = std::function<std::optional<std::string>()>;
// Turns the raw output into UTF-8 text, or no value when a byte is not
// defined in the output's code page.
using DecodeOutput = std::function<std::optional<std::string>(std::string_view raw)>;

// The servers in the command's output: none when it could not be run or its
// output could not be decoded. Never throws.
std::vector<std::string> servers_from_command(const RunCommand& run,
                                              const DecodeOutput& decode) noexcept;

}  // namespace dns_propagation
