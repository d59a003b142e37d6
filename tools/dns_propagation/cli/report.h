// A finished lookup as dnsprop reports it: as text (report_text.h), as JSON
// (report_json.h), painted as colour.h says.
#pragma once

#include "tools/dns_propagation/cli/colour.h"
#include "tools/dns_propagation/cli/report_json.h"
#include "tools/dns_propagation/cli/report_text.h"
