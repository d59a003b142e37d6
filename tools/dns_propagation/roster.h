// Everything between the domain field and the verdict that needs no display:
// the resolvers and types, one resolver's result, normalisation, discovery of
// the machine's own resolvers and the lookup job. Each lives in a header of
// its own; this one gathers them.
#pragma once

#include "tools/dns_propagation/discovery/discovery.h"
#include "tools/dns_propagation/lookup.h"
#include "tools/dns_propagation/normalise.h"
#include "tools/dns_propagation/result.h"
#include "tools/dns_propagation/roster/resolvers.h"
