// Finding the machine's own resolvers on Windows. `ipconfig /all` is read
// first; its "DNS Servers" label is English, though, so on every Windows in
// another language (and under Wine, whose ipconfig prints no such line) the
// walk finds nothing, and the adapters' own list of DNS servers, as
// GetAdaptersAddresses gives it, is read instead. The rules are pure
// functions here; local_resolvers_win.cpp runs the command and asks the
// system.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/dns_propagation/discovery/discovery.h"

namespace dns_propagation {

// One network adapter, reduced to what discovery reads of it.
struct AdapterDns {
  bool up = false;                   // operational (IfOperStatusUp)
  std::vector<std::string> servers;  // its DNS servers in its own order, IPv4 and IPv6 as text
};

// The adapters in the system's order; none when they cannot be listed.
using ListAdapters = std::function<std::vector<AdapterDns>()>;

// The IPv4 DNS servers of the adapters that are up, in adapter order and
// then each adapter's order, without repeats; at most three. An adapter that
// is down is passed over, as ipconfig shows no servers for it either.
std::vector<std::string> servers_from_adapters(const std::vector<AdapterDns>& adapters);

// The servers in the command's output (servers_from_command); when that
// finds none, for whatever reason, the servers of the adapters. Never throws.
std::vector<std::string> servers_from_command_or_adapters(const RunCommand& run,
                                                          const DecodeOutput& decode,
                                                          const ListAdapters& adapters) noexcept;

// The code page to read ipconfig's output in: the system locale's OEM code
// page (LOCALE_IDEFAULTCODEPAGE; 0 when it cannot be read), which ipconfig's
// own console writes in, and otherwise this process's OEM code page
// (GetOEMCP). The two differ once the manifest's UTF-8 active code page
// makes this process's 65001 while ipconfig, without such a manifest, keeps
// the system's 437 or 850. Pure, so that the choice is tested anywhere.
unsigned choose_ipconfig_code_page(unsigned locale_oem, unsigned process_oem);

#ifdef _WIN32
// `raw` read in Windows code page `code_page` (CP_OEMCP, CP_ACP or a number)
// as UTF-8; no value when a byte is not defined in that code page.
std::optional<std::string> decode_code_page(std::string_view raw, unsigned code_page);

// The code page `ipconfig` writes in when its output goes to a pipe: the
// choice above, from the system's locale and this process.
unsigned ipconfig_code_page();

// The adapters as GetAdaptersAddresses lists them; none when it fails.
std::vector<AdapterDns> list_adapters();
#endif

}  // namespace dns_propagation
