// A timeline (timeline.h) drawn as inline SVG: the lanes one under another,
// time from left to right, each stretch a bar in its answer's colour with
// its answer, TTL and time in an SVG <title> (what a browser shows on
// hover), the moment each lane became current labelled, the forecasts
// marked, and a time axis below. Nothing but the drawing: the page around it
// is page.h's.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "tools/dns_propagation/report/timeline.h"

namespace dns_propagation::report {

// A moment as the local time of day, "HH:MM:SS", as dnsprop's change lines
// print it.
using LocalTime = std::function<std::string(std::chrono::system_clock::time_point)>;

// The picture is this wide in CSS pixels; the page lets it shrink.
inline constexpr int TIMELINE_WIDTH = 1000;

// The SVG element of `timeline`. `id` is unique in the page (the hatching's
// pattern is named after it). Every stretch is a <rect class="stretch ...">
// whose data-from and data-to give its moments (RFC 3339), inside the
// <rect class="plot"> whose data-from and data-to give the moments at its
// left and right edges.
std::string timeline_svg(const Timeline& timeline, const LocalTime& local_time,
                         std::string_view id);

}  // namespace dns_propagation::report
