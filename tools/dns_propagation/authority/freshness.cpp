/*
 * Compares what each group of resolvers answered with a wanted answer, the target, and works out
 * how long the ones still giving something else may keep it. Replies are reduced to a remaining
 * cache time and results to a target, so that both sides compare in the same form. The judgement
 * marks groups and single resolvers in parallel vectors, then folds the stale resolvers' times
 * into one wait. The last functions turn that wait into a clock time and into text. Without a
 * target only DNSSEC failures are recorded.
 */
#include "tools/dns_propagation/authority/freshness.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <unordered_map>

#include "tools/dns_propagation/authority/meaning.h"

namespace dns_propagation {
namespace {

constexpr std::uint16_t SOA = quorcore::dnsq::type_constant("SOA");
constexpr int RCODE_NOERROR = quorcore::dnsq::rcode_number("NOERROR");
constexpr int RCODE_NXDOMAIN = quorcore::dnsq::rcode_number("NXDOMAIN");

}  // namespace

// Sorting makes two record sets with the same answers in a different order give equal targets.
Target records_target(std::vector<std::string> answers) {
  std::sort(answers.begin(), answers.end());
  return {Target::Kind::records, std::move(answers)};
}

std::string target_key(const Target& target) {
  if (target.kind == Target::Kind::no_such_domain) return std::string(NO_SUCH_DOMAIN_KEY);
  return answer_key(target.answers);
}

// An error becomes a target only when it says the domain does not exist and is no DNSSEC failure.
// Other errors tell nothing about the records, so they give no value.
std::optional<Target> target_of(const ResolverResult& result) {
  if (result.ok) return records_target(result.answers);
  if (result.error && !result.dnssec_failure && says_no_such_domain(*result.error))
    return no_such_domain_target();
  return std::nullopt;
}

// RFC 2181 has a TTL with its top bit set read as zero: 0x80000000 gives 0, while 0x7FFFFFFF stays
// as it is.
std::uint32_t ttl_seconds(std::uint32_t wire_ttl) {
  return (wire_ttl & 0x80000000U) != 0 ? 0 : wire_ttl;
}

std::optional<std::uint32_t> smallest_ttl(
    const std::vector<quorcore::dnsq::ResourceRecord>& records) {
  std::optional<std::uint32_t> smallest;
  for (const quorcore::dnsq::ResourceRecord& record : records) {
    const std::uint32_t ttl = ttl_seconds(record.ttl);
    // The first record is compared with itself and so seeds the minimum; an empty list leaves no
    // value.
    smallest = std::min(smallest.value_or(ttl), ttl);
  }
  return smallest;
}

std::optional<std::uint32_t> cache_time_left(const quorcore::dnsq::Reply& reply) {
  if (reply.rcode != RCODE_NOERROR && reply.rcode != RCODE_NXDOMAIN) return std::nullopt;
  std::optional<std::uint32_t> left = smallest_ttl(reply.answers);
  // A denial, or an empty answer (also one at the end of a CNAME chain), is
  // cached for as long as the SOA that came with it; positive answers carry
  // no SOA in their authority section.
  const auto soa =
      std::find_if(reply.authority.begin(), reply.authority.end(),
                   [](const quorcore::dnsq::ResourceRecord& r) { return r.type == SOA; });
  if (soa == reply.authority.end()) return left;
  const std::uint32_t soa_ttl = ttl_seconds(soa->ttl);
  // The entry that runs out first decides: a CNAME with 300 s left and an SOA with 60 s give 60.
  // With no answers the SOA's time stands alone.
  return std::min(left.value_or(soa_ttl), soa_ttl);
}

bool Freshness::all_current() const {
  // An empty group list must not count as current, which all_of alone would report.
  if (!target || group_current.empty()) return false;
  return std::all_of(group_current.begin(), group_current.end(), [](bool c) { return c; });
}

bool Freshness::any_stale() const {
  if (!target) return false;
  // A group that failed DNSSEC is not current but not stale either, so it is skipped here and
  // reported by any_failed. A group beyond the end of group_failed counts as not failed.
  for (std::size_t g = 0; g < group_current.size(); ++g)
    if (!group_current[g] && !(g < group_failed.size() && group_failed[g])) return true;
  return false;
}

bool Freshness::any_failed() const {
  return std::any_of(group_failed.begin(), group_failed.end(), [](bool failed) { return failed; });
}

Freshness judge_freshness(const Verdict& verdict, const std::vector<ResolverResult>& results,
                          const std::vector<std::optional<std::uint32_t>>& time_left,
                          const std::optional<Target>& target, std::uint16_t type) {
  Freshness f;
  f.target = target;
  f.stale.assign(results.size(), false);
  f.reason.assign(results.size(), std::nullopt);
  f.expires_in.assign(results.size(), std::nullopt);
  f.group_failed.reserve(verdict.groups.size());
  // Filled before the target is looked at, so any_failed also works when there is none.
  for (std::size_t g = 0; g < verdict.groups.size(); ++g)
    f.group_failed.push_back(g < verdict.group_answers.size() &&
                             verdict.group_answers[g].kind == GroupAnswer::Kind::dnssec_failure);
  if (!target) return f;

  // Display names are unique within a roster, and a group lists its
  // members by name: its first member's result says what the group said.
  std::unordered_map<std::string, std::size_t> place_of;
  // try_emplace keeps the first place should a name occur twice.
  for (std::size_t i = 0; i < results.size(); ++i) place_of.try_emplace(results[i].name, i);

  f.group_current.reserve(verdict.groups.size());
  for (std::size_t g = 0; g < verdict.groups.size(); ++g) {
    const std::vector<std::string>& names = verdict.groups[g].second;
    // A DNSSEC failure is no cached answer that a TTL will end: never
    // current, and none of its resolvers counted stale.
    if (f.group_failed[g]) {
      f.group_current.push_back(false);
      // An empty reason keeps group_reason in step with group_current.
      f.group_reason.emplace_back();
      continue;
    }
    bool current = false;
    if (!names.empty()) {
      const auto first = place_of.find(names.front());
      const std::optional<Target> said =
          first == place_of.end() ? std::nullopt : target_of(results[first->second]);
      current = said && same_meaning(type, *said, *target);
    }
    f.group_current.push_back(current);
    f.group_reason.push_back(current ? std::nullopt : std::optional(StaleReason::cached));
    if (current) continue;
    for (const std::string& name : names) {
      const auto it = place_of.find(name);
      if (it == place_of.end()) continue;
      const std::size_t i = it->second;
      f.stale[i] = true;
      f.reason[i] = StaleReason::cached;
      // A resolver without a known time keeps an empty expires_in, which later leaves the whole
      // forecast without a value.
      if (i < time_left.size()) f.expires_in[i] = time_left[i];
    }
  }
  count_all_current_in(f);
  return f;
}

// The wait is that of the slowest stale resolver: 40 s and 300 s give 300, but 40 s and an unknown
// time give no value. With nobody stale it is 0, even if a group failed DNSSEC. It is computed
// afresh from stale, expires_in and no_forecast, so call it again after changing any of them.
void count_all_current_in(Freshness& f) {
  std::uint32_t latest = 0;
  bool unknown = false;
  for (std::size_t i = 0; i < f.stale.size(); ++i) {
    if (!f.stale[i]) continue;
    if (i < f.expires_in.size() && f.expires_in[i])
      latest = std::max(latest, *f.expires_in[i]);
    else
      unknown = true;
  }
  f.all_current_in = unknown || f.no_forecast ? std::nullopt : std::optional(latest);
}

std::optional<std::chrono::system_clock::time_point> all_current_by(
    const Freshness& freshness, std::chrono::system_clock::time_point now) {
  // For example, 12:00:00.4 plus 30 s is rounded up to 12:00:31.
  if (!freshness.target || !freshness.all_current_in) return std::nullopt;
  // Up to the whole second: a cache's TTL counts whole seconds left, so the
  // true moment may lie just after `now` plus that.
  return std::chrono::ceil<std::chrono::seconds>(now +
                                                 std::chrono::seconds(*freshness.all_current_in));
}

std::string rfc3339_utc(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // floor rounds towards the past even before 1970, so the time of day taken from the difference
  // below is never negative.
  const sys_seconds whole = floor<seconds>(when);
  const sys_days day = floor<days>(whole);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{whole - day};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return buf;
}

// Lower units are cut off, not rounded: 3725 gives "1 h 2 min". Only the unit directly below the
// largest is considered, so 86460 gives "1 d" and its odd minute is dropped.
std::string span_text(std::uint32_t seconds) {
  struct Unit {
    std::uint32_t size;
    const char* name;
  };
  static constexpr Unit UNITS[] = {{86400, "d"}, {3600, "h"}, {60, "min"}, {1, "s"}};
  if (seconds == 0) return "0 s";
  // The two largest units that apply: a countdown of days need not count
  // seconds.
  std::string out;
  for (std::size_t u = 0; u < std::size(UNITS); ++u) {
    if (seconds < UNITS[u].size) continue;
    out = std::to_string(seconds / UNITS[u].size) + ' ' + UNITS[u].name;
    // Seconds have no smaller unit, so the table must not be read past its end.
    if (u + 1 < std::size(UNITS)) {
      const std::uint32_t rest = (seconds % UNITS[u].size) / UNITS[u + 1].size;
      if (rest > 0) out += ' ' + std::to_string(rest) + ' ' + UNITS[u + 1].name;
    }
    break;
  }
  return out;
}

}  // namespace dns_propagation
