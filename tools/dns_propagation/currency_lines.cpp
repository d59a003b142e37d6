/*
 * Turns a finished run into the texts and markers that say which answer is current. view_state
 * decides first how much can be said, and the other functions follow its result. currency_lines
 * builds what stays fixed for the run, while row_line and forecast_line take the present moment,
 * so they can be called repeatedly for a countdown. window_verdict separately rewords a copy of
 * the verdict where the freshness data contradicts it.
 */
#include "tools/dns_propagation/currency_lines.h"

#include <algorithm>
#include <unordered_map>

#include "quorcore/text.h"
#include "quorcore/theme.h"
#include "tools/dns_propagation/authority/judgement.h"
#include "tools/dns_propagation/authority/names.h"
#include "tools/dns_propagation/authority/sentences.h"

namespace dns_propagation {
namespace {

namespace theme = quorcore::theme;

constexpr std::string_view NOT_ASKED =
    "The zone's name servers were not asked, so which answer is current is not shown.";

// "prop.test's", or "the root's".
std::string possessive(std::string_view zone) {
  return zone.empty() ? std::string("the root's") : zone_text(zone) + "'s";
}

// "prop.test's name servers ns1.prop.test, ns2.prop.test, serial
// 2024020201": the delegated servers that gave the zone's answer.
std::string zone_source(const AuthorityZone& z) {
  // The zone must have an answer, because `z.answer` is dereferenced below. Servers that are not
  // delegated, gave no answer or gave a different one are left out, so the line credits only those
  // that back the answer shown.
  std::vector<std::string> names;
  for (const AuthorityServer& s : z.servers) {
    if (!s.delegated || !s.answer || *s.answer != *z.answer) continue;
    // Entries sharing a name are listed once, which also keeps the singular "name server" right
    // when one name has two entries.
    if (std::find(names.begin(), names.end(), s.name) == names.end()) names.push_back(s.name);
  }
  std::string text = possessive(z.zone) + (names.size() == 1 ? " name server " : " name servers ") +
                     join(names, ", ");
  if (z.serial) text += ", serial " + std::to_string(*z.serial);
  return text;
}

std::string source_line(const AuthorityView& view) {
  // Zones without an answer are skipped, which keeps the precondition of zone_source.
  std::vector<std::string> parts;
  for (const AuthorityZone& z : view.zones)
    if (z.answer) parts.push_back(zone_source(z));
  return "Current answer from " + join(parts, ", and ");
}

std::string capitalised(std::string_view text) {
  std::string out(text);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z')
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// A group index beyond the freshness data gives Kind::none instead of reading past the end, so
// callers need not check first.
Standing standing_of(const Freshness& f, std::size_t group) {
  Standing s;
  if (group >= f.group_current.size()) return s;
  s.kind = f.group_current[group] ? Standing::Kind::current : Standing::Kind::stale;
  s.old_provider =
      group < f.group_reason.size() && f.group_reason[group] == StaleReason::old_delegation;
  return s;
}

// Whole seconds from `now` until `due`, rounded up; 0 once it has come.
std::uint32_t seconds_until(WallClock::time_point due, WallClock::time_point now) {
  // Tested before the subtraction, because a negative count cast to an unsigned type would become
  // a huge number. Otherwise a part second counts as a whole one: 1.2 s gives 2.
  if (now >= due) return 0;
  return static_cast<std::uint32_t>(std::chrono::ceil<std::chrono::seconds>(due - now).count());
}

}  // namespace

ViewState view_state(const Run& run) {
  // An expected answer takes precedence and needs no authority data, so the available state alone
  // does not mean that `run.authority` holds a value.
  if (run.expected) return ViewState::available;
  if (!run.authority) return ViewState::off;
  return run.authority->answer ? ViewState::available : ViewState::failed;
}

CurrencyLines currency_lines(const Run& run) {
  CurrencyLines lines;
  lines.state = view_state(run);
  lines.rows.assign(run.outcomes.size(), {});
  if (lines.state == ViewState::off) {
    lines.quiet = NOT_ASKED;
    return lines;
  }
  if (lines.state == ViewState::failed) {
    lines.quiet = cannot_tell_sentence(
        run.authority->problem.value_or("the zone's name servers gave no answer"));
    return lines;
  }
  if (run.expected) {
    lines.source = "Current answer as expected: " + target_key(*run.expected);
  } else {
    // Safe to dereference: the state is available and nothing was expected, which view_state
    // allows only when authority is present.
    const AuthorityView& view = *run.authority;
    lines.source = source_line(view);
    for (const AuthorityZone& z : view.zones)
      for (std::string& note : zone_notes(z)) lines.notes.push_back(std::move(note));
    if (view.found_by == FoundBy::resolvers)
      lines.notes.push_back(capitalised(FOUND_BY_RESOLVERS) + ".");
  }

  const Verdict& v = run.verdict;
  const Freshness& f = run.freshness;
  // Without a target nothing can be judged. The source and notes are kept, and every row stays at
  // Kind::none.
  if (!f.target) return lines;
  // Filled in the order of disagreement_order, so that each standing lines up by index with its
  // disagreement line.
  if (!v.disagreement.empty())
    for (const std::size_t g : disagreement_order(v)) lines.groups.push_back(standing_of(f, g));
  // Groups list resolvers by name while rows go by outcome index, so this map joins the two. If a
  // name occurs in several groups, the first one counts.
  std::unordered_map<std::string, std::size_t> group_of;
  for (std::size_t g = 0; g < v.groups.size(); ++g)
    for (const std::string& name : v.groups[g].second) group_of.try_emplace(name, g);
  for (std::size_t i = 0; i < run.outcomes.size(); ++i) {
    const auto it = group_of.find(run.outcomes[i].result.name);
    // An outcome whose name is in no group has nothing to judge and keeps Kind::none.
    if (it == group_of.end()) continue;
    Standing& s = lines.rows[i];
    s = standing_of(f, it->second);
    if (s.kind != Standing::Kind::stale) continue;
    // `reason` is indexed by outcome, unlike the group's reason used in standing_of, and overrides
    // it: members of one group can be stale for different causes.
    if (i < f.reason.size()) s.old_provider = f.reason[i] == StaleReason::old_delegation;
    if (i < f.expires_in.size()) s.expires_in = f.expires_in[i];
  }
  if (f.any_stale()) lines.all_current_by = all_current_by(f, run.finished);
  return lines;
}

std::string group_mark(const Standing& standing) {
  switch (standing.kind) {
    case Standing::Kind::current:
      return "current";
    case Standing::Kind::stale:
      return standing.old_provider ? "stale, old provider" : "stale";
    case Standing::Kind::none:
      break;
  }
  return {};
}

std::string row_line(const Standing& standing, WallClock::time_point finished,
                     WallClock::time_point now) {
  std::string text = group_mark(standing);
  if (standing.kind == Standing::Kind::stale && standing.expires_in) {
    // Counted from the end of the run, not from `now`, so the time left shrinks with each call.
    // With 220 s to expiry, a call 30 s after the run shows 190 s.
    const WallClock::time_point due = finished + std::chrono::seconds(*standing.expires_in);
    text += " \u2014 should refresh in " + span_text(seconds_until(due, now));
  }
  return text;
}

std::string forecast_line(const Run& run, const CurrencyLines& lines, std::string_view by_text,
                          WallClock::time_point now) {
  if (lines.state != ViewState::available) return {};
  // Zero stands both for a moment that has passed and for one that is not known.
  const std::uint32_t left = lines.all_current_by ? seconds_until(*lines.all_current_by, now) : 0;
  return prediction_sentence(run.freshness, by_text, left);
}

Verdict window_verdict(const Run& run, std::string_view by_text) {
  Verdict v = run.verdict;
  const Freshness& f = run.freshness;
  if (view_state(run) != ViewState::available || !f.target) return v;
  // Handled before the stale check below, since resolvers that all deny the name also agree, and
  // would otherwise get the old-answer wording.
  if (all_deny(results_of(run.outcomes))) {
    // judge_run has made the denials one group, judged like any answer.
    if (f.target->kind == Target::Kind::no_such_domain) {
      v.headline = "The name does not exist";
      v.detail = "Every resolver that answered and the zone's name servers say so.";
      v.frame_colour = v.headline_colour = theme::GOOD;
    } else {
      // The detail is left as the verdict had it; only the headline and colours change.
      v.headline = "Not propagated yet";
      v.frame_colour = v.headline_colour = theme::WARN;
    }
    return v;
  }
  // A consistent verdict means the resolvers agree, so one stale answer here means that all who
  // answered are stale.
  if (v.consistent && !v.answered.empty() && f.any_stale()) {
    v.frame_colour = v.headline_colour = theme::WARN;
    v.detail =
        "Every resolver that answered still gives an old answer; the zone's name servers now "
        "give " +
        std::string(quorcore::text::cut(target_key(*f.target), KEY_SHOWN)) + ".";
    // The promise of a time needs both a computed forecast and a text to show for it; if either is
    // missing, the detail ends after the current answer.
    if (!by_text.empty() && f.all_current_in && !f.no_forecast)
      v.detail += " They should all have it by " + std::string(by_text) + ".";
  }
  return v;
}

}  // namespace dns_propagation
