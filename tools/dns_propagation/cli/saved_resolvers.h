// The per-user resolvers file as one run of dnsprop uses it: read at the
// start (a damaged file is named in one line and left alone), or replaced
// by --save-resolvers with the resolvers added on the command line.
#pragma once

#include <vector>

#include "tools/dns_propagation/cli/app.h"
#include "tools/dns_propagation/cli/roster_options.h"
#include "tools/dns_propagation/roster/resolvers.h"

namespace dns_propagation::cli {

// Without --save-resolvers: the file's resolvers, none when it is missing,
// and none with one line on env.err when it is damaged. With it: the file
// is replaced by `choice.added` (a damaged one kept aside first), what was
// done is said on env.err, and nothing is returned, since the added
// resolvers are in the roster already. Throws CannotSave.
std::vector<Resolver> saved_resolvers(const AskChoice& choice, Environment& env);

}  // namespace dns_propagation::cli
