// The report as one self-contained web page: no script, font or image from
// anywhere, inline CSS and SVG only, readable with JavaScript off, in the
// product's palette and fonts, light or dark as the reader's system prefers,
// and one A4 page in landscape per domain when printed. Above each domain's
// timeline (timeline_svg.h) a table gives every resolver's and server's
// outcome; the report's JSON (document.h) rides along in a
// <script type="application/json"> block, which no browser runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/dns_propagation/report/recording.h"
#include "tools/dns_propagation/report/timeline.h"
#include "tools/dns_propagation/report/timeline_svg.h"

namespace dns_propagation::report {

// The page's Content-Security-Policy, given in a <meta> element: nothing may
// be fetched, and only the page's own styles apply.
inline constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'none'; style-src 'unsafe-inline'; img-src data:";

// The page for `recording`, whose timelines are `timelines` (one per domain,
// from build_timelines), with times shown by `local_time`.
std::string report_page(const Recording& recording, const std::vector<Timeline>& timelines,
                        const LocalTime& local_time);

// The page's style sheet (page_style.cpp).
std::string page_style();

}  // namespace dns_propagation::report
