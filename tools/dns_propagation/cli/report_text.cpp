#include "tools/dns_propagation/cli/report_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "quorcore/text.h"
#include "quorcore/theme.h"
#include "tools/dns_propagation/cli/colour.h"
#include "tools/dns_propagation/cli/measure_report.h"
#include "tools/dns_propagation/cli/printable.h"
#include "tools/dns_propagation/cli/transport.h"

namespace dns_propagation::cli {
namespace {

constexpr std::string_view GAP = "  ";
// Answers longer than this (a DKIM key, a long TXT record) run on past the
// column rather than pushing every other row's TTL off the screen.
constexpr std::size_t ANSWER_COLUMN_LIMIT = 60;
// What a row without an outcome shows: no TTL, no time.
const Outcome NO_OUTCOME;

std::string pad_right(std::string text, std::size_t width) {
  const std::size_t n = quorcore::text::length(text);
  if (n < width) text.append(width - n, ' ');
  return text;
}

std::string pad_left(const std::string& text, std::size_t width) {
  const std::size_t n = quorcore::text::length(text);
  return n < width ? std::string(width - n, ' ') + text : text;
}

struct Cells {
  std::string name, ip, answer, ttl, ms, freshness;
  std::string_view colour;
  std::string_view transport;  // "TCP" for an answer that came over TCP
  // What the question measured beside the answer, each a column of its own.
  std::array<std::string, 4> measured;  // DNSSEC marks, NSID, identity, scope
};

// "stale, 9 s left" for a resolver of a stale group; empty otherwise.
std::string stale_text(const Freshness& f, std::size_t i) {
  if (i >= f.stale.size() || !f.stale[i]) return {};
  if (i < f.expires_in.size() && f.expires_in[i])
    return "stale, " + span_text(*f.expires_in[i]) + " left";
  return "stale";
}

std::string zone_name(std::string_view zone) {
  return zone.empty() ? std::string(".") : printable(zone);
}

// What an authoritative server said, in the table's words.
std::string server_answer(const AuthorityServer& s) {
  if (s.answer) {
    if (s.answer->kind == Target::Kind::no_such_domain) return "no such domain";
    if (s.answer->answers.empty()) return std::string(NO_RECORDS_BODY);
    return printable(join(s.answer->answers, " | "));
  }
  return printable(s.error.value_or(""));
}

// The verdict's order of its disagreement lines: largest group first, ties
// in group order.
std::vector<std::size_t> disagreement_order(const Verdict& v) {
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
  if (!f.target || run.verdict.answered.empty() || !run.verdict.consistent) return {};
  if (f.all_current())
    return "Current: every resolver that answered gives " + source_name(run) + ".";
  if (f.any_failed())
    return "Not current: every resolver that answered fails to validate the name (DNSSEC).";
  const std::string key(quorcore::text::cut(target_key(*f.target), KEY_SHOWN));
  return run.expected ? "Stale: the expected answer is " + printable(key) + "."
                      : "Stale: the authoritative servers now give " + printable(key) + ".";
}

}  // namespace

std::string prediction_line(const Run& run, std::string_view local_time) {
  const Freshness& f = run.freshness;
  if (!f.any_stale()) return {};
  if (!f.all_current_in)
    return "When every resolver will give the current answer cannot be told: a stale reply "
           "carries no TTL.";
  return "All resolvers should give the current answer by " + std::string(local_time) +
         ", in at most " + span_text(*f.all_current_in) + ".";
}

std::vector<std::string> authority_lines(const Run& run) {
  std::vector<std::string> lines;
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
      if (answer_len <= ANSWER_COLUMN_LIMIT) answer_w = std::max(answer_w, answer_len);
      cells.push_back(std::move(c));
    }
    for (std::array<std::string, 4>& c : cells) {
      std::string line = "  " + pad_right(std::move(c[0]), name_w) + std::string(GAP) +
                         pad_right(std::move(c[1]), ip_w) + std::string(GAP);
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
  if (!view.answer)
    lines.push_back(
        "Which answer is current cannot be told: " + printable(view.problem.value_or("")) + ".");
  if (view.dnssec)
    for (std::string& line : dnssec_lines(*view.dnssec)) lines.push_back(std::move(line));
  return lines;
}

std::string format_ms(std::chrono::microseconds elapsed) {
  const double ms = static_cast<double>(elapsed.count()) / 1000.0;
  char buf[32];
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

std::vector<std::string> table_lines(const Run& run, bool colour, const Columns& columns) {
  std::vector<Cells> cells;
  std::size_t name_w = 0, ip_w = 0, answer_w = 0, ttl_w = 0, ms_w = 0, transport_w = 0;
  std::array<std::size_t, 4> measured_w{};
  for (std::size_t i = 0; i < run.verdict.rows.size(); ++i) {
    const VerdictRow& row = run.verdict.rows[i];
    const Outcome& outcome = i < run.outcomes.size() ? run.outcomes[i] : NO_OUTCOME;
    const std::optional<std::uint32_t> ttl = min_ttl(outcome);
    Cells c{printable(row.title),
            printable(row.right),
            row_text(row),
            ttl ? "ttl " + std::to_string(*ttl) : std::string(),
            format_ms(outcome.asked.elapsed),
            stale_text(run.freshness, i),
            row.dot_colour,
            transport_cell(outcome),
            {dnssec_cell(outcome, run), columns.nsid ? nsid_cell(outcome) : std::string(),
             identity_cell(outcome), scope_cell(outcome, run)}};
    for (std::size_t k = 0; k < measured_w.size(); ++k)
      measured_w[k] = std::max(measured_w[k], quorcore::text::length(c.measured[k]));
    name_w = std::max(name_w, quorcore::text::length(c.name));
    ip_w = std::max(ip_w, quorcore::text::length(c.ip));
    const std::size_t answer_len = quorcore::text::length(c.answer);
    if (answer_len <= ANSWER_COLUMN_LIMIT) answer_w = std::max(answer_w, answer_len);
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
    line.append(name_w - name_len, ' ');
    line += GAP;
    line += pad_right(std::move(c.ip), ip_w);
    line += GAP;
    line += pad_right(std::move(c.answer), answer_w);
    line += GAP;
    if (ttl_w > 0) {
      line += pad_right(std::move(c.ttl), ttl_w);
      line += GAP;
    }
    if (transport_w > 0) {
      line += pad_right(std::string(c.transport), transport_w);
      line += GAP;
    }
    for (std::size_t k = 0; k < measured_w.size(); ++k) {
      if (measured_w[k] == 0) continue;
      line += pad_right(std::move(c.measured[k]), measured_w[k]);
      line += GAP;
    }
    line += pad_left(c.ms, ms_w);
    if (!c.freshness.empty()) {
      line += GAP;
      line += paint(c.freshness, quorcore::theme::WARN, colour);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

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
    // A DNSSEC failure's key says what it is; it is neither.
    const bool failed =
        k < order.size() && order[k] < f.group_failed.size() && f.group_failed[order[k]];
    if (k < order.size() && order[k] < f.group_current.size() && !failed)
      count += f.group_current[order[k]] ? "  (current)" : "  (stale)";
    lines.push_back(std::move(count));
    lines.push_back(printable(verdict.disagreement[k].second));
  }
  if (const std::string line = prediction_line(run, local_time); !line.empty())
    lines.push_back(paint(line, quorcore::theme::WARN, colour));
  lines.push_back(paint(verdict.summary, verdict.headline_colour, colour));
  return lines;
}

std::vector<std::string> report_lines(const Run& run, bool colour, std::string_view local_time,
                                      const Columns& columns) {
  std::vector<std::string> lines = table_lines(run, colour, columns);
  lines.emplace_back();
  if (std::vector<std::string> authority = authority_lines(run); !authority.empty()) {
    for (std::string& line : authority) lines.push_back(std::move(line));
    lines.emplace_back();
  }
  for (std::string& line : verdict_lines(run, colour, local_time)) lines.push_back(std::move(line));
  return lines;
}

}  // namespace dns_propagation::cli
