/*
 * Turns reply bodies from the measurement API into plain values. The creation, status, probe and
 * error replies are parsed whole into a JSON tree, and member() with the typed readers after it
 * picks out values, giving nothing for a member that is missing or of the wrong type. The results
 * body is walked once with a JsonCursor instead: members are gathered into Entry objects, and
 * answer_from() makes each Entry into a ProbeAnswer once the whole result has been read.
 * read_abuf() then decodes and parses the raw DNS reply, so a bad reply becomes that answer's
 * error and the read goes on.
 */
#include "tools/dns_propagation/atlas/results.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quorcore/dnsq/message.h"
#include "quorcore/store.h"
#include "quorcore/text.h"
#include "tools/dns_propagation/atlas/base64.h"
#include "tools/dns_propagation/atlas/json_cursor.h"

namespace dns_propagation::atlas {
namespace {

using Json = nlohmann::ordered_json;

// Characters of a text from the API kept for a line: enough for any address
// or error, and a screenful at most whatever the reply holds.
constexpr std::size_t MAX_FIELD = 64;

// `what` has to end in its verb, as the message is built around it: "the probes are" gives "the
// probes are not valid JSON (...)".
Json parse(std::string_view body, std::string_view what) {
  try {
    return quorcore::read_json(body);
  } catch (const quorcore::JsonError& e) {
    throw ReplyError(std::string(what) + " not valid JSON (" + e.what() + ")");
  }
}

// The pointer leads into `object`, so the document must outlive it. Null for anything but an
// object lets callers look inside a value without checking its type first.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A number written with a fraction is refused even when it is whole: 12 is taken, 12.0 is not.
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
  // Unsigned has to be tested first: is_number_integer() is true for unsigned values too, and
  // reading one above the int64 maximum as signed would change its value.
  if (v->is_number_unsigned()) {
    const std::uint64_t n = v->get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(n);
    return std::nullopt;
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  if (v->is_number_float()) {
    const double d = v->get<double>();
    // 9e15 lies just under 2^53, where a double still holds every whole number exactly, and well
    // inside int64, so the cast is defined. The fraction is dropped: 1700000000.7 gives
    // 1700000000.
    if (std::isfinite(d) && std::fabs(d) < 9e15) return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

std::optional<double> number(const Json* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  const double d = v->get<double>();
  return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

// Goes through integer(), so 12.9 is read as 12. A negative count or one past the int maximum
// gives no value instead of wrapping.
std::optional<int> small(const Json* v) {
  const std::optional<std::int64_t> n = integer(v);
  if (!n || *n < 0 || *n > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(*n);
}

// A missing member, one that is not a string and an empty string all give the same empty text.
std::string text(const Json* v, std::size_t most = MAX_FIELD) {
  if (v == nullptr || !v->is_string()) return {};
  return std::string(quorcore::text::cut(v->get_ref<const std::string&>(), most));
}

}  // namespace

void read_abuf(std::string_view abuf, ProbeAnswer& answer) {
  const std::optional<std::vector<std::uint8_t>> bytes = decode_base64(abuf);
  if (!bytes) {
    answer.error = "the raw reply (abuf) is not base64";
    return;
  }
  quorcore::dnsq::Reply reply;
  const quorcore::dnsq::detail::Fault fault =
      quorcore::dnsq::detail::parse_whole(*bytes, reply, true);
  // The reply stays local until parsing has succeeded, so a half-filled one never reaches the
  // answer.
  if (fault != quorcore::dnsq::detail::Fault::none) {
    answer.error = "unreadable reply: " + std::string(quorcore::dnsq::detail::fault_text(fault));
    return;
  }
  // The caller must have set answer.rt by now; on a fresh answer the elapsed time would be zero.
  reply.elapsed = answer.rt;
  answer.reply = std::move(reply);
}

std::uint64_t read_created(std::string_view body) {
  const Json doc = parse(body, "the reply to the creation is");
  const Json* ids = member(doc, "measurements");
  // The order of the tests matters: front() may only be called once the value is known to be an
  // array with something in it. Only the first id is used.
  if (ids == nullptr || !ids->is_array() || ids->empty() || !whole(&ids->front()))
    throw ReplyError("the reply to the creation names no measurement");
  return *whole(&ids->front());
}

// The default status_id of -1 falls outside the range, so a measurement whose status is unknown
// counts as still running.
bool status_ended(int status_id) {
  return status_id >= 4 && status_id <= 9;
}

// Only a body that is not an object, or one without a usable id, throws. Any other member that is
// missing or mistyped leaves its field at the default.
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
    // A status that is not an object makes both lookups null, which leaves status_id at -1 and the
    // name empty.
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
  // A negative cost is treated as not given; zero is kept.
  if (s.credits_per_result && *s.credits_per_result < 0) s.credits_per_result.reset();
  s.query_argument = text(member(doc, "query_argument"), 256);
  s.query_type = text(member(doc, "query_type"), 16);
  return s;
}

namespace {

// What one resultset entry (or a result without a resultset) holds, as the
// cursor meets its members in whatever order they come.
struct Entry {
  std::string resolver, proto, abuf;
  std::optional<std::int64_t> time;
  std::optional<double> rt;
  // These flags tell a result object without "rt" or "abuf" from no result at all, and an empty
  // abuf from a missing one. answer_from() reports each case differently.
  bool has_result = false, has_abuf = false;
  std::optional<std::string> error;
};

// The counterpart of integer() for the cursor's numbers, with the same bound and the same dropping
// of fractions.
std::optional<std::int64_t> integer_of(const JsonCursor::Number& n) {
  if (n.integer) return n.integer;
  if (std::isfinite(n.value) && std::fabs(n.value) < 9e15)
    return static_cast<std::int64_t>(n.value);
  return std::nullopt;
}

std::string cut_text(std::string text, std::size_t most) {
  if (quorcore::text::length(text) > most) text = std::string(quorcore::text::cut(text, most));
  return text;
}

// {"timeout": 5000}, {"socket": "connect failed"}, ...: as probe_error
// reads them.
std::string read_error(JsonCursor& c) {
  if (c.peek() == JsonCursor::Kind::string) return cut_text(c.string(), MAX_PROBE_ERROR);
  // Every path has to consume the value it peeked at, or the caller's cursor would be left
  // standing on it.
  if (c.peek() != JsonCursor::Kind::object) {
    c.skip();
    return "the probe reported an error";
  }
  c.enter_object();
  std::string key, first;
  std::optional<double> timeout;
  while (c.key(key)) {
    const JsonCursor::Kind kind = c.peek();
    // A numeric timeout wins over the other members wherever it stands in the object, so the loop
    // runs on to the end before choosing.
    if (key == "timeout" && kind == JsonCursor::Kind::number) {
      const double ms = c.number().value;
      if (std::isfinite(ms)) timeout = ms;
      continue;
    }
    // Only the first other member is kept: {"socket": "connect failed"} gives "socket: connect
    // failed". One holding an object, array, boolean or null gives its key alone, and its value is
    // skipped below.
    if (first.empty()) {
      if (kind == JsonCursor::Kind::string) {
        first = key + ": " + c.string();
        continue;
      }
      if (kind == JsonCursor::Kind::number) {
        const JsonCursor::Number n = c.number();
        first = key + ": " + (n.integer ? std::to_string(*n.integer) : std::to_string(n.value));
        continue;
      }
      first = key;
    }
    c.skip();
  }
  // The probe's figure is in milliseconds, the message takes seconds: 5000 becomes 5.0.
  if (timeout) return quorcore::dnsq::detail::timeout_message(*timeout / 1000.0);
  if (!first.empty()) return cut_text(std::move(first), MAX_PROBE_ERROR);
  return "the probe reported an error";
}

void read_result_member(JsonCursor& c, Entry& e) {
  // For a value such as null, has_result stays false, and answer_from() then says that the probe
  // gave neither a reply nor an error.
  if (c.peek() != JsonCursor::Kind::object) {
    c.skip();
    return;
  }
  e.has_result = true;
  c.enter_object();
  std::string key;
  while (c.key(key)) {
    if (key == "rt" && c.peek() == JsonCursor::Kind::number) {
      const double rt = c.number().value;
      if (std::isfinite(rt)) e.rt = rt;
    } else if (key == "abuf" && c.peek() == JsonCursor::Kind::string) {
      e.abuf = c.string();
      e.has_abuf = true;
    } else {
      c.skip();
    }
  }
}

// A member of an entry; false for a key that is not one, which the caller
// reads or skips.
bool read_entry_member(JsonCursor& c, const std::string& key, Entry& e, std::string_view time_key) {
  // Returning false means the value is still unread, so the caller must consume it. That also
  // happens for a known key whose value has the wrong kind, except "result" and "error", whose
  // readers take any kind. `time_key` differs because an entry of a set says "time" and a result
  // itself "timestamp".
  const JsonCursor::Kind kind = c.peek();
  if (key == "dst_addr" && kind == JsonCursor::Kind::string) {
    e.resolver = cut_text(c.string(), MAX_FIELD);
  } else if (key == "proto" && kind == JsonCursor::Kind::string) {
    e.proto = cut_text(c.string(), MAX_FIELD);
  } else if (key == time_key && kind == JsonCursor::Kind::number) {
    e.time = integer_of(c.number());
  } else if (key == "result") {
    read_result_member(c, e);
  } else if (key == "error") {
    e.error = read_error(c);
  } else {
    return false;
  }
  return true;
}

// Moves the texts out of `e`, so an Entry can be used only once. `time` is the result's own
// timestamp, used when the entry has none.
ProbeAnswer answer_from(std::uint64_t probe, Entry& e, std::optional<std::int64_t> time) {
  ProbeAnswer a;
  a.probe = probe;
  a.resolver = std::move(e.resolver);
  a.time = e.time ? e.time : time;
  // An error outranks a result: when both are present, the raw reply is not read.
  if (e.error) {
    a.error = std::move(*e.error);
    return a;
  }
  if (!e.has_result) {
    a.error = "the probe gave neither a reply nor an error";
    return a;
  }
  // Milliseconds to whole microseconds: 12.345 becomes 12345. The clamp turns a negative time into
  // 0 and keeps the product at 1e12 or less, well within what llround can return. This must come
  // before read_abuf(), which copies rt.
  if (e.rt) a.rt = std::chrono::microseconds(std::llround(std::clamp(*e.rt, 0.0, 1e9) * 1000.0));
  if (!e.has_abuf) {
    a.error = "the result holds no raw reply (abuf)";
    return a;
  }
  read_abuf(e.abuf, a);
  // The raw bytes do not say how they travelled, so TCP has to be taken from the probe's "proto".
  if (a.reply && e.proto == "TCP") a.reply->transport = quorcore::dnsq::Transport::tcp;
  return a;
}

}  // namespace

// Nothing is added to the answers until a result's object has been read to its end, because
// "prb_id", "type" and "timestamp" may come after the "resultset" they apply to.
std::vector<ProbeAnswer> read_results(std::string_view body) {
  JsonCursor c(body, "the results are");
  if (c.peek() != JsonCursor::Kind::array) throw ReplyError("the results are not a JSON array");
  c.enter_array();
  std::vector<ProbeAnswer> answers;
  std::string key;
  while (c.more()) {
    if (c.peek() != JsonCursor::Kind::object) {
      c.skip();
      continue;
    }
    c.enter_object();
    std::optional<std::uint64_t> probe;
    std::optional<std::int64_t> timestamp;
    std::string type;
    Entry self;
    std::vector<Entry> set;
    bool has_set = false;
    while (c.key(key)) {
      const JsonCursor::Kind kind = c.peek();
      if (key == "prb_id" && kind == JsonCursor::Kind::number) {
        probe = c.number().whole;
      } else if (key == "type" && kind == JsonCursor::Kind::string) {
        type = cut_text(c.string(), MAX_FIELD);
      } else if (key == "timestamp" && kind == JsonCursor::Kind::number) {
        timestamp = integer_of(c.number());
        self.time = timestamp;
      } else if (key == "resultset" && kind == JsonCursor::Kind::array) {
        has_set = true;
        // Should the key be repeated, the last set replaces the earlier one.
        set.clear();
        c.enter_array();
        while (c.more()) {
          Entry e;
          if (c.peek() == JsonCursor::Kind::object) {
            c.enter_object();
            std::string inner;
            while (c.key(inner))
              if (!read_entry_member(c, inner, e, "time")) c.skip();
          } else {
            // An entry that is not an object still goes into the set as an empty Entry, and so
            // yields an answer with an error instead of vanishing.
            c.skip();
          }
          set.push_back(std::move(e));
        }
      } else if (!read_entry_member(c, key, self, "timestamp")) {
        c.skip();
      }
    }
    // Without its probe a result cannot be told apart or placed.
    if (!probe) continue;
    // A result that names no type is read as DNS; one of another type gives a single answer with
    // an error.
    if (!type.empty() && type != "dns") {
      ProbeAnswer a;
      a.probe = *probe;
      a.error = "not a DNS result";
      answers.push_back(std::move(a));
      continue;
    }
    // has_set tells an empty resultset, which gets its own error, from a missing one, where the
    // result itself is the only entry.
    if (has_set) {
      for (Entry& e : set) answers.push_back(answer_from(*probe, e, timestamp));
      if (set.empty()) {
        ProbeAnswer a;
        a.probe = *probe;
        a.error = "the probe has no resolver";
        answers.push_back(std::move(a));
      }
    } else {
      answers.push_back(answer_from(*probe, self, timestamp));
    }
  }
  c.finish();
  return answers;
}

// Throws only when the list itself is missing. A probe without a usable id is left out, while
// other bad members just leave their fields unset.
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
    // Only two ASCII letters count as a country: "de" becomes "DE", "D1" leaves it empty.
    if (cc.size() == 2 && std::all_of(cc.begin(), cc.end(), [](char c) {
          return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        })) {
      info.country = cc;
      for (char& c : info.country)
        if (c >= 'a') c = static_cast<char>(c - 'a' + 'A');
    }
    // Each key is paired with the field it fills, so both share one range check. AS numbers have
    // 32 bits, hence the limit of 2^32 - 1; 0 or anything larger leaves the field unset.
    for (const auto& [key, asn] : {std::pair{"asn_v4", &info.asn_v4}, {"asn_v6", &info.asn_v6}}) {
      const std::optional<std::uint64_t> n = whole(member(p, key));
      if (n && *n > 0 && *n <= 4294967295u) *asn = static_cast<std::uint32_t>(*n);
    }
    page.probes.push_back(std::move(info));
  }
  // A null "next" is not a string, so it comes out empty like a missing one.
  page.next = text(member(doc, "next"), 2048);
  return page;
}

std::string error_detail(std::string_view body) {
  Json doc;
  try {
    doc = quorcore::read_json(body);
  } catch (const quorcore::JsonError&) {
    // A body that is not JSON gives an empty text, not a second error on top of the one being
    // reported.
    return {};
  }
  const Json* error = member(doc, "error");
  const Json& holder = error != nullptr && error->is_object() ? *error : doc;
  std::string out = text(member(holder, "detail"), MAX_PROBE_ERROR);
  if (const Json* errors = member(holder, "errors"); errors != nullptr && errors->is_array()) {
    for (const Json& e : *errors) {
      const std::string more = text(member(e, "detail"), MAX_PROBE_ERROR);
      // A detail already contained in the text is not repeated: "Bad key" followed by "Bad key"
      // and "No credits" gives "Bad key; No credits".
      if (more.empty() || out.find(more) != std::string::npos) continue;
      out += out.empty() ? more : "; " + more;
    }
  }
  if (out.empty() && holder.is_object()) out = text(member(holder, "title"), MAX_PROBE_ERROR);
  // Each part was cut on its own, but joined they can exceed the limit, so the whole is cut again.
  return std::string(quorcore::text::cut(out, MAX_PROBE_ERROR));
}

}  // namespace dns_propagation::atlas
