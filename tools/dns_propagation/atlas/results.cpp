#include "tools/dns_propagation/atlas/results.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quorcore/dnsq/message.h"
#include "quorcore/store.h"
#include "quorcore/text.h"
#include "tools/dns_propagation/atlas/base64.h"

namespace dns_propagation::atlas {
namespace {

using Json = nlohmann::ordered_json;

// Characters of a text from the API kept for a line: enough for any address
// or error, and a screenful at most whatever the reply holds.
constexpr std::size_t MAX_FIELD = 64;

Json parse(std::string_view body, std::string_view what) {
  try {
    return quorcore::read_json(body);
  } catch (const quorcore::JsonError& e) {
    throw ReplyError(std::string(what) + " not valid JSON (" + e.what() + ")");
  }
}

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::uint64_t> whole(const Json* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer()) {
    const std::int64_t n = v->get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

std::optional<std::int64_t> integer(const Json* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_number_unsigned()) {
    const std::uint64_t n = v->get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(n);
    return std::nullopt;
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  if (v->is_number_float()) {
    const double d = v->get<double>();
    if (std::isfinite(d) && std::fabs(d) < 9e15) return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

std::optional<double> number(const Json* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  const double d = v->get<double>();
  return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

std::optional<int> small(const Json* v) {
  const std::optional<std::int64_t> n = integer(v);
  if (!n || *n < 0 || *n > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(*n);
}

std::string text(const Json* v, std::size_t most = MAX_FIELD) {
  if (v == nullptr || !v->is_string()) return {};
  return std::string(quorcore::text::cut(v->get_ref<const std::string&>(), most));
}

// What a probe reported instead of a reply: {"timeout": 5000} is the
// client's own "no answer within 5s"; anything else is named as the probe
// names it ("socket: connect failed").
std::string probe_error(const Json& error) {
  if (const std::optional<double> ms = number(member(error, "timeout")))
    return quorcore::dnsq::detail::timeout_message(*ms / 1000.0);
  if (error.is_object() && !error.empty()) {
    const auto first = error.begin();
    const std::string value =
        first->is_string() ? first->get_ref<const std::string&>() : first->dump();
    return std::string(
        quorcore::text::cut(first.key() + ": " + value, MAX_PROBE_ERROR));
  }
  if (error.is_string()) return text(&error, MAX_PROBE_ERROR);
  return "the probe reported an error";
}

ProbeAnswer answer_of(std::uint64_t probe, const Json& entry, std::optional<std::int64_t> time,
                      std::string_view time_key) {
  ProbeAnswer a;
  a.probe = probe;
  a.resolver = text(member(entry, "dst_addr"));
  a.time = integer(member(entry, time_key));
  if (!a.time) a.time = time;
  if (const Json* error = member(entry, "error")) {
    a.error = probe_error(*error);
    return a;
  }
  const Json* result = member(entry, "result");
  if (result == nullptr || !result->is_object()) {
    a.error = "the probe gave neither a reply nor an error";
    return a;
  }
  if (const std::optional<double> rt = number(member(*result, "rt")))
    a.rt = std::chrono::microseconds(std::llround(std::clamp(*rt, 0.0, 1e9) * 1000.0));
  const Json* abuf = member(*result, "abuf");
  if (abuf == nullptr || !abuf->is_string()) {
    a.error = "the result holds no raw reply (abuf)";
    return a;
  }
  read_abuf(abuf->get_ref<const std::string&>(), a);
  if (a.reply && text(member(entry, "proto")) == "TCP")
    a.reply->transport = quorcore::dnsq::Transport::tcp;
  return a;
}

}  // namespace

void read_abuf(std::string_view abuf, ProbeAnswer& answer) {
  const std::optional<std::vector<std::uint8_t>> bytes = decode_base64(abuf);
  if (!bytes) {
    answer.error = "the raw reply (abuf) is not base64";
    return;
  }
  quorcore::dnsq::Reply reply;
  const quorcore::dnsq::detail::Fault fault = quorcore::dnsq::detail::parse_whole(*bytes, reply, true);
  if (fault != quorcore::dnsq::detail::Fault::none) {
    answer.error = "unreadable reply: " + std::string(quorcore::dnsq::detail::fault_text(fault));
    return;
  }
  reply.elapsed = answer.rt;
  answer.reply = std::move(reply);
}

std::uint64_t read_created(std::string_view body) {
  const Json doc = parse(body, "the reply to the creation is");
  const Json* ids = member(doc, "measurements");
  if (ids == nullptr || !ids->is_array() || ids->empty() || !whole(&ids->front()))
    throw ReplyError("the reply to the creation names no measurement");
  return *whole(&ids->front());
}

bool status_ended(int status_id) {
  return status_id >= 4 && status_id <= 9;
}

MeasurementStatus read_status(std::string_view body) {
  const Json doc = parse(body, "the measurement is");
  if (!doc.is_object()) throw ReplyError("the measurement is not a JSON object");
  MeasurementStatus s;
  const std::optional<std::uint64_t> id = whole(member(doc, "id"));
  if (!id) throw ReplyError("the measurement has no id");
  s.id = *id;
  if (const Json* type = member(doc, "type")) {
    // Older replies give {"id": 8, "name": "dns"}.
    s.type = type->is_object() ? text(member(*type, "name")) : text(type);
  }
  if (const Json* status = member(doc, "status")) {
    if (const std::optional<int> sid = small(member(*status, "id"))) s.status_id = *sid;
    s.status_name = text(member(*status, "name"));
  }
  if (const Json* p = member(doc, "is_public"); p != nullptr && p->is_boolean())
    s.is_public = p->get<bool>();
  if (const Json* p = member(doc, "is_all_scheduled"); p != nullptr && p->is_boolean())
    s.all_scheduled = p->get<bool>();
  s.probes_requested = small(member(doc, "probes_requested"));
  s.probes_scheduled = small(member(doc, "probes_scheduled"));
  s.participant_count = small(member(doc, "participant_count"));
  s.credits_per_result = number(member(doc, "credits_per_result"));
  if (s.credits_per_result && *s.credits_per_result < 0) s.credits_per_result.reset();
  s.query_argument = text(member(doc, "query_argument"), 256);
  s.query_type = text(member(doc, "query_type"), 16);
  return s;
}

std::vector<ProbeAnswer> read_results(std::string_view body) {
  const Json doc = parse(body, "the results are");
  if (!doc.is_array()) throw ReplyError("the results are not a JSON array");
  std::vector<ProbeAnswer> answers;
  answers.reserve(doc.size());
  for (const Json& result : doc) {
    const std::optional<std::uint64_t> probe = whole(member(result, "prb_id"));
    // Without its probe a result cannot be told apart or placed.
    if (!probe) continue;
    const std::string type = text(member(result, "type"));
    if (!type.empty() && type != "dns") {
      ProbeAnswer a;
      a.probe = *probe;
      a.error = "not a DNS result";
      answers.push_back(std::move(a));
      continue;
    }
    const std::optional<std::int64_t> time = integer(member(result, "timestamp"));
    const Json* set = member(result, "resultset");
    if (set != nullptr && set->is_array()) {
      for (const Json& entry : *set) answers.push_back(answer_of(*probe, entry, time, "time"));
      if (set->empty()) {
        ProbeAnswer a;
        a.probe = *probe;
        a.error = "the probe has no resolver";
        answers.push_back(std::move(a));
      }
    } else {
      answers.push_back(answer_of(*probe, result, time, "timestamp"));
    }
  }
  return answers;
}

ProbePage read_probes(std::string_view body) {
  const Json doc = parse(body, "the probes are");
  const Json* results = member(doc, "results");
  if (results == nullptr || !results->is_array())
    throw ReplyError("the probes reply holds no list of probes");
  ProbePage page;
  for (const Json& p : *results) {
    const std::optional<std::uint64_t> id = whole(member(p, "id"));
    if (!id) continue;
    ProbeInfo info;
    info.id = *id;
    const std::string cc = text(member(p, "country_code"), 2);
    if (cc.size() == 2 && std::all_of(cc.begin(), cc.end(), [](char c) {
          return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        })) {
      info.country = cc;
      for (char& c : info.country)
        if (c >= 'a') c = static_cast<char>(c - 'a' + 'A');
    }
    for (const auto& [key, asn] : {std::pair{"asn_v4", &info.asn_v4}, {"asn_v6", &info.asn_v6}}) {
      const std::optional<std::uint64_t> n = whole(member(p, key));
      if (n && *n > 0 && *n <= 4294967295u) *asn = static_cast<std::uint32_t>(*n);
    }
    page.probes.push_back(std::move(info));
  }
  page.next = text(member(doc, "next"), 2048);
  return page;
}

std::string error_detail(std::string_view body) {
  Json doc;
  try {
    doc = quorcore::read_json(body);
  } catch (const quorcore::JsonError&) {
    return {};
  }
  const Json* error = member(doc, "error");
  const Json& holder = error != nullptr && error->is_object() ? *error : doc;
  std::string out = text(member(holder, "detail"), MAX_PROBE_ERROR);
  if (const Json* errors = member(holder, "errors"); errors != nullptr && errors->is_array()) {
    for (const Json& e : *errors) {
      const std::string more = text(member(e, "detail"), MAX_PROBE_ERROR);
      if (more.empty() || out.find(more) != std::string::npos) continue;
      out += out.empty() ? more : "; " + more;
    }
  }
  if (out.empty() && holder.is_object()) out = text(member(holder, "title"), MAX_PROBE_ERROR);
  return std::string(quorcore::text::cut(out, MAX_PROBE_ERROR));
}

}  // namespace dns_propagation::atlas
