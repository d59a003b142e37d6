/*
 * Turns one timeline into an SVG string by appending markup to a single buffer from back to front,
 * since SVG paints later elements over earlier ones: the plot area, the time grid, the lanes with
 * their bars and marks, then the lines for the domain as a whole. The height follows from the lane
 * counts and is settled before anything is written, because the opening tag needs it. Moments get
 * their horizontal place from one mapping, so bars, ticks and marks line up. A drawing object
 * serves a single call: it refers to the caller's data and gives its buffer away at the end.
 */
#include "tools/dns_propagation/report/timeline_svg.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "tools/dns_propagation/report/document.h"
#include "tools/dns_propagation/report/escape.h"
#include "tools/dns_propagation/report/palette.h"

namespace dns_propagation::report {
namespace {

// Geometry, in CSS pixels.
constexpr double NAME_X = 8;
// The plot ends at 210 + 760 = 970, which leaves 30 pixels to its right within TIMELINE_WIDTH; a
// change to one of the three has to fit the others.
constexpr double PLOT_X = 210;
constexpr double PLOT_W = 760;
constexpr double TOP = 36;        // room for the labels of the overall marks
constexpr double LANE_H = 24;     // one lane
constexpr double BAR_H = 16;      // its bar, centred in it
constexpr double HEADING_H = 22;  // the line that heads the authoritative servers
constexpr double AXIS_H = 30;     // tick labels below the lanes
constexpr double LABEL_W = 56;    // a "HH:MM:SS" label in the small font
// Characters of a lane's name shown beside it; the table has the whole name.
constexpr std::size_t NAME_SHOWN = 26;
// Characters of an answer in a stretch's title: a DKIM key is no tooltip.
constexpr std::size_t TITLE_SHOWN = 300;

// Tick steps in seconds, smallest first: the first that gives at most
// MAX_TICKS ticks is used.
constexpr std::array<long long, 18> STEPS{1,   2,   5,    10,   15,   30,    60,    120,   300,
                                          600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400};
constexpr long long MAX_TICKS = 8;

// "%.2f" writes two decimals even for a whole number, so stripping zeros stops at the point at the
// latest and cannot eat into the whole part: 210.00 becomes 210 and 12.50 becomes 12.5.
std::string number(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", value);
  std::string out = buf;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

std::string attr(std::string_view name, double value) {
  return " " + std::string(name) + "=\"" + number(value) + "\"";
}

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

class Drawing {
 public:
  Drawing(const Timeline& t, const LocalTime& local_time, std::string_view id)
      : t_(t), local_time_(local_time), id_(id) {
    // Only the number of resolvers is kept, not their places, so the drawing relies on the
    // resolvers coming before the servers in t.lanes.
    resolvers_ =
        static_cast<std::size_t>(std::count_if(t.lanes.begin(), t.lanes.end(), [](const Lane& l) {
          return l.kind == Lane::Kind::resolver;
        }));
    // Three resolvers and two servers give 36 + 3 * 24 = 108, then 22 + 2 * 24 more for the
    // heading and the servers, so 178. draw() must advance y by the same amounts, or the lanes
    // leave the plot area.
    lanes_bottom_ = TOP + static_cast<double>(resolvers_) * LANE_H;
    if (resolvers_ < t.lanes.size())
      lanes_bottom_ += HEADING_H + static_cast<double>(t.lanes.size() - resolvers_) * LANE_H;
  }

  // May be called once per object, as it moves the buffer out when it returns.
  std::string draw() {
    const double height = lanes_bottom_ + AXIS_H;
    out_ += "<svg class=\"timeline\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
            std::to_string(TIMELINE_WIDTH) + " " + number(height) + "\" width=\"" +
            std::to_string(TIMELINE_WIDTH) + "\" height=\"" + number(height) +
            "\" role=\"img\" aria-label=\"" +
            html_text("Timeline of " + t_.domain + " " + t_.type) + "\">\n";
    // The pattern for failed stretches is defined once here, and stretch() refers to it by the
    // same hatch_id().
    out_ += "<defs><pattern id=\"" + hatch_id() +
            "\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
            "patternTransform=\"rotate(45)\"><rect class=\"hatch-ground\" width=\"6\" "
            "height=\"6\"/><rect width=\"3\" height=\"6\" fill=\"" +
            std::string(FAILED_COLOUR) + "\"/></pattern></defs>\n";
    plot();
    ticks();
    double y = TOP;
    for (std::size_t i = 0; i < t_.lanes.size(); ++i) {
      // Reached only when a server lane follows the resolvers, the same condition under which the
      // constructor made room for the heading.
      if (i == resolvers_) {
        out_ += "<text class=\"heading\"" + attr("x", NAME_X) + attr("y", y + HEADING_H - 7) +
                ">Authoritative servers</text>\n";
        y += HEADING_H;
      }
      lane(t_.lanes[i], y);
      y += LANE_H;
    }
    // Comes after the lanes so that its lines cross over the bars instead of being hidden by them.
    overall();
    out_ += "</svg>\n";
    // A member is not moved implicitly on return, so without std::move the whole text would be
    // copied.
    return std::move(out_);
  }

 private:
  // Ids are shared by the whole page, so two drawings with the same id would both take their
  // hatching from one pattern.
  std::string hatch_id() const { return "hatch-" + std::string(id_); }
  std::string time(Moment m) const { return html_escape(local_time_(m)); }

  // Maps a moment linearly onto the plot: 150 seconds into a span of 600 is a quarter of the way,
  // 210 + 0.25 * 760 = 400. A moment outside the timeline is clamped to the nearer edge, so
  // callers that care, such as forecast_mark(), have to test for that themselves. With an empty
  // span everything lands on the left edge, which avoids a division by zero.
  double x_of(Moment m) const {
    const double span = static_cast<double>((t_.end - t_.start).count());
    const double at = static_cast<double>((std::clamp(m, t_.start, t_.end) - t_.start).count());
    return PLOT_X + (span > 0 ? at / span * PLOT_W : 0.0);
  }

  void plot() {
    out_ += "<rect class=\"plot\"" + attr("x", PLOT_X) + attr("y", TOP) + attr("width", PLOT_W) +
            attr("height", lanes_bottom_ - TOP) + " data-from=\"" + moment_text(t_.start) +
            "\" data-to=\"" + moment_text(t_.end) + "\"/>\n";
    // After the last lookup the lanes show what it found.
    const double last = x_of(t_.last);
    // The band reaches from the last lookup to the right edge of the plot, and has no width when
    // the timeline ends at its last lookup.
    out_ += "<rect class=\"after-last\"" + attr("x", last) + attr("y", TOP) +
            attr("width", PLOT_X + PLOT_W - last) + attr("height", lanes_bottom_ - TOP) +
            "><title>After the last lookup (" + time(t_.last) +
            "): the answers it found</title></rect>\n";
  }

  void ticks() {
    using std::chrono::seconds;
    // Rounded up, so that a part of a second still counts. A span of 100 seconds passes over 10,
    // since 100 / 10 is more than MAX_TICKS, and takes 15, since 100 / 15 is 6.
    const long long span = std::chrono::ceil<seconds>(t_.end - t_.start).count();
    // Stands when no step is large enough: from nine days on the ticks stay a day apart and simply
    // grow in number.
    long long step = STEPS.back();
    for (const long long s : STEPS) {
      if (span / s <= MAX_TICKS) {
        step = s;
        break;
      }
    }
    // Rounding the start up and the end down to whole seconds keeps every tick inside the plot,
    // where x_of() does not have to clamp it.
    const long long first = std::chrono::ceil<seconds>(t_.start).time_since_epoch().count();
    const long long last = std::chrono::floor<seconds>(t_.end).time_since_epoch().count();
    out_ += "<g class=\"axis\">\n";
    // Starts at the first multiple of the step since the epoch, not at the first lookup, so ticks
    // fall on round times: with a step of 15, a start at 1003 gives (1003 + 14) / 15 * 15 = 1005.
    for (long long at = (first + step - 1) / step * step; at <= last; at += step) {
      const Moment m{seconds(at)};
      const double x = x_of(m);
      out_ += "<line class=\"grid\"" + attr("x1", x) + attr("x2", x) + attr("y1", TOP) +
              attr("y2", lanes_bottom_ + 4) + "/><text class=\"tick\"" + attr("x", x) +
              attr("y", lanes_bottom_ + 18) + ">" + time(m) + "</text>\n";
    }
    out_ += "</g>\n";
  }

  // Builds the tooltip as escaped text, one fact to a line, ready to stand inside <title>. The
  // parts that are not known are left out, and "current" or "stale" is said only when the timeline
  // has a current answer to compare with.
  std::string stretch_title(const Lane& lane, const Stretch& s) const {
    std::string title = html_text(lane.name) + ", " + html_text(lane.ip) + "\n";
    if (s.group) {
      const Group& g = t_.groups[*s.group];
      title += html_text(g.text, TITLE_SHOWN);
      if (t_.current) title += g.current ? " (current)" : " (stale)";
    } else {
      title += "failed: " + html_text(s.error, TITLE_SHOWN);
    }
    if (s.first_ttl) {
      title += "\nttl " + std::to_string(*s.first_ttl);
      // A single lookup has no second TTL to tell of, and equal ones need no repeating. The last
      // lookup may have had no TTL although the first did, hence "none".
      if (s.rounds.size() > 1 && s.last_ttl != s.first_ttl)
        title += " at the first lookup, " +
                 (s.last_ttl ? std::to_string(*s.last_ttl) : std::string("none")) + " at the last";
    }
    if (s.expires_in) title += "\n" + span_text(*s.expires_in) + " left in its cache";
    const std::size_t n = s.rounds.size();
    title += "\n" + plural(n, "lookup", "lookups") + " at " + time(s.from);
    if (n > 1) title += " to " + time(s.last_lookup);
    return title;
  }

  void lane(const Lane& lane, double y) {
    // Centres the bar: (24 - 16) / 2 leaves 4 pixels above and below it.
    const double bar_y = y + (LANE_H - BAR_H) / 2;
    const bool resolver = lane.kind == Lane::Kind::resolver;
    out_ += "<g class=\"lane\" data-lane=\"" + html_text(lane.name) + "\" data-ip=\"" +
            html_text(lane.ip) + "\" data-kind=\"" + (resolver ? "resolver" : "authoritative") +
            "\">\n";
    out_ += "<rect class=\"track\"" + attr("x", PLOT_X) + attr("y", bar_y) + attr("width", PLOT_W) +
            attr("height", BAR_H) + "/>";
    // Cut to NAME_SHOWN to stay clear of the plot; the <title> below carries the whole name.
    std::string name = html_text(lane.name, NAME_SHOWN);
    if (!resolver) name += " <tspan class=\"ip\">" + html_text(lane.ip) + "</tspan>";
    out_ += "<text class=\"name\"" + attr("x", NAME_X) + attr("y", bar_y + BAR_H - 4) + ">" + name +
            "<title>" + html_text(lane.name) + ", " + html_text(lane.ip) + "</title></text>\n";
    // The bars go first and the marks after them, because a later bar would cover a mark.
    for (const Stretch& s : lane.stretches) stretch(lane, s, bar_y);
    if (lane.forecast) forecast_mark(lane, bar_y);
    // A lane that was current throughout never changed, so there is no moment to label.
    if (lane.became_current && !lane.current_throughout) became_mark(lane, bar_y);
    out_ += "</g>\n";
  }

  void stretch(const Lane& lane, const Stretch& s, double bar_y) {
    const double x = x_of(s.from);
    std::string fill;
    out_ += "<rect class=\"stretch";
    if (s.group) {
      const Group& g = t_.groups[*s.group];
      out_ += g.current ? " current" : " stale";
      fill = std::string(group_colour(g));
    } else {
      out_ += " failed";
      fill = "url(#" + hatch_id() + ")";
    }
    // The width is the difference of two mapped places, so a stretch ends exactly where one
    // starting at its end moment begins, with no gap from separate rounding of durations.
    out_ += "\"" + attr("x", x) + attr("y", bar_y) + attr("width", x_of(s.to) - x) +
            attr("height", BAR_H);
    out_ += " fill=\"" + fill + "\" data-from=\"" + moment_text(s.from) + "\" data-to=\"" +
            moment_text(s.to) + "\"";
    if (s.group) out_ += " data-group=\"" + std::to_string(*s.group) + "\"";
    out_ += "><title>" + stretch_title(lane, s) + "</title></rect>\n";
  }

  // A forecast within the timeline is a diamond centred on its moment. One past the end is clamped
  // by x_of() to the right edge and drawn as a triangle whose tip points onwards from there, while
  // data-at and the title keep the real moment.
  void forecast_mark(const Lane& lane, double bar_y) {
    const double x = x_of(*lane.forecast);
    const double cy = bar_y + BAR_H / 2;
    const bool beyond = *lane.forecast > t_.end;
    const std::string d = beyond
                              ? "M" + number(x - 6) + " " + number(cy - 5) + "L" + number(x) + " " +
                                    number(cy) + "L" + number(x - 6) + " " + number(cy + 5) + "Z"
                              : "M" + number(x) + " " + number(cy - 5) + "L" + number(x + 5) + " " +
                                    number(cy) + "L" + number(x) + " " + number(cy + 5) + "L" +
                                    number(x - 5) + " " + number(cy) + "Z";
    out_ += std::string("<path class=\"forecast") + (beyond ? " beyond" : "") + "\" d=\"" + d +
            "\" data-at=\"" + moment_text(*lane.forecast) + "\"><title>Forecast for " +
            html_text(lane.name) + ": the current answer by " + time(*lane.forecast) +
            "</title></path>\n";
  }

  void became_mark(const Lane& lane, double bar_y) {
    const double x = x_of(*lane.became_current);
    // The label goes to the right of the line while it ends within the plot, that is up to x = 970
    // - 56 - 4 = 910; beyond that it is anchored by its end and stands to the left.
    const bool fits = x + 4 + LABEL_W <= PLOT_X + PLOT_W;
    out_ += "<line class=\"became\"" + attr("x1", x) + attr("x2", x) + attr("y1", bar_y - 2) +
            attr("y2", bar_y + BAR_H + 2) + "/><text class=\"became\"" +
            attr("x", fits ? x + 4 : x - 4) + attr("y", bar_y + BAR_H - 4) +
            (fits ? "" : " text-anchor=\"end\"") + " fill=\"" + std::string(ON_COLOUR) +
            "\" data-at=\"" + moment_text(*lane.became_current) + "\">" +
            time(*lane.became_current) + "<title>" + html_text(lane.name) +
            " gave the current answer from " + time(*lane.became_current) + " on</title></text>\n";
  }

  // A line across every lane with its label above them.
  void across(std::string_view cls, Moment m, const std::string& label, double label_y) {
    const double x = x_of(m);
    // Unlike the labels in the lanes, these stand above the plot and may run past its right edge,
    // so the limit is the whole picture: 130 pixels are kept for the text, and from x = 870 on it
    // turns to the left.
    const bool fits = x + 130 <= TIMELINE_WIDTH;
    out_ += "<line class=\"" + std::string(cls) + "\"" + attr("x1", x) + attr("x2", x) +
            attr("y1", TOP - 6) + attr("y2", lanes_bottom_) + " data-at=\"" + moment_text(m) +
            "\"/><text class=\"" + std::string(cls) + "\"" + attr("x", fits ? x + 3 : x - 3) +
            attr("y", label_y) + (fits ? "" : " text-anchor=\"end\"") + ">" + label + "</text>\n";
  }

  // The two labels have baselines of their own, 36 - 22 = 14 and 36 - 9 = 27, so they stay legible
  // when their moments are close together.
  void overall() {
    if (t_.forecast)
      across("forecast-all", *t_.forecast, "forecast " + time(*t_.forecast), TOP - 22);
    // When everything was current from the first lookup on, no spread was seen and the line would
    // only mark the left edge.
    if (t_.all_current_at && t_.all_current_at != t_.start)
      across("all-current", *t_.all_current_at, "all current " + time(*t_.all_current_at), TOP - 9);
  }

  // The timeline, the formatter and the id are referred to, not copied, so they must outlive the
  // object.
  const Timeline& t_;
  const LocalTime& local_time_;
  std::string_view id_;
  std::size_t resolvers_ = 0;
  double lanes_bottom_ = TOP;
  std::string out_;
};

}  // namespace

std::string timeline_svg(const Timeline& timeline, const LocalTime& local_time,
                         std::string_view id) {
  return Drawing(timeline, local_time, id).draw();
}

}  // namespace dns_propagation::report
