/*
 * Renders a Run as terminal text and as JSON. For text, report_lines puts the resolver table
 * first, then what the authoritative servers said or the answer that was expected, then the
 * verdict. For JSON, to_json builds one ordered document, which json_document writes with line
 * breaks and one_line_json squeezes onto a single line. Rows, outcomes, sources and freshness
 * entries belong together by index, and an index past the end of a shorter vector falls back to a
 * neutral value. Resolver names and answers pass through printable on the text side, while JSON
 * takes the strings as they are.
 */
#include "tools/dns_propagation/cli/report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "quorcore/store.h"
#include "quorcore/text.h"
#include "quorcore/theme.h"
#include "tools/dns_propagation/cli/printable.h"

namespace dns_propagation::cli {
namespace {

constexpr std::string_view GAP = "  ";
// Answers longer than this (a DKIM key, a long TXT record) run on past the
// column rather than pushing every other row's TTL off the screen.
constexpr std::size_t ANSWER_COLUMN_LIMIT = 60;
// The verdict's own cut for an answer shown in a sentence.
constexpr std::size_t KEY_SHOWN = 110;
constexpr std::string_view NO_RECORDS_TEXT = "no records of this type";
// What a row without an outcome shows: no TTL, no time.
const LookupOutcome NO_OUTCOME;

// Gives -1 for anything but a hex digit, which makes sgr reject the whole colour.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Measures with quorcore::text::length rather than size(), so characters of several bytes do not
// shift the columns. Text wider than the column comes back whole, not cut.
std::string pad_right(std::string text, std::size_t width) {
  const std::size_t n = quorcore::text::length(text);
  if (n < width) text.append(width - n, ' ');
  return text;
}

std::string pad_left(const std::string& text, std::size_t width) {
  const std::size_t n = quorcore::text::length(text);
  return n < width ? std::string(width - n, ' ') + text : text;
}

// One table row as bare text, before any colour, so that widths can be measured on it. The two
// views own nothing: what they point at must live until table_lines has built its lines.
struct Cells {
  std::string name, ip, answer, ttl, ms, freshness;
  std::string_view colour;
  std::string_view transport;  // "TCP" for an answer that came over TCP
};

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// "stale, 9 s left" for a resolver of a stale group; empty otherwise.
std::string stale_text(const Freshness& f, std::size_t i) {
  // A resolver beyond the end of the stale list counts as not stale. One that is stale but has no
  // known expiry still gets the bare word.
  if (i >= f.stale.size() || !f.stale[i]) return {};
  if (i < f.expires_in.size() && f.expires_in[i])
    return "stale, " + span_text(*f.expires_in[i]) + " left";
  return "stale";
}

std::string zone_name(std::string_view zone) {
  // The root zone may arrive as an empty name, which would leave a hole in the sentences built
  // around it.
  return zone.empty() ? std::string(".") : printable(zone);
}

// What an authoritative server said, in the table's words.
std::string server_answer(const AuthorityServer& s) {
  if (s.answer) {
    // Tested before the empty list, so that a missing domain is not reported as one that merely
    // lacks records of this type.
    if (s.answer->kind == Target::Kind::no_such_domain) return "no such domain";
    if (s.answer->answers.empty()) return std::string(NO_RECORDS_TEXT);
    return printable(join(s.answer->answers, " | "));
  }
  return printable(s.error.value_or(""));
}

// The verdict's order of its disagreement lines: largest group first, ties
// in group order.
std::vector<std::size_t> disagreement_order(const Verdict& v) {
  // Must give the same order as verdict.disagreement, which holds only text: verdict_lines uses
  // entry k to find the group that line k speaks of. Groups of 2, 5 and 2 resolvers give 1, 0, 2,
  // the stable sort keeping the two equal ones in group order.
  std::vector<std::size_t> order(v.groups.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return v.groups[a].second.size() > v.groups[b].second.size();
  });
  return order;
}

std::string source_name(const Run& run) {
  return run.expected ? "the expected answer" : "the authoritative answer";
}

std::string freshness_line(const Run& run) {
  const Freshness& f = run.freshness;
  // Speaks for the run as a whole, so it needs a target to compare with, at least one answer, and
  // agreement among the resolvers. When they disagree, verdict_lines marks the groups one by one
  // instead.
  if (!f.target || run.verdict.answered.empty() || !run.verdict.consistent) return {};
  if (f.all_current())
    return "Current: every resolver that answered gives " + source_name(run) + ".";
  const std::string key(quorcore::text::cut(target_key(*f.target), KEY_SHOWN));
  return run.expected ? "Stale: the expected answer is " + printable(key) + "."
                      : "Stale: the authoritative servers now give " + printable(key) + ".";
}

double tenths_of_ms(std::chrono::microseconds elapsed) {
  // Tenths of a millisecond: finer is noise.
  return std::round(static_cast<double>(elapsed.count()) / 100.0) / 10.0;
}

// Keeps absent and empty apart: no text becomes null, an empty text stays "".
nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json authority_json(const AuthorityView& view) {
  using nlohmann::ordered_json;
  ordered_json zones = ordered_json::array();
  for (const AuthorityZone& z : view.zones) {
    ordered_json servers = ordered_json::array();
    for (const AuthorityServer& s : z.servers) {
      // A no-such-domain reply is stored as an answer, yet JSON reports it as a failure: "ok" is
      // false and "error" names the denial in place of s.error.
      const bool denied = s.answer && s.answer->kind == Target::Kind::no_such_domain;
      ordered_json item = ordered_json::object();
      item["name"] = s.name;
      item["ip"] = s.ip.empty() ? ordered_json(nullptr) : ordered_json(s.ip);
      item["serial"] = s.serial ? ordered_json(*s.serial) : ordered_json(nullptr);
      item["ok"] = s.answer && !denied;
      item["answers"] = s.answer ? s.answer->answers : std::vector<std::string>{};
      item["error"] = denied ? ordered_json("no such domain") : text_or_null(s.error);
      item["ms"] = tenths_of_ms(s.elapsed);
      servers.push_back(std::move(item));
    }
    ordered_json zone = ordered_json::object();
    zone["zone"] = z.zone;
    zone["name"] = z.name;
    zone["serial"] = z.serial ? ordered_json(*z.serial) : ordered_json(nullptr);
    zone["consistent"] = !z.servers_disagree;
    zone["servers"] = std::move(servers);
    zones.push_back(std::move(zone));
  }
  ordered_json doc = ordered_json::object();
  doc["answer"] = view.answer ? ordered_json(target_key(*view.answer)) : ordered_json(nullptr);
  doc["answers"] = view.answer ? ordered_json(view.answer->answers) : ordered_json(nullptr);
  doc["problem"] = text_or_null(view.problem);
  doc["zones"] = std::move(zones);
  return doc;
}

}  // namespace

std::string prediction_line(const Run& run, std::string_view local_time) {
  const Freshness& f = run.freshness;
  if (!f.any_stale()) return {};
  // Some resolver is stale here, but without a time for all of them no moment can be named.
  if (!f.all_current_in)
    return "When every resolver will give the current answer cannot be told: a stale reply "
           "carries no TTL.";
  // The clock time is used just as the caller formatted it; only the span comes from the run, so
  // the caller must derive both from the same all_current_in.
  return "All resolvers should give the current answer by " + std::string(local_time) +
         ", in at most " + span_text(*f.all_current_in) + ".";
}

std::vector<std::string> authority_lines(const Run& run) {
  std::vector<std::string> lines;
  // An expected answer takes the place of the whole section, even when the run also holds an
  // authority view. With neither, the list stays empty and report_lines leaves the section out.
  if (run.expected) {
    lines.push_back("Expected answer: " + printable(target_key(*run.expected)));
    return lines;
  }
  if (!run.authority) return lines;
  const AuthorityView& view = *run.authority;
  if (view.zones.empty()) {
    lines.push_back("Authoritative servers: not found (" + printable(view.problem.value_or("")) +
                    ").");
    return lines;
  }
  for (const AuthorityZone& z : view.zones) {
    std::string head = "Authoritative servers of " + zone_name(z.zone);
    if (z.serial) head += ", serial " + std::to_string(*z.serial);
    lines.push_back(head + ":");
    std::size_t name_w = 0, ip_w = 0, answer_w = 0;
    std::vector<std::array<std::string, 4>> cells;
    for (const AuthorityServer& s : z.servers) {
      std::array<std::string, 4> c{printable(s.name), printable(s.ip), server_answer(s),
                                   s.serial ? "serial " + std::to_string(*s.serial) : ""};
      name_w = std::max(name_w, quorcore::text::length(c[0]));
      ip_w = std::max(ip_w, quorcore::text::length(c[1]));
      const std::size_t answer_len = quorcore::text::length(c[2]);
      // Answers of 12, 40 and 300 characters make a column of 40: the long one runs past it and
      // only its own serial moves to the right.
      if (answer_len <= ANSWER_COLUMN_LIMIT) answer_w = std::max(answer_w, answer_len);
      cells.push_back(std::move(c));
    }
    for (std::array<std::string, 4>& c : cells) {
      std::string line = "  " + pad_right(std::move(c[0]), name_w) + std::string(GAP) +
                         pad_right(std::move(c[1]), ip_w) + std::string(GAP);
      // Without a serial the answer ends the line, and padding it would only add trailing blanks.
      if (c[3].empty()) {
        line += c[2];
      } else {
        line += pad_right(std::move(c[2]), answer_w) + std::string(GAP) + c[3];
      }
      lines.push_back(std::move(line));
    }
    if (z.servers_disagree && z.answer && z.serial)
      lines.push_back("The servers of " + zone_name(z.zone) +
                      " disagree (a zone transfer may still be under way); serial " +
                      std::to_string(*z.serial) + " is taken as current.");
  }
  // Reached only when zones were found; the case without zones has returned above with its own
  // explanation.
  if (!view.answer)
    lines.push_back(
        "Which answer is current cannot be told: " + printable(view.problem.value_or("")) + ".");
  return lines;
}

// Takes "#rrggbb" and gives the escape for a 24-bit foreground colour: "#ff8000" ends up as ESC
// [38;2;255;128;0m. Any other shape gives an empty string, which paint treats as no colour.
std::string sgr(std::string_view hex) {
  if (hex.size() != 7 || hex[0] != '#') return {};
  std::string out = "\x1b[38;2";
  for (std::size_t i = 1; i < 7; i += 2) {
    const int high = hex_digit(hex[i]);
    const int low = hex_digit(hex[i + 1]);
    if (high < 0 || low < 0) return {};
    out += ';' + std::to_string(high * 16 + low);
  }
  return out + 'm';
}

// The reset is written only where a colour was started, so output without colour carries no escape
// bytes at all.
std::string paint(std::string_view text, std::string_view hex, bool colour) {
  const std::string start = colour ? sgr(hex) : std::string();
  if (start.empty()) return std::string(text);
  return start + std::string(text) + std::string(SGR_RESET);
}

std::string format_ms(std::chrono::microseconds elapsed) {
  const double ms = static_cast<double>(elapsed.count()) / 1000.0;
  char buf[32];
  // Both tests use the value rounded to tenths, so that the choice of format agrees with what is
  // printed: 49 microseconds round to zero tenths and read "<0.1 ms", while 9960 round to 100
  // tenths and read "10 ms" rather than "10.0 ms".
  if (std::round(ms * 10.0) < 1.0) return "<0.1 ms";
  if (std::round(ms * 10.0) < 100.0)
    std::snprintf(buf, sizeof buf, "%.1f ms", ms);
  else
    std::snprintf(buf, sizeof buf, "%.0f ms", ms);
  return buf;
}

std::string row_text(const VerdictRow& row) {
  return printable(join(row.body, " | "));
}

// Works in two passes, because no row can be padded until the widest cell of each column is known:
// the first fills the cells and measures them, the second joins them into lines.
std::vector<std::string> table_lines(const Run& run, bool colour) {
  std::vector<Cells> cells;
  std::size_t name_w = 0, ip_w = 0, answer_w = 0, ttl_w = 0, ms_w = 0, transport_w = 0;
  for (std::size_t i = 0; i < run.verdict.rows.size(); ++i) {
    const VerdictRow& row = run.verdict.rows[i];
    // The verdict may have more rows than there are outcomes; such a row is still listed, with the
    // empty outcome's values.
    const LookupOutcome& outcome = i < run.outcomes.size() ? run.outcomes[i] : NO_OUTCOME;
    const std::optional<std::uint32_t> ttl = min_ttl(outcome);
    Cells c{printable(row.title),
            printable(row.right),
            row_text(row),
            ttl ? "ttl " + std::to_string(*ttl) : std::string(),
            format_ms(outcome.elapsed),
            stale_text(run.freshness, i),
            row.dot_colour,
            transport_cell(outcome)};
    name_w = std::max(name_w, quorcore::text::length(c.name));
    ip_w = std::max(ip_w, quorcore::text::length(c.ip));
    const std::size_t answer_len = quorcore::text::length(c.answer);
    if (answer_len <= ANSWER_COLUMN_LIMIT) answer_w = std::max(answer_w, answer_len);
    // The TTL and time cells are plain ASCII, so their byte count is their width.
    ttl_w = std::max(ttl_w, c.ttl.size());
    ms_w = std::max(ms_w, c.ms.size());
    transport_w = std::max(transport_w, c.transport.size());
    cells.push_back(std::move(c));
  }

  std::vector<std::string> lines;
  lines.reserve(cells.size());
  for (Cells& c : cells) {
    const std::size_t name_len = quorcore::text::length(c.name);
    std::string line = paint(c.name, c.colour, colour);
    // The padding is counted from the bare name and added after the colour. Sending painted text
    // through pad_right would count the escape bytes as width and break the column.
    line.append(name_w - name_len, ' ');
    line += GAP;
    line += pad_right(std::move(c.ip), ip_w);
    line += GAP;
    line += pad_right(std::move(c.answer), answer_w);
    line += GAP;
    // A column that is empty in every row is dropped together with its gap; if a single row has a
    // value, the others are padded to match.
    if (ttl_w > 0) {
      line += pad_right(std::move(c.ttl), ttl_w);
      line += GAP;
    }
    if (transport_w > 0) {
      line += pad_right(std::string(c.transport), transport_w);
      line += GAP;
    }
    line += pad_left(c.ms, ms_w);
    // Comes last and so needs no width: rows without a note simply end at the time.
    if (!c.freshness.empty()) {
      line += GAP;
      line += paint(c.freshness, quorcore::theme::WARN, colour);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// Works from the verdict alone, for use where no freshness is at hand; the overload for a Run adds
// those lines and marks.
std::vector<std::string> verdict_lines(const Verdict& verdict, bool colour) {
  std::vector<std::string> lines;
  lines.push_back(paint(verdict.headline, verdict.headline_colour, colour));
  for (const auto& [count, members] : verdict.disagreement) {
    lines.push_back(printable(count));
    lines.push_back(printable(members));
  }
  lines.push_back(paint(verdict.summary, verdict.headline_colour, colour));
  return lines;
}

// Adds to the plain form what freshness tells: a line under the headline, a mark on each group's
// count, and the prediction just before the summary.
std::vector<std::string> verdict_lines(const Run& run, bool colour, std::string_view local_time) {
  const Verdict& verdict = run.verdict;
  const Freshness& f = run.freshness;
  std::vector<std::string> lines;
  lines.push_back(paint(verdict.headline, verdict.headline_colour, colour));
  if (const std::string line = freshness_line(run); !line.empty())
    lines.push_back(
        paint(line, f.all_current() ? quorcore::theme::GOOD : quorcore::theme::WARN, colour));
  const std::vector<std::size_t> order = disagreement_order(verdict);
  for (std::size_t k = 0; k < verdict.disagreement.size(); ++k) {
    std::string count = printable(verdict.disagreement[k].first);
    // With an empty group_current the counts stay bare, rather than every group being called
    // stale.
    if (k < order.size() && order[k] < f.group_current.size())
      count += f.group_current[order[k]] ? "  (current)" : "  (stale)";
    lines.push_back(std::move(count));
    lines.push_back(printable(verdict.disagreement[k].second));
  }
  if (const std::string line = prediction_line(run, local_time); !line.empty())
    lines.push_back(paint(line, quorcore::theme::WARN, colour));
  lines.push_back(paint(verdict.summary, verdict.headline_colour, colour));
  return lines;
}

std::vector<std::string> report_lines(const Run& run, bool colour, std::string_view local_time) {
  std::vector<std::string> lines = table_lines(run, colour);
  lines.emplace_back();
  // The section brings its own blank line, so leaving it out does not put two blank lines between
  // table and verdict.
  if (std::vector<std::string> authority = authority_lines(run); !authority.empty()) {
    for (std::string& line : authority) lines.push_back(std::move(line));
    lines.emplace_back();
  }
  for (std::string& line : verdict_lines(run, colour, local_time)) lines.push_back(std::move(line));
  return lines;
}

nlohmann::ordered_json to_json(const Run& run) {
  using nlohmann::ordered_json;
  ordered_json results = ordered_json::array();
  // Walks the outcomes, not the verdict's rows, so the length of "results" equals "asked" below.
  for (std::size_t i = 0; i < run.outcomes.size(); ++i) {
    const LookupOutcome& outcome = run.outcomes[i];
    const ResolverResult& r = outcome.result;
    const std::optional<std::uint32_t> ttl = min_ttl(outcome);
    ordered_json item = ordered_json::object();
    item["name"] = r.name;
    item["ip"] = r.ip;
    item["ok"] = r.ok;
    item["answers"] = r.answers;
    item["error"] = r.error ? ordered_json(*r.error) : ordered_json(nullptr);
    item["min_ttl"] = ttl ? ordered_json(*ttl) : ordered_json(nullptr);
    // Tenths of a millisecond: finer is noise.
    item["ms"] = tenths_of_ms(outcome.elapsed);
    // Null in the JSON covers both an index beyond the list and an entry without a value.
    const std::optional<std::uint32_t> left =
        i < run.freshness.expires_in.size() ? run.freshness.expires_in[i] : std::nullopt;
    item["expires_in"] = left ? ordered_json(*left) : ordered_json(nullptr);
    // An outcome with no recorded source is described as coming from a public resolver.
    add_transport_members(item, outcome,
                          i < run.sources.size() ? run.sources[i] : Source::public_resolver);
    results.push_back(std::move(item));
  }

  const Verdict& v = run.verdict;
  ordered_json groups = ordered_json::array();
  for (std::size_t g = 0; g < v.groups.size(); ++g) {
    const auto& [answer, names] = v.groups[g];
    ordered_json group = ordered_json::object();
    group["answer"] = answer;
    group["resolvers"] = names;
    const std::vector<bool>& current = run.freshness.group_current;
    // Null says that it is not known whether the group is current, which a reader must not take
    // for false.
    group["current"] =
        g < current.size() ? ordered_json(static_cast<bool>(current[g])) : ordered_json(nullptr);
    groups.push_back(std::move(group));
  }
  const auto by = all_current_by(run.freshness, run.finished);

  ordered_json verdict = ordered_json::object();
  verdict["consistent"] = v.consistent;
  verdict["headline"] = v.headline;
  verdict["detail"] = v.detail;
  verdict["groups"] = std::move(groups);
  verdict["summary"] = v.summary;
  verdict["answered"] = v.answered.size();
  verdict["asked"] = run.outcomes.size();
  verdict["all_current_by"] = by ? ordered_json(rfc3339_utc(*by)) : ordered_json(nullptr);

  ordered_json doc = ordered_json::object();
  doc["domain"] = run.query.domain;
  doc["type"] = run.query.type;
  doc["results"] = std::move(results);
  doc["verdict"] = std::move(verdict);
  // Null means that no answer was expected; an empty array means that one was, with no records in
  // it.
  doc["expected"] = run.expected ? ordered_json(run.expected->answers) : ordered_json(nullptr);
  doc["authoritative"] = run.authority ? authority_json(*run.authority) : ordered_json(nullptr);
  return doc;
}

std::string json_document(const nlohmann::ordered_json& value) {
  return quorcore::write_json(value, "\n");
}

std::string one_line_json(const nlohmann::ordered_json& value) {
  // The writer escapes every line break inside a string, so each raw one is
  // layout, and so is the indentation that follows it.
  const std::string text = quorcore::write_json(value, "\n");
  std::string out;
  out.reserve(text.size());
  bool line_start = false;
  // Traced on an object written over three lines: each break sets line_start, the blanks after it
  // are dropped, and the first other character clears it, so blanks inside a string or after a
  // colon stay. A break at the very end goes too, so a caller writing several documents must
  // separate them itself.
  for (const char c : text) {
    if (c == '\n') {
      line_start = true;
    } else if (!(line_start && c == ' ')) {
      line_start = false;
      out += c;
    }
  }
  return out;
}

}  // namespace dns_propagation::cli
