/*
 * Turns a domain's recorded rounds into lanes of stretches and compares the forecasts with what
 * the later lookups saw. The constructor sets the picture's bounds and picks the current answer,
 * which has to be known before any sample is added, because a group is marked current or stale
 * when it is created. build then sorts the samples into lanes and answer groups, joins equal
 * neighbours into stretches and judges each lane and the domain as a whole. Lanes and stretches
 * refer to groups and rounds by index.
 */
#include "tools/dns_propagation/report/timeline.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>

namespace dns_propagation::report {
namespace {

// What a lane said at one lookup: an answer group, or a failure.
struct Said {
  // The index in rounds_, not the place in the lane's own list; the two differ once a lane is
  // absent from a round.
  std::size_t round = 0;
  std::optional<std::size_t> group;
  std::string error;
  // Points into the recording, which has to outlive the builder.
  const Sample* sample = nullptr;

  // Cache times are left out of the comparison, so a TTL that counts down does not split a
  // stretch.
  bool same_as(const Said& other) const { return group == other.group && error == other.error; }
};

struct LaneSamples {
  Lane lane;
  std::vector<Said> said;
};

// Good for one build only, since build moves the finished timeline out.
class Builder {
 public:
  Builder(const DomainRecording& recording, std::chrono::seconds tail) : rounds_(recording.rounds) {
    timeline_.domain = recording.domain;
    timeline_.type = recording.type;
    timeline_.lookups = rounds_.size();
    if (rounds_.empty()) return;
    timeline_.start = rounds_.front().at;
    timeline_.last = rounds_.back().at;
    // At least a second is added, so that the last lookup's stretch has some width even with a
    // tail of 0.
    timeline_.end = timeline_.last + std::max(tail, std::chrono::seconds(1));
    // Searches from the newest round back, because the last lookup may not have found out which
    // answer was current.
    for (auto it = rounds_.rbegin(); it != rounds_.rend(); ++it) {
      if (it->current) {
        timeline_.current = it->current;
        current_ = group_answer_of(*it->current);
        break;
      }
    }
  }

  Timeline build() {
    for (std::size_t r = 0; r < rounds_.size(); ++r) {
      for (const Sample& s : rounds_[r].resolvers) add(Lane::Kind::resolver, r, s);
      for (const Sample& s : rounds_[r].servers) add(Lane::Kind::authoritative, r, s);
    }
    // Puts resolvers first and keeps the order of appearance within each kind. The indices in
    // lane_places_ no longer fit after this, so no sample may be added later.
    std::stable_partition(lanes_.begin(), lanes_.end(),
                          [](const LaneSamples& l) { return l.lane.kind == Lane::Kind::resolver; });
    for (LaneSamples& l : lanes_) {
      stretch(l);
      judge(l);
      timeline_.lanes.push_back(std::move(l.lane));
    }
    judge_overall();
    return std::move(timeline_);
  }

 private:
  bool is_current(const std::optional<std::size_t>& group) const {
    return group && timeline_.groups[*group].current;
  }
  bool is_stale(const std::optional<std::size_t>& group) const {
    return group && !timeline_.groups[*group].current;
  }
  // True when round `r` was judged against the answer the picture takes as
  // current, so that its forecasts are about that answer.
  bool under_current(std::size_t r) const {
    // Without the first test, two missing values would compare equal.
    return timeline_.current && rounds_[r].current == timeline_.current;
  }

  // Keys that tell answers and lanes apart exactly, whatever bytes their
  // texts hold: each part with its length before it. A report read from a
  // file may hold any number of either, so they are found by key, not by
  // going through every one.
  static void add_part(std::string& key, std::string_view part) {
    // "ab" and "c" give 2:ab1:c, while "a" and "bc" give 1:a2:bc; simply joined, both would read
    // abc.
    key += std::to_string(part.size());
    key += ':';
    key += part;
  }
  // The kind leads the key, so an empty set of records and a missing domain stay apart though
  // neither has texts.
  static std::string key_of(const GroupAnswer& answer) {
    std::string key(1, static_cast<char>('0' + static_cast<int>(answer.kind)));
    for (const std::string& text : answer.answers) add_part(key, text);
    return key;
  }

  std::size_t group_of(const GroupAnswer& answer) {
    std::vector<Group>& groups = timeline_.groups;
    // The size before the insertion is the index the new group gets, so a new key already holds
    // the right place.
    const auto [it, added] = group_places_.try_emplace(key_of(answer), groups.size());
    if (!added) return it->second;
    Group group{answer, answer_text(answer), current_ && answer == *current_, 0};
    // Counts stale groups only: of stale, current, stale in order of appearance, the stale ones
    // get 0 and 1, and the current one does not use up a colour.
    if (!group.current) group.stale_place = stale_groups_++;
    groups.push_back(std::move(group));
    return groups.size() - 1;
  }

  void add(Lane::Kind kind, std::size_t round, const Sample& sample) {
    // A resolver is known by its name alone; a server has a lane per address.
    std::string key(1, kind == Lane::Kind::resolver ? 'r' : 'a');
    add_part(key, sample.name);
    if (kind == Lane::Kind::authoritative) add_part(key, sample.ip);
    // Keeps an index and not a pointer, since lanes_ may move its elements as it grows.
    const auto [place, added] = lane_places_.try_emplace(std::move(key), lanes_.size());
    if (added) {
      lanes_.push_back({});
      lanes_.back().lane.kind = kind;
      lanes_.back().lane.name = sample.name;
      lanes_.back().lane.ip = sample.ip;
    }
    Said said{round, std::nullopt, {}, &sample};
    if (const std::optional<GroupAnswer> answer = answer_of(sample))
      said.group = group_of(*answer);
    else
      said.error = sample.error.value_or("");
    lanes_[place->second].said.push_back(std::move(said));
  }

  // When the stretch that ends with round `r` gives way: the next lookup of
  // the domain, or the end of the picture after the last.
  Moment until(std::size_t r) const {
    return r + 1 < rounds_.size() ? rounds_[r + 1].at : timeline_.end;
  }

  void stretch(LaneSamples& l) const {
    std::vector<Stretch>& out = l.lane.stretches;
    for (std::size_t i = 0; i < l.said.size(); ++i) {
      const Said& s = l.said[i];
      // A lane absent from a round starts a new stretch even with the same answer: seen in rounds
      // 0, 1 and 3, it gets one stretch for 0 and 1, which ends at round 2's moment, and another
      // for 3.
      const bool continues =
          i > 0 && l.said[i - 1].round + 1 == s.round && l.said[i - 1].same_as(s);
      if (continues) {
        out.back().rounds.push_back(s.round);
        out.back().to = until(s.round);
      } else {
        out.push_back({rounds_[s.round].at,
                       until(s.round),
                       s.group,
                       s.error,
                       {s.round},
                       {},
                       s.sample->min_ttl,
                       std::nullopt,
                       s.sample->expires_in});
      }
      // These two follow the newest sample, while the TTL and cache time given when the stretch
      // was opened remain those of its first.
      out.back().last_lookup = rounds_[s.round].at;
      out.back().last_ttl = s.sample->min_ttl;
    }
  }

  void judge(LaneSamples& l) const {
    Lane& lane = l.lane;
    if (!timeline_.current) return;
    std::optional<std::size_t> last_stale;
    for (std::size_t i = 0; i < l.said.size(); ++i)
      if (is_stale(l.said[i].group)) last_stale = i;
    // The change counts from the first current answer after the last stale one. For stale,
    // current, stale, failure, current that is the fifth sample; the early current answer was not
    // lasting, and the failure decides nothing.
    for (std::size_t i = last_stale ? *last_stale + 1 : 0; i < l.said.size(); ++i) {
      if (is_current(l.said[i].group)) {
        lane.became_current = rounds_[l.said[i].round].at;
        lane.current_throughout = !last_stale;
        break;
      }
    }
    for (const Said& s : l.said) {
      // The first stale answer with a known cache time sets the forecast, and later ones do not
      // move it. A lookup at 12:00:00.400 with 30 seconds left gives 12:00:31.
      if (is_stale(s.group) && under_current(s.round) && s.sample->expires_in) {
        // Rounded up to the second, as the lookup's own prediction is.
        lane.forecast = std::chrono::ceil<std::chrono::seconds>(
            rounds_[s.round].at + std::chrono::seconds(*s.sample->expires_in));
        break;
      }
    }
    std::vector<Moment> stale_at;
    for (const Said& s : l.said)
      if (is_stale(s.group)) stale_at.push_back(rounds_[s.round].at);
    lane.against = against(lane.forecast, lane.became_current, stale_at);
  }

  // A resolver of round `r` that gave a stale answer.
  bool any_stale(std::size_t r) const {
    // A failure has no answer and so does not count as stale.
    for (const Sample& s : rounds_[r].resolvers)
      if (const auto answer = answer_of(s); answer && !(current_ && *answer == *current_))
        return true;
    return false;
  }

  // Looks at resolvers only. A stale answer clears the moment found so far, so what remains is the
  // first answered round after the last stale one. A round in which every resolver failed neither
  // sets nor clears it.
  void judge_overall() {
    if (!timeline_.current) return;
    std::vector<Moment> stale_at;
    std::optional<Moment> all_current;
    for (std::size_t r = 0; r < rounds_.size(); ++r) {
      const Round& round = rounds_[r];
      if (any_stale(r)) {
        stale_at.push_back(round.at);
        all_current.reset();
        if (!timeline_.forecast && under_current(r) && round.all_current_by)
          timeline_.forecast = round.all_current_by;
        continue;
      }
      const bool answered = std::any_of(round.resolvers.begin(), round.resolvers.end(),
                                        [](const Sample& s) { return answer_of(s).has_value(); });
      if (answered && !all_current) all_current = round.at;
    }
    timeline_.all_current_at = all_current;
    timeline_.against = against(timeline_.forecast, timeline_.all_current_at, stale_at);
  }

  // The order of the tests matters, as a stale answer at or after the forecast outranks the rest.
  // For a forecast of 12:00:30, a stale answer at 12:00:40 followed by the change at 12:00:50 is
  // late. Without such an answer, a change at 12:00:20 is early, one at 12:00:30 or after is held,
  // and none yet is pending.
  static Against against(const std::optional<Moment>& forecast, const std::optional<Moment>& became,
                         const std::vector<Moment>& stale_at) {
    if (!forecast) return Against::none;
    const bool stale_after = std::any_of(stale_at.begin(), stale_at.end(), [&](Moment at) {
      return at >= *forecast && (!became || at < *became);
    });
    if (stale_after) return Against::late;
    if (!became) return Against::pending;
    return *became < *forecast ? Against::early : Against::held;
  }

  const std::vector<Round>& rounds_;
  Timeline timeline_;
  std::optional<GroupAnswer> current_;
  std::size_t stale_groups_ = 0;
  std::map<std::string, std::size_t> group_places_;
  std::vector<LaneSamples> lanes_;
  std::map<std::string, std::size_t> lane_places_;
};

}  // namespace

Timeline build_timeline(const DomainRecording& recording, std::chrono::seconds tail) {
  return Builder(recording, tail).build();
}

// Keeps the order of the domains. The interval serves as the tail, so the last stretch reaches to
// about when the next lookup would be due.
std::vector<Timeline> build_timelines(const Recording& recording) {
  std::vector<Timeline> out;
  out.reserve(recording.domains.size());
  for (const DomainRecording& domain : recording.domains)
    out.push_back(build_timeline(domain, std::chrono::seconds(std::max(recording.interval, 1))));
  return out;
}

}  // namespace dns_propagation::report
