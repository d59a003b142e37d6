/*
 * Builds the whole HTML report as one string. render goes from the head to the closing tag and
 * calls a method for each part, which appends its markup to out_, so the order of the calls is the
 * order of the page. Each timeline gets a section with a verdict, a table of its lanes, the
 * drawing and a legend. The recording itself supplies only the interval, the watching flag and the
 * JSON block; the rest is read from the timelines, whose text goes through html_text before it is
 * appended here.
 */
#include "tools/dns_propagation/report/page.h"

#include <algorithm>

#include "quorcore/store.h"
#include "quorcore/theme.h"
#include "tools/dns_propagation/report/document.h"
#include "tools/dns_propagation/report/escape.h"
#include "tools/dns_propagation/report/palette.h"

namespace dns_propagation::report {
namespace {

// Characters of an answer shown in the table and the legend, as the
// verdict's count lines cut a key; the JSON block keeps every byte.
constexpr std::size_t ANSWER_SHOWN = KEY_SHOWN;

// Zero takes the plural form: "0 lookups", "1 lookup", "2 lookups".
std::string plural(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Holds references to its three arguments, so they must outlive it. render moves out_ away at the
// end, so one Page is good for one call.
class Page {
 public:
  Page(const Recording& recording, const std::vector<Timeline>& timelines,
       const LocalTime& local_time)
      : recording_(recording), timelines_(timelines), local_time_(local_time) {}

  std::string render() {
    head();
    out_ += "<body>\n";
    header();
    out_ += "<main>\n";
    if (timelines_.size() > 1) overview();
    for (std::size_t d = 0; d < timelines_.size(); ++d) section(timelines_[d], d);
    if (timelines_.empty()) out_ += "<p class=\"verdict\">Nothing was looked up.</p>\n";
    out_ += "</main>\n<footer>Drawn by dnsprop " + std::string(quorcore::VERSION) +
            " &middot; <a href=\"" + std::string(quorcore::theme::SITE) + "\">" +
            std::string(quorcore::theme::SITE_DOMAIN) + "</a></footer>\n";
    data();
    out_ += "</body>\n</html>\n";
    return std::move(out_);
  }

 private:
  // The caller's own wording of a time is escaped. The output of moment_text below goes in as it
  // is, being only digits, punctuation, T and Z.
  std::string time(Moment m) const { return html_escape(local_time_(m)); }
  std::string time_element(Moment m) const {
    return "<time datetime=\"" + moment_text(m) + "\">" + time(m) + "</time>";
  }

  // Returns markup whose text is already escaped, so callers must append it without escaping it
  // again.
  std::string what(const Timeline& t) const {
    return "<span class=\"mono\">" + html_text(t.domain) + "</span> " + html_text(t.type);
  }

  void head() {
    std::string title = "Propagation report";
    // Only a lone domain gets into the title, cut at 80 characters; with several or none the
    // general title stays.
    if (timelines_.size() == 1)
      title = html_text(timelines_[0].domain, 80) + " " + html_text(timelines_[0].type) +
              ": propagation report";
    // The policy stands ahead of the icon and the style block because a policy in a meta element
    // governs only what comes after it.
    out_ +=
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
        std::string(CONTENT_SECURITY_POLICY) +
        "\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta name=\"color-scheme\" content=\"light dark\">\n"
        "<meta name=\"generator\" content=\"dnsprop " +
        std::string(quorcore::VERSION) + "\">\n<title>" + title +
        "</title>\n"
        // An empty icon, so that a browser asks nobody for one.
        "<link rel=\"icon\" href=\"data:,\">\n<style>\n" +
        page_style() + "</style>\n</head>\n";
  }

  void header() {
    out_ += "<header>\n<h1>Propagation of ";
    if (timelines_.size() == 1)
      out_ += what(timelines_[0]);
    else
      out_ += plural(timelines_.size(), "domain", "domains");
    out_ += "</h1>\n<p class=\"sub\">Watched by dnsprop";
    std::size_t lookups = 0;
    std::optional<Moment> first, last;
    for (const Timeline& t : timelines_) {
      // A domain without lookups is passed over, so that its start and last cannot stretch the
      // range shown.
      if (t.lookups == 0) continue;
      lookups += t.lookups;
      first = first ? std::min(*first, t.start) : t.start;
      last = last ? std::max(*last, t.last) : t.last;
    }
    if (first && last) {
      out_ += ": " + plural(lookups, "lookup", "lookups") + " from " + time_element(*first) +
              " to " + time_element(*last) + ", waiting " +
              span_text(static_cast<std::uint32_t>(recording_.interval)) +
              " between them. Times are local; the first lookup was at " + rfc3339_utc(*first) +
              ".";
    } else {
      out_ += ".";
    }
    if (recording_.watching)
      out_ +=
          " <strong>Still watching:</strong> this page is written again after every round; "
          "reload it to see the latest.";
    out_ += "</p>\n</header>\n";
  }

  void overview() {
    out_ +=
        "<table class=\"overview\">\n<thead><tr><th>Domain</th><th>Type</th><th>Lookups</th>"
        "<th>All current since</th><th>Forecast</th></tr></thead>\n<tbody>\n";
    for (std::size_t d = 0; d < timelines_.size(); ++d) {
      const Timeline& t = timelines_[d];
      // The link here and the id in section both come from section_id, so index 0 is "domain-1" in
      // both places.
      out_ += "<tr><td class=\"mono\"><a href=\"#" + section_id(d) + "\">" +
              html_text(t.domain, ANSWER_SHOWN) + "</a></td><td>" + html_text(t.type) +
              "</td><td>" + std::to_string(t.lookups) + "</td><td>" +
              (t.all_current_at ? time_element(*t.all_current_at) : std::string("&mdash;")) +
              "</td><td>" + (t.forecast ? time_element(*t.forecast) : std::string("&mdash;")) +
              "</td></tr>\n";
    }
    out_ += "</tbody>\n</table>\n";
  }

  static std::string section_id(std::size_t d) { return "domain-" + std::to_string(d + 1); }

  void section(const Timeline& t, std::size_t d) {
    out_ += "<section class=\"domain\" id=\"" + section_id(d) + "\">\n";
    // With a single domain the page's main heading already names it.
    if (timelines_.size() > 1) out_ += "<h2>" + what(t) + "</h2>\n";
    verdict(t);
    summary(t);
    // The last argument is different for each section, "d1" for the first, as several drawings can
    // share the page.
    out_ += "<figure>\n" + timeline_svg(t, local_time_, "d" + std::to_string(d + 1));
    legend(t);
    out_ += "</figure>\n</section>\n";
  }

  // Against the forecast, in words: "held", "early by 3 s", "late by 8 s".
  static std::string against_text(Against against, const std::optional<Moment>& forecast,
                                  const std::optional<Moment>& became) {
    // The later moment must come first: a negative difference would wrap to a huge number in the
    // unsigned cast. With a forecast of 14:32:10 and a change at 14:32:07.400, the 2.6 s between
    // them round to 3.
    const auto seconds = [](Moment a, Moment b) {
      return span_text(
          static_cast<std::uint32_t>(std::chrono::round<std::chrono::seconds>(a - b).count()));
    };
    // The optionals are read here without a check: early needs both moments, and late needs the
    // forecast whenever became is set. The timeline has to keep to that when it chooses the word.
    switch (against) {
      case Against::held:
        return "held";
      case Against::early:
        return "early by " + seconds(*forecast, *became);
      case Against::late:
        return became ? "late by " + seconds(*became, *forecast) : "late: not current yet";
      case Against::pending:
        return "not passed yet";
      case Against::none:
        break;
    }
    return "&mdash;";
  }

  void verdict(const Timeline& t) {
    std::size_t resolvers = 0, behind = 0;
    for (const Lane& lane : t.lanes) {
      if (lane.kind != Lane::Kind::resolver) continue;
      ++resolvers;
      const bool answered = std::any_of(lane.stretches.begin(), lane.stretches.end(),
                                        [](const Stretch& s) { return s.group.has_value(); });
      if (answered && !lane.became_current) ++behind;
    }
    std::string cls = "unknown", text;
    // The order of the cases matters: no lookups and no known current answer are dealt with first,
    // so "good" and "stale" are said only where there is an answer to measure against.
    if (t.lookups == 0) {
      text = "Nothing was looked up.";
    } else if (!t.current) {
      text =
          "Which answer is current cannot be told: no lookup had an authoritative answer "
          "(or one given with --expect).";
    } else if (t.all_current_at) {
      cls = "good";
      text =
          "Every resolver gives the current answer since " + time_element(*t.all_current_at) + ".";
      if (t.forecast)
        text += " The forecast was " + time_element(*t.forecast) + ": " +
                against_text(t.against, t.forecast, t.all_current_at) + ".";
    } else {
      cls = "stale";
      text = std::to_string(behind) + " of " + plural(resolvers, "resolver", "resolvers") +
             " did not give the current answer at the last lookup, " + time_element(t.last) + ".";
      // Both words are taken to mean that a forecast exists, since it is read without a check.
      // With any other word the sentence about the forecast is left out.
      if (t.against == Against::pending)
        text += " They should by " + time_element(*t.forecast) + ".";
      else if (t.against == Against::late)
        text += " The forecast, " + time_element(*t.forecast) + ", has passed.";
    }
    out_ += "<p class=\"verdict " + cls + "\">" + text + "</p>\n";
    if (t.current)
      out_ += "<p class=\"current\">Current answer: <span class=\"mono\">" +
              html_text(target_key(*t.current), ANSWER_SHOWN) + "</span></p>\n";
  }

  std::string swatch(const std::optional<std::size_t>& group, const Timeline& t) const {
    // Tests whether there is a group at all, not its number: group 0 is a real group and gets its
    // colour. A number that is present must be an index into t.groups.
    if (!group) return "<span class=\"swatch failed\"></span>";
    return "<span class=\"swatch\" style=\"background:" +
           std::string(group_colour(t.groups[*group])) + "\"></span>";
  }

  std::string last_answer(const Lane& lane, const Timeline& t) const {
    if (lane.stretches.empty()) return "&mdash;";
    // Only the last stretch counts, so a lane that fails now shows its error even if it answered
    // earlier.
    const Stretch& s = lane.stretches.back();
    if (s.group) return swatch(s.group, t) + html_text(t.groups[*s.group].text, ANSWER_SHOWN);
    return swatch(s.group, t) + "<span class=\"error\">" + html_text(s.error, ANSWER_SHOWN) +
           "</span>";
  }

  std::string became_text(const Lane& lane, const Timeline& t) const {
    if (!t.current) return "&mdash;";
    if (lane.became_current) {
      // Both tests must hold: a lane marked current_throughout that became current after t.start
      // shows that time instead.
      if (lane.current_throughout && *lane.became_current == t.start) return "from the start";
      return time_element(*lane.became_current);
    }
    const bool answered = std::any_of(lane.stretches.begin(), lane.stretches.end(),
                                      [](const Stretch& s) { return s.group.has_value(); });
    // One answer at any lookup is enough for "not yet"; a lane with nothing but failures has given
    // no answer to judge.
    return answered ? "not yet" : "no answer";
  }

  void summary(const Timeline& t) {
    out_ +=
        "<table class=\"summary\">\n<thead><tr><th>Resolver</th><th>Address</th>"
        "<th>Answer at its last lookup</th><th>Became current</th><th>Forecast</th>"
        "<th>Against the forecast</th></tr></thead>\n<tbody>\n";
    bool servers = false;
    for (const Lane& lane : t.lanes) {
      const bool resolver = lane.kind == Lane::Kind::resolver;
      // Written once, ahead of the first lane that is not a resolver. The resolvers must therefore
      // come first in t.lanes, or a later one would stand under this heading.
      if (!resolver && !servers) {
        out_ += "<tr class=\"subhead\"><th colspan=\"6\">Authoritative servers</th></tr>\n";
        servers = true;
      }
      // html_text escapes quotation marks too, so the same call serves the quoted attribute and
      // the cell.
      out_ += "<tr data-lane=\"" + html_text(lane.name) + "\" data-kind=\"" +
              (resolver ? "resolver" : "authoritative") + "\"><td>" + html_text(lane.name) +
              "</td><td class=\"mono\">" + html_text(lane.ip) + "</td><td class=\"mono answer\">" +
              last_answer(lane, t) + "</td><td class=\"became\">" + became_text(lane, t) +
              "</td><td class=\"forecast\">" +
              (lane.forecast ? time_element(*lane.forecast) : std::string("&mdash;")) +
              "</td><td class=\"against\">" +
              against_text(lane.against, lane.forecast, lane.became_current) + "</td></tr>\n";
    }
    out_ += "</tbody>\n</table>\n";
  }

  void legend(const Timeline& t) {
    out_ += "<figcaption>\n<ul class=\"legend\">\n";
    // The position g is what Stretch::group refers to, so data-group and the swatch match the
    // stretches of that group. While no current answer is known, neither "current" nor "stale" is
    // written.
    for (std::size_t g = 0; g < t.groups.size(); ++g) {
      const Group& group = t.groups[g];
      std::string state;
      if (t.current) state = group.current ? " <em>current</em>" : " <em>stale</em>";
      out_ += "<li data-group=\"" + std::to_string(g) + "\">" + swatch(g, t) +
              "<span class=\"mono answer\">" + html_text(group.text, ANSWER_SHOWN) + "</span>" +
              state + "</li>\n";
    }
    // The entry for failures is added only when some lane has a stretch without a group, so the
    // legend does not explain a mark that no lane uses.
    const bool failures = std::any_of(t.lanes.begin(), t.lanes.end(), [](const Lane& lane) {
      return std::any_of(lane.stretches.begin(), lane.stretches.end(),
                         [](const Stretch& s) { return !s.group; });
    });
    if (failures)
      out_ += "<li class=\"failed\">" + swatch(std::nullopt, t) +
              "no answer (time-out, refusal, ...)</li>\n";
    out_ +=
        "<li><span class=\"symbol forecast\"></span>forecast: its cache should let the "
        "old answer go</li>\n<li><span class=\"symbol became\"></span>became current</li>\n";
    out_ +=
        "</ul>\n<p class=\"hint\">Each lookup's answers last until the next one; after the "
        "last lookup the lanes show what it found. Point at a stretch for its answer, TTL "
        "and times.</p>\n</figcaption>\n";
  }

  void data() {
    // The JSON is built from the full recording, so it keeps answers that the tables cut short. It
    // goes through script_json and not html_escape, because a browser does not decode character
    // references inside a script element and the JSON would be changed.
    const nlohmann::ordered_json doc = report_json(recording_, timelines_);
    out_ += "<script type=\"application/json\" id=\"report-data\">\n" +
            script_json(quorcore::write_json(doc, "\n")) + "\n</script>\n";
  }

  const Recording& recording_;
  const std::vector<Timeline>& timelines_;
  const LocalTime& local_time_;
  std::string out_;
};

}  // namespace

// The Page lasts only for this call, so the references it holds stay valid while it renders.
std::string report_page(const Recording& recording, const std::vector<Timeline>& timelines,
                        const LocalTime& local_time) {
  return Page(recording, timelines, local_time).render();
}

}  // namespace dns_propagation::report
