// The report as JSON: the recorded lookups, so that a report can be redrawn
// or compared later, and beside them what the timeline made of each lane.
// The same document goes into the page and into --report FILE.json;
// dnsprop's README describes every member.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/dns_propagation/report/recording.h"
#include "tools/dns_propagation/report/timeline.h"

namespace dns_propagation::report {

// What the document's "report" member says, so that another JSON file is
// not taken for one.
inline constexpr std::string_view REPORT_KIND = "dnsprop watch";

// A document that is not a report, or a member of the wrong kind; what()
// names the member ("domains[0].rounds[2].at: not a time in RFC 3339").
struct ReportError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A moment as RFC 3339 in UTC, "2024-05-01T14:32:05Z", with milliseconds
// when there are any ("2024-05-01T14:32:05.250Z"), and back; no value for
// anything else (other offsets and other fractions included).
std::string moment_text(Moment moment);
std::optional<Moment> parse_moment(std::string_view text);

// "held", "early", "late", "pending"; empty for none.
std::string_view against_word(Against against);

nlohmann::ordered_json report_json(const Recording& recording,
                                   const std::vector<Timeline>& timelines);

// The recording of a report document. The members derived from it (the
// lanes and what was made of them) are not read: they are drawn again.
// Throws ReportError.
Recording recording_from_json(const nlohmann::ordered_json& document);

}  // namespace dns_propagation::report
