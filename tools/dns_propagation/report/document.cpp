/*
 * Writes recorded lookups as a JSON document and reads them back. report_json builds the tree from
 * small helpers, one for each nested type, and adds what the timelines worked out;
 * recording_from_json walks the same tree through Reader and rebuilds only the recording. The two
 * sides share their member names, so a name changed in a writer has to change in its reader too.
 * Reading stops at the first fault, with a ReportError that says where in the document it is.
 * Moments keep their milliseconds both ways.
 */
#include "tools/dns_propagation/report/document.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "quorcore/store.h"

namespace dns_propagation::report {
namespace {

using nlohmann::ordered_json;

// The longest pause a watch takes between lookups: a day.
constexpr int MAX_INTERVAL = 86400;

// An empty optional is written as null rather than left out: on reading, Reader::at takes a
// missing member for an error and null for no value. Moments have their own function because they
// are stored as text.
ordered_json moment_or_null(const std::optional<Moment>& moment) {
  return moment ? ordered_json(moment_text(*moment)) : ordered_json(nullptr);
}

template <typename T>
ordered_json value_or_null(const std::optional<T>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

// The key stands beside the list it belongs to, and target_from checks the two against each other
// on reading.
ordered_json target_json(const std::optional<Target>& target) {
  if (!target) return nullptr;
  ordered_json out = ordered_json::object();
  out["answer"] = target_key(*target);
  out["answers"] = target->answers;
  return out;
}

// The flag chooses the last member: serial for an authoritative server, expires_in for a resolver.
// sample_from must be given the same flag, since it demands the member that was written.
ordered_json sample_json(const Sample& s, bool server) {
  ordered_json out = ordered_json::object();
  out["name"] = s.name;
  out["ip"] = s.ip;
  out["ok"] = s.ok;
  out["answers"] = s.answers;
  out["error"] = value_or_null(s.error);
  out["min_ttl"] = value_or_null(s.min_ttl);
  if (server)
    out["serial"] = value_or_null(s.serial);
  else
    out["expires_in"] = value_or_null(s.expires_in);
  return out;
}

ordered_json lane_json(const Lane& lane) {
  ordered_json out = ordered_json::object();
  out["kind"] = lane.kind == Lane::Kind::resolver ? "resolver" : "authoritative";
  out["name"] = lane.name;
  out["ip"] = lane.ip;
  out["became_current"] = moment_or_null(lane.became_current);
  out["current_throughout"] = lane.current_throughout;
  out["forecast"] = moment_or_null(lane.forecast);
  const std::string_view word = against_word(lane.against);
  out["against_forecast"] = word.empty() ? ordered_json(nullptr) : ordered_json(word);
  return out;
}

ordered_json round_json(const Round& round) {
  ordered_json results = ordered_json::array();
  for (const Sample& s : round.resolvers) results.push_back(sample_json(s, false));
  ordered_json servers = ordered_json::array();
  for (const Sample& s : round.servers) servers.push_back(sample_json(s, true));
  ordered_json out = ordered_json::object();
  out["at"] = moment_text(round.at);
  out["current"] = target_json(round.current);
  out["all_current_by"] = moment_or_null(round.all_current_by);
  out["results"] = std::move(results);
  out["servers"] = std::move(servers);
  return out;
}

// Reading, with the member's place in every complaint.
class Reader {
 public:
  // Keeps a reference to the JSON value, so the document must outlive the Readers made from it.
  // where_ grows with each step: from the empty root, at("domains"), item(0), at("rounds"),
  // item(2) and at("at") give "domains[0].rounds[2].at".
  Reader(const ordered_json& value, std::string where) : value_(value), where_(std::move(where)) {}

  [[noreturn]] void fail(std::string_view what) const {
    throw ReportError((where_.empty() ? std::string("the report") : where_) + ": " +
                      std::string(what));
  }
  Reader at(std::string_view key) const {
    if (!value_.is_object()) fail("not an object");
    const auto it = value_.find(std::string(key));
    const std::string where = where_.empty() ? std::string(key) : where_ + "." + std::string(key);
    // This complaint names the missing member itself; fail would name the object that lacks it.
    if (it == value_.end()) throw ReportError(where + ": missing");
    return {*it, where};
  }
  // Checks neither kind nor range: call size() first, which refuses anything but an array, and
  // keep i below it.
  Reader item(std::size_t i) const { return {value_[i], where_ + "[" + std::to_string(i) + "]"}; }
  bool null() const { return value_.is_null(); }
  std::size_t size() const {
    if (!value_.is_array()) fail("not an array");
    return value_.size();
  }
  std::string text() const {
    if (!value_.is_string()) fail("not a string");
    return value_.get<std::string>();
  }
  bool flag() const {
    if (!value_.is_boolean()) fail("not true or false");
    return value_.get<bool>();
  }
  std::uint32_t count() const {
    // The reader keeps a whole number signed when it fits, unsigned beyond.
    const bool whole = value_.is_number_integer() &&
                       (value_.is_number_unsigned() || value_.get<std::int64_t>() >= 0);
    // A value that is not whole ends the test before get is called on it. So -1 and 3.0 fail on
    // the first half, and 4294967296 fails on the second, before the cast could cut it to 0.
    if (!whole || value_.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
      fail("not a whole number from 0 to 4294967295");
    return static_cast<std::uint32_t>(value_.get<std::uint64_t>());
  }
  Moment moment() const {
    const std::optional<Moment> m =
        value_.is_string() ? parse_moment(value_.get<std::string>()) : std::nullopt;
    if (!m) fail("not a time in RFC 3339, UTC, to the second");
    return *m;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < size(); ++i) out.push_back(item(i).text());
    return out;
  }
  // Null gives no value; anything else goes to read, so a value of the wrong kind still throws.
  template <typename T, typename Read>
  std::optional<T> optional(Read read) const {
    if (null()) return std::nullopt;
    return read(*this);
  }

 private:
  const ordered_json& value_;
  std::string where_;
};

Target target_from(const Reader& r) {
  const std::string key = r.at("answer").text();
  std::vector<std::string> answers = r.at("answers").texts();
  // The no-such-domain target has a fixed key and no records, so it is recognised before the key
  // is compared with the list. An empty list under another key goes on to that comparison.
  if (answers.empty() && key == NO_SUCH_DOMAIN_KEY) return no_such_domain_target();
  Target target = records_target(std::move(answers));
  // For the answers "a" and "b" the key must be "a | b"; a file changed in only one of the two
  // places is refused.
  if (target_key(target) != key) r.fail("its answer is not its answers joined with \" | \"");
  return target;
}

Sample sample_from(const Reader& r, bool server) {
  Sample s;
  s.name = r.at("name").text();
  s.ip = r.at("ip").text();
  s.ok = r.at("ok").flag();
  s.answers = r.at("answers").texts();
  // Two files that list the same answers in a different order give the same sample.
  std::sort(s.answers.begin(), s.answers.end());
  s.error = r.at("error").optional<std::string>([](const Reader& v) { return v.text(); });
  s.min_ttl = r.at("min_ttl").optional<std::uint32_t>([](const Reader& v) { return v.count(); });
  const char* extra = server ? "serial" : "expires_in";
  const auto number =
      r.at(extra).optional<std::uint32_t>([](const Reader& v) { return v.count(); });
  (server ? s.serial : s.expires_in) = number;
  // Equal means a contradiction: ok with an error (true and true), or a failure without one (false
  // and false). An ok sample with no answers is let through.
  if (s.ok == s.error.has_value()) r.fail("ok and error say different things");
  if (!s.ok && !s.answers.empty()) r.fail("a failure with answers");
  return s;
}

Round round_from(const Reader& r) {
  Round round;
  round.at = r.at("at").moment();
  round.current = r.at("current").optional<Target>(target_from);
  round.all_current_by =
      r.at("all_current_by").optional<Moment>([](const Reader& v) { return v.moment(); });
  const Reader results = r.at("results");
  for (std::size_t i = 0; i < results.size(); ++i)
    round.resolvers.push_back(sample_from(results.item(i), false));
  const Reader servers = r.at("servers");
  for (std::size_t i = 0; i < servers.size(); ++i)
    round.servers.push_back(sample_from(servers.item(i), true));
  return round;
}

// Reads exactly n digits from position at; the caller must already know that the text is long
// enough. from_chars takes a leading minus and stops at the first character it cannot use, so "-5"
// falls to the sign test and "1:" to the end test.
bool digits(std::string_view text, std::size_t at, std::size_t n, int& value) {
  const char* first = text.data() + at;
  const auto [end, error] = std::from_chars(first, first + n, value);
  return error == std::errc() && end == first + n && *first != '+' && *first != '-';
}

}  // namespace

std::string moment_text(Moment moment) {
  std::string text = rfc3339_utc(moment);
  // floor goes towards the past, so the remainder is 0 to 999 even for a moment before 1970. A
  // remainder of 7 becomes ".007", put in just before the closing Z.
  const auto millis = (moment - std::chrono::floor<std::chrono::seconds>(moment)).count();
  if (millis != 0) {
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03lld", static_cast<long long>(millis));
    text.insert(text.size() - 1, fraction);
  }
  return text;
}

std::optional<Moment> parse_moment(std::string_view text) {
  // "2024-05-01T14:32:05Z" or "2024-05-01T14:32:05.250Z"
  const bool fraction = text.size() == 24 && text[19] == '.';
  // The length test has to come first: the fixed positions here and the digits calls below index
  // the text without checking.
  if ((text.size() != 20 && !fraction) || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
      text[13] != ':' || text[16] != ':' || text.back() != 'Z')
    return std::nullopt;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  if (!digits(text, 0, 4, y) || !digits(text, 5, 2, mo) || !digits(text, 8, 2, d) ||
      !digits(text, 11, 2, h) || !digits(text, 14, 2, mi) || !digits(text, 17, 2, s) ||
      (fraction && !digits(text, 20, 3, ms)))
    return std::nullopt;
  using namespace std::chrono;
  const year_month_day date{year(y), month(static_cast<unsigned>(mo)),
                            day(static_cast<unsigned>(d))};
  // date.ok() turns down days such as 30 February, which the digit tests let through. A leap
  // second, written as 60, is refused as well.
  if (!date.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  return sys_days(date) + hours(h) + minutes(mi) + seconds(s) + milliseconds(ms);
}

std::string_view against_word(Against against) {
  switch (against) {
    case Against::held:
      return "held";
    case Against::early:
      return "early";
    case Against::late:
      return "late";
    case Against::pending:
      return "pending";
    case Against::none:
      break;
  }
  return {};
}

// Timelines and domains are matched by position alone, so both lists must be in the same order. A
// domain past the end of timelines is written with its rounds but without derived members, and it
// still reads back, since those are not needed.
ordered_json report_json(const Recording& recording, const std::vector<Timeline>& timelines) {
  ordered_json domains = ordered_json::array();
  for (std::size_t d = 0; d < recording.domains.size(); ++d) {
    const DomainRecording& domain = recording.domains[d];
    ordered_json item = ordered_json::object();
    item["domain"] = domain.domain;
    item["type"] = domain.type;
    if (d < timelines.size()) {
      const Timeline& t = timelines[d];
      item["current"] = target_json(t.current);
      item["forecast"] = moment_or_null(t.forecast);
      item["all_current_at"] = moment_or_null(t.all_current_at);
      const std::string_view word = against_word(t.against);
      item["against_forecast"] = word.empty() ? ordered_json(nullptr) : ordered_json(word);
      ordered_json lanes = ordered_json::array();
      for (const Lane& lane : t.lanes) lanes.push_back(lane_json(lane));
      item["lanes"] = std::move(lanes);
    }
    ordered_json rounds = ordered_json::array();
    for (const Round& round : domain.rounds) rounds.push_back(round_json(round));
    item["rounds"] = std::move(rounds);
    domains.push_back(std::move(item));
  }
  ordered_json out = ordered_json::object();
  out["report"] = REPORT_KIND;
  out["version"] = quorcore::VERSION;
  out["interval"] = recording.interval;
  out["watching"] = recording.watching;
  out["domains"] = std::move(domains);
  return out;
}

Recording recording_from_json(const ordered_json& document) {
  const Reader doc(document, "");
  // contains comes before at, so that some other JSON object gets this complaint and not "report:
  // missing".
  if (!document.is_object() || !document.contains("report") ||
      doc.at("report").text() != REPORT_KIND)
    throw ReportError("not a dnsprop report (its \"report\" member is not \"" +
                      std::string(REPORT_KIND) + "\")");
  Recording recording;
  const Reader interval = doc.at("interval");
  const std::uint32_t seconds = interval.count();
  // Checked while still unsigned, so the cast to int below only sees 1 to 86400.
  if (seconds < 1 || seconds > MAX_INTERVAL) interval.fail("not from 1 to 86400 seconds");
  recording.interval = static_cast<int>(seconds);
  recording.watching = doc.at("watching").flag();
  const Reader domains = doc.at("domains");
  for (std::size_t d = 0; d < domains.size(); ++d) {
    const Reader item = domains.item(d);
    DomainRecording domain{item.at("domain").text(), item.at("type").text(), {}};
    const Reader rounds = item.at("rounds");
    for (std::size_t r = 0; r < rounds.size(); ++r) {
      Round round = round_from(rounds.item(r));
      // Lookups must stand in time order; two at the same moment are let through.
      if (!domain.rounds.empty() && round.at < domain.rounds.back().at)
        rounds.item(r).fail("earlier than the lookup before it");
      domain.rounds.push_back(std::move(round));
    }
    recording.domains.push_back(std::move(domain));
  }
  return recording;
}

}  // namespace dns_propagation::report
