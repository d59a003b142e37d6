/*
 * Turns one finished multi-vantage run into text lines or a JSON document. The run's outcomes hold
 * the local lookups first, p.here of them, and the probes' after them, so probe row k belongs to
 * outcome, verdict row and freshness entry p.here + k. probed_lines puts the text report together
 * from the local table, the probe table, the authority lines and the joint verdict. probed_json
 * starts from the local part's document, replaces its verdict with the joint one and adds the
 * probes. Both take the per-answer figures from atlas::group_members, matched to the verdict's
 * groups by index.
 */
#include "tools/dns_propagation/cli/report_atlas.h"

#include <algorithm>

#include "quorcore/text.h"
#include "quorcore/theme.h"
#include "tools/dns_propagation/cli/colour.h"
#include "tools/dns_propagation/cli/printable.h"
#include "tools/dns_propagation/cli/report.h"

namespace dns_propagation::cli {
namespace {

using nlohmann::ordered_json;

constexpr std::string_view GAP = "  ";
// A longer answer does not widen the column for the other rows. Its own row runs over and pushes
// the cells after it to the right.
constexpr std::size_t ANSWER_COLUMN_LIMIT = 60;

// Pads by quorcore::text::length, not by bytes, so that text beyond ASCII still lines up. Text
// already at or over the width comes back whole; without the test the unsigned subtraction would
// wrap to a huge count.
std::string padded(std::string text, std::size_t width) {
  const std::size_t n = quorcore::text::length(text);
  if (n < width) text.append(width - n, ' ');
  return text;
}

// Empty for an entry that is not stale or lies past the end of the freshness vectors; the table
// then leaves the cell out. The time left is added only when it is known.
std::string stale_cell(const Freshness& f, std::size_t i) {
  if (i >= f.stale.size() || !f.stale[i]) return {};
  if (i < f.expires_in.size() && f.expires_in[i])
    return "stale, " + span_text(*f.expires_in[i]) + " left";
  return "stale";
}

std::string asn_text(const std::optional<std::uint32_t>& asn) {
  return asn ? "AS" + std::to_string(*asn) : std::string();
}

std::string probes_word(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " probe" : " probes");
}

// The answer records' TTLs in the order of the sorted answers they go with.
std::vector<std::uint32_t> ttls_of(const Outcome& o) {
  std::vector<std::uint32_t> ttls;
  // A reply can come with a lookup that did not succeed; its records then give no TTLs, just as a
  // lookup without a reply gives none.
  if (!o.result.ok || !o.asked.reply) return ttls;
  std::vector<std::pair<std::string, std::uint32_t>> records;
  for (const quorcore::dnsq::ResourceRecord& r : o.asked.reply->answers)
    records.emplace_back(r.text, ttl_seconds(r.ttl));
  // Pairs sort by text and then by TTL, so records "b" 300 and "a" 60 give 60, 300. Sorting the
  // TTLs by themselves would lose which answer each belongs to.
  std::sort(records.begin(), records.end());
  for (const auto& [text, ttl] : records) ttls.push_back(ttl);
  return ttls;
}

// Null stands for a missing number alone; a zero that is present stays 0. Strings take the
// overload below, where being empty counts as missing.
template <class Number>
ordered_json or_null(const std::optional<Number>& n) {
  if (!n.has_value()) return nullptr;
  return ordered_json(n.value());
}

ordered_json or_null(const std::string& text) {
  return text.empty() ? ordered_json(nullptr) : ordered_json(text);
}

}  // namespace

// Works in two passes: the first builds every row's cells and finds the column widths, the second
// pads and paints. No line can be laid out before the widest cell of each column is known.
std::vector<std::string> probe_table_lines(const atlas::Probed& p, const Style& style) {
  struct Cells {
    std::string name, country, asn, resolver, answer, ttl, ms, freshness;
    std::string_view colour;
  };
  std::vector<Cells> cells;
  // Widths of name, country, network, resolver, answer and TTL, in that order. The round trip has
  // its own width below because it is aligned right, and the freshness cell needs none because it
  // ends the line.
  std::array<std::size_t, 6> w{};
  for (std::size_t k = 0; k < p.rows.size(); ++k) {
    const std::size_t i = p.here + k;
    const Outcome& o = p.run.outcomes[i];
    const VerdictRow& row = p.run.verdict.rows[i];
    const std::optional<std::uint32_t> ttl = min_ttl(o);
    Cells c{printable(o.result.name), p.rows[k].country.empty() ? "??" : p.rows[k].country,
            asn_text(p.rows[k].asn), printable(p.rows[k].resolver), row_text(row),
            ttl ? "ttl " + std::to_string(*ttl) : std::string(),
            // A probe that failed without a round trip has no time to show.
            o.asked.reply || o.asked.elapsed.count() > 0 ? format_ms(o.asked.elapsed) : "",
            stale_cell(p.run.freshness, i), row.dot_colour};
    const std::array<std::size_t, 6> n{quorcore::text::length(c.name),
                                       c.country.size(),
                                       c.asn.size(),
                                       quorcore::text::length(c.resolver),
                                       quorcore::text::length(c.answer),
                                       c.ttl.size()};
    // Column 4 is the answer. With answers 20, 45 and 80 long its width becomes 45, and the row
    // with 80 overruns it by 35.
    for (std::size_t j = 0; j < n.size(); ++j)
      if (j != 4 || n[j] <= ANSWER_COLUMN_LIMIT) w[j] = std::max(w[j], n[j]);
    cells.push_back(std::move(c));
  }
  std::size_t ms_w = 0;
  for (const Cells& c : cells) ms_w = std::max(ms_w, c.ms.size());
  std::vector<std::string> lines;
  lines.reserve(cells.size());
  for (Cells& c : cells) {
    // The name is painted first and padded by its unpainted length, since colour codes take up
    // bytes but no room on screen. w[0] is the maximum over these same names, so the subtraction
    // cannot go below zero.
    std::string line = paint(c.name, c.colour, style.colour);
    line.append(w[0] - quorcore::text::length(c.name), ' ');
    line += GAP;
    line += padded(std::move(c.country), w[1]) + std::string(GAP);
    // The width is zero when no row has a network number; the column then disappears together with
    // its gap. The TTL column below works the same way.
    if (w[2] > 0) line += padded(std::move(c.asn), w[2]) + std::string(GAP);
    line += padded(std::move(c.resolver), w[3]) + std::string(GAP);
    line += padded(std::move(c.answer), w[4]) + std::string(GAP);
    if (w[5] > 0) line += padded(std::move(c.ttl), w[5]) + std::string(GAP);
    // Aligned right: a time 6 characters long under one of 8 gets two spaces in front. A row
    // without a time becomes all spaces, which keeps its freshness cell in line.
    line += std::string(ms_w - c.ms.size(), ' ') + c.ms;
    if (!c.freshness.empty())
      line += std::string(GAP) + paint(c.freshness, quorcore::theme::WARN, style.colour);
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> probed_verdict_lines(const atlas::Probed& p, const Style& style,
                                              std::string_view local_time) {
  const Run& run = p.run;
  const Verdict& v = run.verdict;
  const Freshness& f = run.freshness;
  std::vector<std::string> lines;
  lines.push_back(paint(v.headline, v.headline_colour, style.colour));
  // Whether the answer is current is said in one sentence only when there is a target to compare
  // with and those who answered agree. Otherwise the marks on the single groups below have to tell
  // it.
  if (f.target && !v.answered.empty() && v.consistent) {
    const std::string source = run.expected ? "the expected answer" : "the authoritative answer";
    if (f.all_current()) {
      lines.push_back(paint("Current: every resolver and probe that answered gives " + source + ".",
                            quorcore::theme::GOOD, style.colour));
    } else {
      // Cut before printable runs, so KEY_SHOWN limits the raw key and the cut cannot split
      // anything printable puts in. The group heads below keep the same order.
      const std::string key(quorcore::text::cut(target_key(*f.target), KEY_SHOWN));
      lines.push_back(
          paint(run.expected ? "Stale: the expected answer is " + printable(key) + "."
                             : "Stale: the authoritative servers now give " + printable(key) + ".",
                quorcore::theme::WARN, style.colour));
    }
  }
  const std::vector<atlas::GroupMembers> members = atlas::group_members(p);
  // Indices are sorted, not the groups themselves, because g also looks up v.groups and
  // f.group_current, which must stay in step with members.
  std::vector<std::size_t> order(members.size());
  for (std::size_t g = 0; g < order.size(); ++g) order[g] = g;
  // Largest first by local resolvers and probes together, ties in the verdict's own order. Groups
  // of 3 + 10, 0 + 40 and 5 + 8 print as second, first, third.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return members[a].here.size() + members[a].probes > members[b].here.size() + members[b].probes;
  });
  for (const std::size_t g : order) {
    std::string head(quorcore::text::cut(v.groups[g].first, KEY_SHOWN));
    head = printable(head);
    // group_current can be shorter than the list of groups; a group without an entry gets no mark
    // instead of a wrong one.
    if (g < f.group_current.size()) head += f.group_current[g] ? "  (current)" : "  (stale)";
    lines.push_back(std::move(head));
    if (!members[g].here.empty())
      lines.push_back("    here: " + printable(join(members[g].here, ", ")));
    if (members[g].probes > 0)
      lines.push_back("    " + probes_word(members[g].probes) + ": " +
                      atlas::countries_text(members[g].countries));
  }
  if (const std::string line = prediction_line(run, local_time); !line.empty())
    lines.push_back(paint(line, quorcore::theme::WARN, style.colour));
  const atlas::ProbeCounts counts = atlas::probe_counts(p);
  std::string summary;
  if (p.here > 0) {
    // The joint verdict's answered list covers the probes too, so the local count is taken from
    // the verdict of the local part.
    const Run here = atlas::here_part(p);
    summary = std::to_string(here.verdict.answered.size()) + " of " + std::to_string(p.here) +
              " resolvers answered here; ";
  }
  // A full line reads "9 of 12 resolvers answered here; 37 of 40 probes answered (50 requested)."
  // The bracket appears only when more probes were requested than reported.
  summary += std::to_string(counts.answered) + " of " + std::to_string(counts.reported) +
             (counts.reported == 1 ? " probe" : " probes") + " answered";
  if (p.measurement.probes_requested &&
      static_cast<std::size_t>(*p.measurement.probes_requested) > counts.reported)
    summary += " (" + std::to_string(*p.measurement.probes_requested) + " requested)";
  lines.push_back(paint(summary + ".", v.headline_colour, style.colour));
  return lines;
}

// The local table and the probe table come from different runs of the same data: here_part holds
// the local outcomes, while the probe table reads its rows from the joint run. `waited` matters
// only for an unfinished measurement.
std::vector<std::string> probed_lines(const atlas::Probed& p, const Style& style,
                                      std::string_view local_time, int waited) {
  std::vector<std::string> lines;
  if (p.here > 0) {
    lines.emplace_back("From here:");
    for (std::string& line : table_lines(atlas::here_part(p), style))
      lines.push_back(std::move(line));
    lines.emplace_back();
  }
  const std::string measurement = "RIPE Atlas measurement " + std::to_string(p.measurement.id);
  const atlas::ProbeCounts counts = atlas::probe_counts(p);
  // Without any reporting probe there is no table to draw, but the verdict still follows, over
  // whatever the local resolvers gave.
  if (counts.reported == 0) {
    lines.push_back("From " + measurement + ": no probe has reported.");
  } else {
    lines.push_back("From " + probes_word(counts.reported) + " (" + measurement + "):");
    for (std::string& line : probe_table_lines(p, style)) lines.push_back(std::move(line));
  }
  // An unfinished measurement is no failure: the probes heard so far are in the table above, and
  // this line gives the option and number with which to read it again.
  if (!p.measurement.finished) {
    std::string line = "The measurement had not finished after " + std::to_string(waited) + " s";
    if (p.measurement.probes_requested)
      line += ": " + std::to_string(counts.reported) + " of " +
              std::to_string(*p.measurement.probes_requested) + " probes had reported";
    lines.push_back(line + "; read it again later with --atlas-measurement " +
                    std::to_string(p.measurement.id) + ".");
  }
  lines.emplace_back();
  // The blank line after the authority lines is added only when there are some; otherwise two
  // blank lines would stand in a row.
  if (std::vector<std::string> authority = authority_lines(p.run); !authority.empty()) {
    for (std::string& line : authority) lines.push_back(std::move(line));
    lines.emplace_back();
  }
  for (std::string& line : probed_verdict_lines(p, style, local_time))
    lines.push_back(std::move(line));
  return lines;
}

ordered_json probed_json(const atlas::Probed& p) {
  ordered_json doc = to_json(atlas::here_part(p));
  ordered_json verdict = verdict_json(p.run);
  const std::vector<atlas::GroupMembers> members = atlas::group_members(p);
  // Both lists follow the joint verdict's groups, so index g means the same answer in each. The
  // second bound keeps the loop from adding groups to the JSON array.
  for (std::size_t g = 0; g < members.size() && g < verdict["groups"].size(); ++g) {
    ordered_json countries = ordered_json::object();
    for (const auto& [cc, n] : members[g].countries) countries[cc.empty() ? "??" : cc] = n;
    verdict["groups"][g]["probes"] = members[g].probes;
    verdict["groups"][g]["countries"] = std::move(countries);
  }
  // Overwrites the verdict over the local part alone that to_json put there. An ordered_json keeps
  // an existing member's place, so the order of the document does not change.
  doc["verdict"] = std::move(verdict);

  ordered_json results = ordered_json::array();
  for (std::size_t k = 0; k < p.rows.size(); ++k) {
    const std::size_t i = p.here + k;
    const Outcome& o = p.run.outcomes[i];
    const atlas::ProbeRow& row = p.rows[k];
    const std::optional<std::uint32_t> ttl = min_ttl(o);
    ordered_json item = ordered_json::object();
    item["vantage"] = "atlas";
    item["probe"] = row.probe;
    item["name"] = o.result.name;
    item["country"] = or_null(row.country);
    item["asn"] = or_null(row.asn);
    item["resolver"] = or_null(row.resolver);
    item["ok"] = o.result.ok;
    item["answers"] = o.result.answers;
    // Goes with "answers" entry by entry, which is why the TTLs are sorted by record text first.
    item["ttls"] = ttls_of(o);
    item["min_ttl"] = or_null(ttl);
    // Microseconds to milliseconds with one decimal: 12,345 becomes 123.45, rounds to 123 and is
    // written as 12.3.
    item["rt"] = std::round(static_cast<double>(o.asked.elapsed.count()) / 100.0) / 10.0;
    item["error"] = o.result.error ? ordered_json(*o.result.error) : ordered_json(nullptr);
    item["expires_in"] = i < p.run.freshness.expires_in.size()
                             ? or_null(p.run.freshness.expires_in[i])
                             : ordered_json(nullptr);
    // row.time counts whole seconds from the system clock's epoch; a probe without one gets null,
    // not 1970.
    item["answered_at"] = row.time ? ordered_json(rfc3339_utc(std::chrono::system_clock::time_point(
                                         std::chrono::seconds(*row.time))))
                                   : ordered_json(nullptr);
    results.push_back(std::move(item));
  }
  const atlas::ProbeCounts counts = atlas::probe_counts(p);
  ordered_json a = ordered_json::object();
  a["vantage"] = "atlas";
  a["measurement"] = p.measurement.id;
  a["status"] = or_null(p.measurement.status);
  a["finished"] = p.measurement.finished;
  a["probes_requested"] = or_null(p.measurement.probes_requested);
  a["probes_reported"] = counts.reported;
  a["probes_answered"] = counts.answered;
  a["results"] = std::move(results);
  doc["atlas"] = std::move(a);
  return doc;
}

}  // namespace dns_propagation::cli
