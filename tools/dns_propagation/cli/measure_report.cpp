/*
 * Renders what a lookup measured beside its answers, once as text for the table and the authority
 * block and once as JSON. The cell functions and add_measure_members read the same Outcome and Run
 * through the small helpers at the top, so both forms agree on what was asked and whether a reply
 * came. dnssec_lines and dnssec_json do the same for a DnssecView. In text, names and strings that
 * came from servers go through printable; JSON takes the values as they are.
 */
#include "tools/dns_propagation/cli/measure_report.h"

#include <algorithm>

#include "tools/dns_propagation/cli/measure_options.h"
#include "tools/dns_propagation/cli/printable.h"
#include "tools/dns_propagation/reply_extras.h"

namespace dns_propagation::cli {
namespace {

using nlohmann::ordered_json;

constexpr int RCODE_NOERROR = quorcore::dnsq::rcode_number("NOERROR");
constexpr int RCODE_NXDOMAIN = quorcore::dnsq::rcode_number("NXDOMAIN");

// Points into `outcome`, so the result must not outlive it; null when no reply came.
const quorcore::dnsq::Reply* reply_of(const Outcome& outcome) {
  return outcome.asked.reply ? &*outcome.asked.reply : nullptr;
}

bool asked_dnssec(const Run& run) {
  return run.question.edns && run.question.edns->dnssec_ok;
}

const quorcore::dnsq::ClientSubnet* asked_subnet(const Run& run) {
  return run.question.edns && run.question.edns->subnet ? &*run.question.edns->subnet : nullptr;
}

// The root zone has an empty name here and would otherwise leave a gap in the sentence.
std::string zone_name(std::string_view zone) {
  return zone.empty() ? std::string(".") : printable(zone);
}

std::string_view status_name(ChainCheck::Status status) {
  switch (status) {
    case ChainCheck::Status::insecure:
      return "insecure";
    case ChainCheck::Status::secure:
      return "secure";
    case ChainCheck::Status::broken:
      return "broken";
    // Leaves the switch for the return below, which also covers a value outside the enum. With no
    // default label, compilers can warn when a new status is not handled.
    case ChainCheck::Status::unknown:
      break;
  }
  return "unknown";
}

std::string hex(const quorcore::dnsq::Bytes& bytes) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (const std::uint8_t b : bytes) {
    out.push_back(HEX[b >> 4]);
    out.push_back(HEX[b & 0x0F]);
  }
  return out;
}

}  // namespace

// Marks come in a fixed order and can combine. With --dnssec, a NOERROR reply that has neither
// signatures nor an OPT record gives "unsigned, no EDNS". A reply that earns no mark gives an
// empty cell, just as no reply does.
std::string dnssec_cell(const Outcome& outcome, const Run& run) {
  const quorcore::dnsq::Reply* reply = reply_of(outcome);
  if (reply == nullptr) return {};
  std::vector<std::string> marks;
  if (reply->authentic_data) marks.emplace_back("validated");
  // Other codes, such as SERVFAIL, neither answer nor deny the name, so missing signatures would
  // say nothing about the zone.
  if (asked_dnssec(run) && (reply->rcode == RCODE_NOERROR || reply->rcode == RCODE_NXDOMAIN))
    marks.emplace_back(signatures_came_back(*reply) ? "signed" : "unsigned");
  if (run.question.edns && !reply->edns) marks.emplace_back("no EDNS");
  return join(marks, ", ");
}

std::string nsid_cell(const Outcome& outcome) {
  const quorcore::dnsq::Reply* reply = reply_of(outcome);
  if (reply == nullptr || !reply->edns || !reply->edns->nsid) return {};
  return printable(identity_text(*reply->edns->nsid));
}

std::string identity_cell(const Outcome& outcome) {
  return outcome.identity ? printable(*outcome.identity) : std::string();
}

std::string scope_cell(const Outcome& outcome, const Run& run) {
  const quorcore::dnsq::Reply* reply = reply_of(outcome);
  // Tests what was asked before what came back, so "no scope" appears only when a subnet was
  // really sent.
  if (reply == nullptr || asked_subnet(run) == nullptr) return {};
  if (!reply->edns || !reply->edns->subnet) return "no scope";
  return "scope /" + std::to_string(reply->edns->subnet->scope_prefix);
}

// All the members are set for every resolver, whatever happened to it, so readers of the document
// can count on the keys. Null means not asked or not known, while false means it was asked and the
// reply lacked it.
void add_measure_members(ordered_json& item, const Outcome& outcome, const Run& run) {
  const quorcore::dnsq::Reply* reply = reply_of(outcome);
  item["edns"] = reply != nullptr && run.question.edns ? ordered_json(reply->edns.has_value())
                                                       : ordered_json(nullptr);
  item["validated"] =
      reply != nullptr ? ordered_json(reply->authentic_data) : ordered_json(nullptr);
  // Goes by the signatures alone, without the rcode test of dnssec_cell, so a SERVFAIL reply has a
  // value here though its cell shows neither word.
  item["signed"] = reply != nullptr && asked_dnssec(run)
                       ? ordered_json(signatures_came_back(*reply))
                       : ordered_json(nullptr);
  // Stays an empty array, not null, when there is no reply or it carried no errors.
  ordered_json errors = ordered_json::array();
  if (reply != nullptr && reply->edns) {
    for (const quorcore::dnsq::ExtendedError& e : reply->edns->errors) {
      const quorcore::dnsq::ExtendedErrorCode* code = quorcore::dnsq::extended_error_code(e.code);
      ordered_json error = ordered_json::object();
      error["code"] = e.code;
      // A code missing from the known table keeps its number and gets a null name.
      error["name"] = code != nullptr ? ordered_json(code->name) : ordered_json(nullptr);
      error["text"] = e.text;
      errors.push_back(std::move(error));
    }
  }
  item["ede"] = std::move(errors);
  item["nsid"] = reply != nullptr && reply->edns && reply->edns->nsid
                     ? ordered_json(identity_text(*reply->edns->nsid))
                     : ordered_json(nullptr);
  item["identity"] = outcome.identity ? ordered_json(*outcome.identity) : ordered_json(nullptr);
  if (const quorcore::dnsq::ClientSubnet* subnet = asked_subnet(run)) {
    ordered_json asked = ordered_json::object();
    asked["prefix"] = subnet_text(*subnet);
    // The prefix is what the question sent and the scope what the reply returned, so a resolver
    // that ignored the option shows its prefix with a null scope.
    asked["scope"] = reply != nullptr && reply->edns && reply->edns->subnet
                         ? ordered_json(reply->edns->subnet->scope_prefix)
                         : ordered_json(nullptr);
    item["subnet"] = std::move(asked);
  } else {
    item["subnet"] = nullptr;
  }
}

// The problem comes first, then the notes, which are listed whether or not the chain is sound. The
// closing line about matching keys is added only when there is no problem.
std::vector<std::string> dnssec_lines(const DnssecView& view) {
  std::vector<std::string> lines;
  if (view.problem) lines.push_back("DNSSEC: " + printable(*view.problem) + ".");
  for (const std::string& note : view.notes)
    lines.push_back("DNSSEC note: " + printable(note) + ".");
  if (view.problem || !view.ds || view.ds->empty()) return lines;
  // A sound chain: the keys whose DS the parent holds and that sign.
  std::vector<std::string> keys;
  for (const DnssecServer& s : view.servers) {
    if (!s.check || s.check->status != ChainCheck::Status::secure) continue;
    for (const std::uint16_t tag : s.check->signing_keys) {
      // A server may sign with keys the parent does not name, and several servers usually repeat
      // the same one. With DS tags 100 and 200, a server signing with 100 and 300 and another with
      // 100 leave just "100", in the order first seen.
      const bool named = std::any_of(view.ds->begin(), view.ds->end(),
                                     [&](const DsRecord& d) { return d.key_tag == tag; });
      const std::string text = std::to_string(tag);
      if (named && std::find(keys.begin(), keys.end(), text) == keys.end()) keys.push_back(text);
    }
  }
  // With no secure server, or no signing key that the DS set names, nothing is claimed.
  if (!keys.empty())
    lines.push_back("DNSSEC: the DS at the parent of " + zone_name(view.zone) +
                    " matches the key that signs its keys (key " + join(keys, ", ") + ").");
  return lines;
}

ordered_json dnssec_json(const DnssecView& view) {
  ordered_json doc = ordered_json::object();
  doc["zone"] = view.zone;
  // Null says the DS set is not known; an empty array says it is known and holds no records.
  if (view.ds) {
    ordered_json ds = ordered_json::array();
    for (const DsRecord& d : *view.ds) {
      ordered_json item = ordered_json::object();
      item["key_tag"] = d.key_tag;
      item["algorithm"] = d.algorithm;
      item["digest_type"] = d.digest_type;
      item["digest"] = hex(d.digest);
      ds.push_back(std::move(item));
    }
    doc["ds"] = std::move(ds);
  } else {
    doc["ds"] = nullptr;
  }
  ordered_json servers = ordered_json::array();
  for (const DnssecServer& s : view.servers) {
    ordered_json item = ordered_json::object();
    item["name"] = s.name;
    item["ip"] = s.ip;
    item["status"] = s.check ? ordered_json(status_name(s.check->status)) : ordered_json(nullptr);
    // A server without a check gets an empty array here, beside a null status.
    item["signing_keys"] = s.check ? s.check->signing_keys : std::vector<std::uint16_t>{};
    item["error"] = s.error ? ordered_json(*s.error) : ordered_json(nullptr);
    servers.push_back(std::move(item));
  }
  doc["servers"] = std::move(servers);
  doc["problem"] = view.problem ? ordered_json(*view.problem) : ordered_json(nullptr);
  doc["notes"] = view.notes;
  return doc;
}

}  // namespace dns_propagation::cli
