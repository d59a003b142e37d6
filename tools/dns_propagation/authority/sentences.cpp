/*
 * Puts what was found about a zone into English lines for a reader. zone_notes gathers the lines
 * on delegation, disagreement and failing servers, the last of them built by broken_line, while
 * the other two public functions give one sentence each about which answer is current. The
 * functions work on their arguments alone, and an empty string or list means there is nothing to
 * say.
 */
#include "tools/dns_propagation/authority/sentences.h"

#include <algorithm>

#include "tools/dns_propagation/authority/names.h"
#include "tools/dns_propagation/verdict.h"

namespace dns_propagation {
namespace {

// A server's name as a sentence about its zone gives it: "ns2" for
// ns2.lame.test in lame.test.
std::string short_name(const std::string& name, const std::string& zone) {
  // The extra 1 takes off the dot: ns2.lame.test has 13 characters and lame.test 9, so the first 3
  // remain. A server named like the zone itself keeps its full name, as does any server of the
  // root.
  if (!zone.empty() && in_zone(name, zone) && !same_name(name, zone))
    return name.substr(0, name.size() - zone.size() - 1);
  return name;
}

// An error as it reads inside a sentence: "Connection refused" as
// "connection refused".
std::string in_sentence(std::string text) {
  // The second letter has to be lower case, so words in capitals such as SERVFAIL stay as they
  // are.
  if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'a' && text[1] <= 'z')
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

std::string names_text(const NsSet& set) {
  std::string text = set.names.empty() ? std::string("no server") : join(set.names, ", ");
  if (set.ttl) text += " (NS TTL " + std::to_string(ttl_seconds(*set.ttl)) + ")";
  return text;
}

// "2 of 3 servers of lame.test gave no authoritative answer: ns2 refused,
// ns3 connection refused"; empty when every delegated server answered.
std::string broken_line(const AuthorityZone& z) {
  std::size_t asked = 0;
  std::vector<std::string> broken;
  for (const AuthorityServer& s : z.servers) {
    // Servers that are not delegated or were not asked count neither as broken nor in the total.
    if (!s.delegated || !s.asked) continue;
    ++asked;
    if (s.answer) continue;
    std::size_t addresses = 0;
    // Counts the entries with an address under this name. The address is shown only when there are
    // several, since the name alone would not tell which one failed.
    for (const AuthorityServer& other : z.servers)
      if (other.name == s.name && !other.ip.empty()) ++addresses;
    std::string who = short_name(s.name, z.zone);
    if (addresses > 1) who += " (" + s.ip + ")";
    broken.push_back(who + " " + in_sentence(s.error.value_or("no answer")));
  }
  if (broken.empty()) return {};
  return std::to_string(broken.size()) + " of " + std::to_string(asked) + " servers of " +
         zone_text(z.zone) + " gave no authoritative answer: " + join(broken, ", ");
}

}  // namespace

std::string prediction_sentence(const Freshness& f, std::string_view local_time,
                                std::uint32_t left) {
  if (!f.any_stale()) return {};
  // A stated reason goes before the general sentence on missing TTLs below.
  if (f.no_forecast)
    return "When every resolver will give the current answer cannot be told: " + *f.no_forecast +
           ".";
  if (!f.all_current_in)
    return "When every resolver will give the current answer cannot be told: a stale reply "
           "carries no TTL.";
  return "All resolvers should give the current answer by " + std::string(local_time) +
         ", in at most " + span_text(left) + ".";
}

std::string cannot_tell_sentence(std::string_view problem) {
  return "Which answer is current cannot be told: " + std::string(problem) + ".";
}

std::vector<std::string> zone_notes(const AuthorityZone& z) {
  std::vector<std::string> lines;
  const bool not_delegated = std::any_of(z.servers.begin(), z.servers.end(),
                                         [](const AuthorityServer& s) { return !s.delegated; });
  // Only the names are compared, so a difference in TTL alone is not reported.
  const bool own_differs = z.own_ns && z.delegated_ns && z.own_ns->names != z.delegated_ns->names;
  if (z.parent && z.delegated_ns && (own_differs || not_delegated))
    lines.push_back(zone_text(*z.parent) + " delegates " + zone_text(z.zone) + " to " +
                    names_text(*z.delegated_ns) + ".");
  if (own_differs)
    lines.push_back("The servers of " + zone_text(z.zone) + " name " + names_text(*z.own_ns) + ".");
  // The serial is dereferenced in the sentence, so without one the disagreement gets no line.
  if (z.servers_disagree && z.answer && z.serial)
    lines.push_back("The servers of " + zone_text(z.zone) +
                    " disagree (a zone transfer may still be under way); serial " +
                    std::to_string(*z.serial) + " is taken as current.");
  if (std::string line = broken_line(z); !line.empty()) lines.push_back(std::move(line) + ".");
  return lines;
}

}  // namespace dns_propagation
