// A watched domain as a timeline: one lane per resolver and per
// authoritative server, each a row of stretches in time coloured by the
// answer it gave, with when it became current and what was forecast for it.
// Pure: built from the recorded rounds alone (recording.h), so that a watch
// and a redraw from its JSON make the same picture.
//
// Which answer is current is the one the last lookup that could tell took as
// current: the picture is about how that answer spread, so an answer the
// authoritative servers gave before a change shows as stale throughout, even
// at lookups when it was still the current one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/dns_propagation/report/recording.h"

namespace dns_propagation::report {

// One distinct answer of the domain's lanes, in order of first appearance.
struct Group {
  GroupAnswer answer;
  std::string text;  // answer_text, exact (the page makes it visible)
  bool current = false;
  std::size_t stale_place = 0;  // among the groups that are not current, from 0
};

// Consecutive lookups of one lane that gave the same answer (or failed the
// same way). It lasts from the first of them to the lane's next lookup; the
// stretch of the domain's last lookup lasts to the timeline's end.
struct Stretch {
  Moment from, to;
  std::optional<std::size_t> group;  // no value: the lookups failed
  std::string error;                 // the failure, when failed
  std::vector<std::size_t> rounds;   // the domain's rounds it covers
  Moment last_lookup;                // the moment of the last of them
  // The smallest TTL that its first and its last lookup saw, and the cache
  // time left that its first lookup gave for a stale answer.
  std::optional<std::uint32_t> first_ttl, last_ttl, expires_in;
};

// How the moment a stale resolver became current compares with its forecast.
enum class Against {
  none,     // nothing was forecast
  held,     // current at the first lookup at or after the forecast
  early,    // current before the forecast
  late,     // still stale at a lookup at or after the forecast
  pending,  // not current yet, and the forecast has not passed
};

struct Lane {
  enum class Kind { resolver, authoritative };
  Kind kind = Kind::resolver;
  std::string name, ip;
  std::vector<Stretch> stretches;
  // The first lookup that gave the current answer after the last one that
  // gave another (failures in between do not count); no value while the
  // last answer is not the current one, or when none is known.
  std::optional<Moment> became_current;
  bool current_throughout = false;  // never gave another answer
  // From the first lookup, under the current answer, that found it stale
  // with a known cache time: when that cache should let its answer go.
  std::optional<Moment> forecast;
  Against against = Against::none;
};

struct Timeline {
  std::string domain, type;
  Moment start, last, end;  // first lookup, last lookup, right edge of the picture
  std::size_t lookups = 0;
  std::optional<Target> current;  // the current answer (see above)
  std::vector<Group> groups;
  std::vector<Lane> lanes;  // resolvers in first-seen order, then the servers
  // The first forecast, under the current answer, that every resolver would
  // give it; and the first lookup at which every resolver that answered did.
  std::optional<Moment> forecast;
  std::optional<Moment> all_current_at;
  Against against = Against::none;
};

// The timeline of one domain's rounds; the last lookup's answers are drawn
// for `tail` past it (the time until a next lookup would have come).
Timeline build_timeline(const DomainRecording& recording, std::chrono::seconds tail);

// One timeline per domain of the recording, with its interval as the tail
// (at least a second).
std::vector<Timeline> build_timelines(const Recording& recording);

}  // namespace dns_propagation::report
