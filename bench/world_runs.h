// What the benchmarks that run inside the end-to-end test world share: the
// world's 11 resolver addresses, and whole dnsprop processes timed from
// fork() to their end.
#pragma once

#include <netinet/in.h>

#include <string>
#include <vector>

namespace bench {

// The eight public resolvers' addresses and the namespace's three local
// ones, in dnsprop's roster order.
extern const std::vector<std::string> WORLD_ROSTER;

struct ProcessRun {
  double seconds = -1;  // fork() to its end; -1 when it could not be started
  int status = -1;      // its exit status; -1 when it did not exit
  long maxrss_kb = 0;   // its peak resident memory
};

// Runs `program` with `args`, its input, output and errors on /dev/null, and
// waits for it.
ProcessRun run_quietly(const char* program, const std::vector<std::string>& args);

// The same with its standard output kept in `out`.
ProcessRun run_capturing(const char* program, const std::vector<std::string>& args,
                         std::string& out);

// Runs every command (its first word the program, looked up in PATH) at once,
// quietly as run_quietly, and waits for all: `seconds` from the first fork()
// to the last end, `status` 0 when every one exited 0, `maxrss_kb` the
// largest.
ProcessRun run_all_quietly(const std::vector<std::vector<std::string>>& commands);

// `ip` (dotted quad), port 53.
sockaddr_in dns_address(const std::string& ip);

}  // namespace bench
