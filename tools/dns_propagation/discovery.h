// Finding the machine's own resolvers through `ipconfig /all`, split so that
// the rules (decoding, the walk over the output) test without Windows.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dns_propagation {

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
