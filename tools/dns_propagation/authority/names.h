// Domain names as the authoritative view compares them: ASCII case ignored
// and trailing dots too (RFC 4343; the client's same_name and in_zone),
// which zone a name lies in, and the labels on the way down to it.
#pragma once

#include <string>
#include <string_view>

#include "quorcore/dnsq.h"

namespace dns_propagation {

using quorcore::dnsq::in_zone;
using quorcore::dnsq::same_name;

// `name` without its first label; "" (the root) for a single label.
std::string parent_of(std::string_view name);
// `name` without trailing dots.
std::string_view without_trailing_dots(std::string_view name);
// The name as a key: ASCII lower case, no trailing dot.
std::string name_key(std::string_view name);
// The name as the servers write it: labels beyond ASCII in their IDNA form,
// in lower case. Throws quorcore::dnsq::DnsError for a name the client
// cannot encode.
std::string wire_form(std::string_view name);
// How a zone is written in a sentence: "." for the root.
std::string zone_text(std::string_view zone);
// `name` cut to one label more than `zone`, which it lies below: the next
// node on the way down ("b.a.test" for "c.b.a.test" below "a.test").
std::string next_below(std::string_view name, std::string_view zone);
// How many labels `name` has ("" none).
std::size_t label_count(std::string_view name);

}  // namespace dns_propagation
