// What the window says about which answer is current, beside the verdict:
// where the current answer comes from, which group and which resolver is
// current or stale, when the rest should catch up, and the verdict's texts
// where the view shows them to be wrong. Pure: the window draws it, and
// says the countdowns again each second for the moment it is then.
//
// Where the run has no authoritative answer (the view was off, or it
// failed), the verdict stays as judge() made it and one quiet line says
// why; nothing else is added.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/dns_propagation/job.h"
#include "tools/dns_propagation/verdict.h"

namespace dns_propagation {

using WallClock = std::chrono::system_clock;

// What the run can tell about what is current.
enum class ViewState {
  off,        // the servers were not asked
  failed,     // they were, and which answer is current cannot be told
  available,  // the servers' answer is known
};
ViewState view_state(const Run& run);

// A group's or a resolver's standing against the current answer.
struct Standing {
  enum class Kind { none, current, stale } kind = Kind::none;
  bool old_provider = false;  // stale: it follows the old delegation
  // Stale: seconds from the run's end until its cache should let go, when
  // known.
  std::optional<std::uint32_t> expires_in;
};

struct CurrencyLines {
  ViewState state = ViewState::off;
  // Off or failed: the one line that says so.
  std::string quiet;
  // Available: "Current answer from prop.test's name servers ns1.prop.test,
  // ns2.prop.test, serial 2024020201".
  std::string source;
  // Available: what the servers show besides (a provider move, servers out
  // of step, servers without an answer, a zone found through the
  // resolvers), as dnsprop says it.
  std::vector<std::string> notes;
  // Per disagreement line of the verdict, in its order.
  std::vector<Standing> groups;
  // Per result, in list order; all none unless available.
  std::vector<Standing> rows;
  // Available with some resolver stale: the moment by which all should be
  // current, when it can be told.
  std::optional<WallClock::time_point> all_current_by;
};

CurrencyLines currency_lines(const Run& run);

// A group's marker after its count line: "current", "stale" or "stale, old
// provider"; empty for none.
std::string group_mark(const Standing& standing);

// A resolver's line under its answers at `now`: "current", "stale — should
// refresh in 3 min 40 s" (its time left counted down from the run's end),
// "stale, old provider — should refresh in ..." or "stale" when its time is
// unknown; empty for none.
std::string row_line(const Standing& standing, WallClock::time_point finished,
                     WallClock::time_point now);

// The forecast at `now` with `by_text`, the local time of day of
// all_current_by: "All resolvers should give the current answer by
// 14:05:12, in at most 4 min 12 s." counting down, or why that cannot be
// told; empty when nothing is stale or the view is not available.
std::string forecast_line(const Run& run, const CurrencyLines& lines, std::string_view by_text,
                          WallClock::time_point now);

// The run's verdict as the window shows it. With the view available: an
// agreement on a stale answer in WARN, saying so ("Every resolver that
// answered still gives an old answer; the zone's name servers now give %s.
// They should all have it by %s.", the second sentence with `by_text` when
// there is a forecast); a name that every resolver and the zone's servers
// deny: "The name does not exist" in GOOD; a name that every resolver
// denies while the zone's servers serve it: "Not propagated yet" in WARN.
// Otherwise the verdict as it stands.
Verdict window_verdict(const Run& run, std::string_view by_text);

}  // namespace dns_propagation
