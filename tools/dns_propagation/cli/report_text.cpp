/*
 * Turns a finished Run into lines of text: report_lines stacks the resolver table, the authority
 * block and the verdict, while short_lines gives one line per distinct answer. The table and the
 * authority block are built in two passes, since a column's width is known only after its cells
 * are measured. Widths count display columns of unpainted text, so colour goes on after measuring.
 * When Style has a width, the answer is the cell that gives way and the others keep their size.
 * The Run's per-resolver lists are matched by index, and an entry missing from a shorter list
 * means "not known".
 */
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
#include "tools/dns_propagation/authority/names.h"
#include "tools/dns_propagation/authority/sentences.h"
#include "tools/dns_propagation/cli/colour.h"
#include "tools/dns_propagation/cli/measure_report.h"
#include "tools/dns_propagation/cli/printable.h"
#include "tools/dns_propagation/cli/transport.h"
#include "tools/dns_propagation/roster/custom_resolvers.h"

namespace dns_propagation::cli {
namespace {

constexpr std::string_view GAP = "  ";
// Answers longer than this (a DKIM key, a long TXT record) run on past the
// column rather than pushing every other row's TTL off the screen.
constexpr std::size_t ANSWER_COLUMN_LIMIT = 60;
// What a row without an outcome shows: no TTL, no time.
const Outcome NO_OUTCOME;

// Below this many columns an answer says too little to be worth its row:
// on a terminal narrower than the rest of the row, the line runs past it.
constexpr std::size_t MIN_ANSWER_COLUMNS = 8;

std::size_t columns(std::string_view text) {
  return quorcore::text::display_width(text);
}

std::string pad_right(std::string text, std::size_t width) {
  // Bytes would miscount here: "é" takes two bytes in UTF-8 but one column, so the padding is
  // worked out from the display width. Text that is already too wide comes back whole.
  const std::size_t n = columns(text);
  if (n < width) text.append(width - n, ' ');
  return text;
}

std::string pad_left(const std::string& text, std::size_t width) {
  const std::size_t n = columns(text);
  return n < width ? std::string(width - n, ' ') + text : text;
}

// The columns an answer may take in a row whose other cells take `rest`.
std::size_t answer_room(const Style& style, std::size_t rest) {
  // No width means no limit, and SIZE_MAX makes each later comparison or std::min keep the whole
  // answer.
  if (!style.width) return SIZE_MAX;
  // With a width of 80 and a rest of 50 the answer gets 30 columns; with a width of 50 and a rest
  // of 45 it still gets 8 and the line runs past the edge. Comparing by addition first keeps the
  // unsigned subtraction from wrapping.
  return *style.width > rest + MIN_ANSWER_COLUMNS ? *style.width - rest : MIN_ANSWER_COLUMNS;
}

// One table row before alignment. The two views own nothing, so what they point to must outlive
// the building of the table.
struct Cells {
  std::string name, ip, answer, ttl, ms, freshness;
  std::string_view colour;
  std::string_view transport;  // "TCP" for an answer that came over TCP
  // What the question measured beside the answer, each a column of its own.
  std::array<std::string, 4> measured;  // DNSSEC marks, NSID, identity, scope
};

// The root zone's name is the empty string, which would leave a hole in the heading.
std::string zone_name(std::string_view zone) {
  return zone.empty() ? std::string(".") : printable(zone);
}

// The index is a resolver's or a group's, depending on which list is passed: stale_text gives
// Freshness::reason, the verdict gives group_reason. An index past the end, or an entry without a
// reason, counts as no.
bool old_delegation(const std::vector<std::optional<StaleReason>>& reasons, std::size_t i) {
  return i < reasons.size() && reasons[i] == StaleReason::old_delegation;
}

// "stale, 9 s left" for a resolver of a stale group, "stale, old provider, 40
// s left" for one that follows the old delegation; empty otherwise.
std::string stale_text(const Freshness& f, std::size_t i) {
  if (i >= f.stale.size() || !f.stale[i]) return {};
  std::string text = old_delegation(f.reason, i) ? "stale, old provider" : "stale";
  // The time left is added only when it is known for this resolver; otherwise the text stops after
  // "stale".
  if (i < f.expires_in.size() && f.expires_in[i])
    text += ", " + span_text(*f.expires_in[i]) + " left";
  return text;
}

bool lagging(const AuthorityServer& s, const AuthorityZone& z) {
  // Both serials must be known, as a server that gave none cannot be called late. A server outside
  // the delegation is left out because authority_lines marks it "not delegated" instead.
  return s.delegated && s.serial && z.serial && serial_after(*z.serial, *s.serial);
}

// What an authoritative server said, in the table's words.
std::string server_answer(const AuthorityServer& s) {
  // The order matters: a server that was not asked has neither answer nor error to show, and the
  // error is used only when there is no answer.
  if (!s.asked) return "not asked";
  if (s.answer) {
    if (s.answer->kind == Target::Kind::no_such_domain) return "no such domain";
    if (s.answer->answers.empty()) return std::string(NO_RECORDS_BODY);
    return printable(join(s.answer->answers, " | "));
  }
  return printable(s.error.value_or(""));
}

std::string source_name(const Run& run) {
  return run.expected ? "the expected answer" : "the authoritative answer";
}

std::string freshness_line(const Run& run) {
  const Freshness& f = run.freshness;
  // Says something only when a target is known and the resolvers that answered agree. When they
  // disagree, verdict_lines marks the groups one by one instead.
  if (!f.target || run.verdict.answered.empty() || !run.verdict.consistent) return {};
  if (f.all_current())
    return "Current: every resolver that answered gives " + source_name(run) + ".";
  if (f.any_failed())
    return "Not current: every resolver that answered fails to validate the name (DNSSEC).";
  // The key is shortened before it goes into the sentence, so that a long record does not swamp
  // the line.
  const std::string key(quorcore::text::cut(target_key(*f.target), KEY_SHOWN));
  if (run.expected) return "Stale: the expected answer is " + printable(key) + ".";
  std::string line = "Stale: the authoritative servers now give " + printable(key);
  // Only an agreement gets this far, so group 0 stands for all who answered.
  if (old_delegation(f.group_reason, 0)) line += "; the resolvers follow the old delegation";
  return line + ".";
}

}  // namespace

std::string cut_cell(std::string text, std::size_t width) {
  if (columns(text) <= width) return text;
  // Returning here also keeps width - 1 below from wrapping round to a huge number.
  if (width == 0) return {};
  std::string cut(quorcore::text::cut_to_width(text, width - 1));
  return cut + "\u2026";
}

std::string prediction_line(const Run& run, std::string_view local_time) {
  const Freshness& f = run.freshness;
  return printable(prediction_sentence(f, local_time, f.all_current_in.value_or(0)));
}

std::vector<std::string> authority_lines(const Run& run, const Style& style) {
  std::vector<std::string> lines;
  // An expected answer takes the place of the authority block, even when the run also holds an
  // authority view.
  if (run.expected) {
    lines.push_back("Expected answer: " + printable(target_key(*run.expected)));
    return lines;
  }
  // No lines at all, which report_lines takes as a sign to leave out the blank line after the
  // block too.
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
    // The widths start afresh for each zone, so a long server name in one zone does not widen the
    // columns of the next.
    std::size_t name_w = 0, ip_w = 0, answer_w = 0;
    std::vector<std::array<std::string, 5>> cells;
    for (const AuthorityServer& s : z.servers) {
      std::string mark = !s.delegated ? "not delegated" : lagging(s, z) ? "lagging" : "";
      std::array<std::string, 5> c{printable(s.name), printable(s.ip), server_answer(s),
                                   s.serial ? "serial " + std::to_string(*s.serial) : "",
                                   std::move(mark)};
      name_w = std::max(name_w, columns(c[0]));
      ip_w = std::max(ip_w, columns(c[1]));
      const std::size_t answer_len = columns(c[2]);
      // An answer over the limit has no say in the column's width: answers of 20, 35 and 300
      // columns give a column of 35.
      if (answer_len <= ANSWER_COLUMN_LIMIT) answer_w = std::max(answer_w, answer_len);
      cells.push_back(std::move(c));
    }
    for (std::array<std::string, 5>& c : cells) {
      // What follows the answer: the serial and the mark, each after a gap.
      std::string tail = c[3];
      if (!c[4].empty()) tail += (tail.empty() ? "" : std::string(GAP)) + c[4];
      // The 2 is the indent. With a name column of 14, an address column of 9 and the tail "serial
      // 7", rest is 2 + 14 + 2 + 9 + 2 + 10 = 39, which leaves an answer 41 of 80 columns. The
      // tail is plain ASCII, so its byte count is its width.
      const std::size_t rest = 2 + name_w + GAP.size() + ip_w + GAP.size() +
                               (tail.empty() ? 0 : GAP.size() + tail.size());
      const std::size_t room = answer_room(style, rest);
      std::string line = "  " + pad_right(std::move(c[0]), name_w) + std::string(GAP) +
                         pad_right(std::move(c[1]), ip_w) + std::string(GAP);
      std::string answer = cut_cell(std::move(c[2]), room);
      // With nothing after it, the answer is not padded, which avoids trailing spaces. With a
      // tail, the padding stops at room, or a wide column set by another server would push the
      // tail past the edge.
      if (tail.empty())
        line += answer;
      else
        line += pad_right(std::move(answer), std::min(answer_w, room)) + std::string(GAP) + tail;
      lines.push_back(std::move(line));
    }
    for (const std::string& note : zone_notes(z)) lines.push_back(printable(note));
  }
  // The servers are listed even when they yield no common answer; this line then says why the
  // current answer cannot be told.
  if (!view.answer) lines.push_back(printable(cannot_tell_sentence(view.problem.value_or(""))));
  if (view.dnssec)
    for (std::string& line : dnssec_lines(*view.dnssec)) lines.push_back(std::move(line));
  return lines;
}

std::string format_ms(std::chrono::microseconds elapsed) {
  const double ms = static_cast<double>(elapsed.count()) / 1000.0;
  char buf[32];
  // Both tests use the value rounded to tenths, so the choice of format agrees with the digits
  // printed: 9.96 ms rounds to 100 tenths and reads "10 ms", not "10.0 ms", while 0.04 ms rounds
  // to 0 tenths and reads "<0.1 ms".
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

// The first loop fills the cells and finds the column widths, then the space left for answers is
// worked out, and the last loop writes the lines. A new column has to be counted in all three
// places, or the lines will not fit the width.
std::vector<std::string> table_lines(const Run& run, const Style& style, const Columns& shown) {
  std::vector<Cells> cells;
  std::size_t name_w = 0, ip_w = 0, answer_w = 0, ttl_w = 0, ms_w = 0, transport_w = 0;
  std::array<std::size_t, 4> measured_w{};
  for (std::size_t i = 0; i < run.verdict.rows.size(); ++i) {
    const VerdictRow& row = run.verdict.rows[i];
    // The rows decide how many lines there are; a row past the end of outcomes or ports falls back
    // to an empty outcome and the DNS port.
    const Outcome& outcome = i < run.outcomes.size() ? run.outcomes[i] : NO_OUTCOME;
    const std::optional<std::uint32_t> ttl = min_ttl(outcome);
    const std::uint16_t port = i < run.ports.size() ? run.ports[i] : DNS_PORT;
    Cells c{printable(row.title),
            printable(server_text(row.right, port)),
            row_text(row),
            ttl ? "ttl " + std::to_string(*ttl) : std::string(),
            format_ms(outcome.asked.elapsed),
            stale_text(run.freshness, i),
            row.dot_colour,
            transport_cell(outcome),
            {dnssec_cell(outcome, run), shown.nsid ? nsid_cell(outcome) : std::string(),
             identity_cell(outcome), scope_cell(outcome, run)}};
    // A measured column whose cells are all empty keeps width 0, and that is how the later steps
    // know to leave it out along with its gap.
    for (std::size_t k = 0; k < measured_w.size(); ++k)
      measured_w[k] = std::max(measured_w[k], columns(c.measured[k]));
    name_w = std::max(name_w, columns(c.name));
    ip_w = std::max(ip_w, columns(c.ip));
    const std::size_t answer_len = columns(c.answer);
    if (answer_len <= ANSWER_COLUMN_LIMIT) answer_w = std::max(answer_w, answer_len);
    ttl_w = std::max(ttl_w, c.ttl.size());
    ms_w = std::max(ms_w, c.ms.size());
    transport_w = std::max(transport_w, c.transport.size());
    cells.push_back(std::move(c));
  }

  std::size_t measured_room = 0;
  // A gap is counted only for a column that will be written, matching the loop that writes them.
  for (const std::size_t w : measured_w)
    if (w > 0) measured_room += w + GAP.size();
  // What every row takes besides its answer and its freshness cell.
  const std::size_t fixed = name_w + GAP.size() + ip_w + GAP.size() + GAP.size() +
                            (ttl_w > 0 ? ttl_w + GAP.size() : 0) +
                            (transport_w > 0 ? transport_w + GAP.size() : 0) + measured_room + ms_w;
  // The shared answer column must leave room for the longest freshness text, even though many rows
  // may have none.
  std::size_t widest_freshness = 0;
  for (const Cells& c : cells)
    if (!c.freshness.empty())
      widest_freshness = std::max(widest_freshness, GAP.size() + columns(c.freshness));
  // The answer column narrows to what a terminal leaves; a longer answer
  // runs past it, as far as its own row leaves room.
  const std::size_t column = std::min(answer_w, answer_room(style, fixed + widest_freshness));

  std::vector<std::string> lines;
  lines.reserve(cells.size());
  for (Cells& c : cells) {
    const std::size_t freshness_w = c.freshness.empty() ? 0 : GAP.size() + columns(c.freshness);
    // A row without freshness text may use the space that others keep free for it. With a width of
    // 100, fixed at 50 and the widest freshness at 20, the column is at most 30, yet such a row
    // may show 50 columns of answer; its later cells then shift right. The room is at least the
    // column itself.
    const std::size_t room = std::max(column, answer_room(style, fixed + freshness_w));
    const std::size_t name_len = columns(c.name);
    std::string line = paint(c.name, c.colour, style.colour);
    // The padding is added by hand from the unpainted length, because pad_right would be given the
    // colour codes along with the name.
    line.append(name_w - name_len, ' ');
    line += GAP;
    line += pad_right(std::move(c.ip), ip_w);
    line += GAP;
    line += pad_right(cut_cell(std::move(c.answer), room), column);
    line += GAP;
    if (ttl_w > 0) {
      // A row without a TTL still gets the blanks, or its later cells would slide left.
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
    // Times are aligned on the right, so the units stand under each other.
    line += pad_left(c.ms, ms_w);
    // Freshness comes last and is not padded, so rows without it end at the time.
    if (!c.freshness.empty()) {
      line += GAP;
      line += paint(c.freshness, quorcore::theme::WARN, style.colour);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// The form for a bare Verdict: without a Run there is nothing to say which group is current, so
// the groups carry no marks and no line is cut to the width.
std::vector<std::string> verdict_lines(const Verdict& verdict, const Style& style) {
  std::vector<std::string> lines;
  lines.push_back(paint(verdict.headline, verdict.headline_colour, style.colour));
  for (const auto& [count, members] : verdict.disagreement) {
    lines.push_back(printable(count));
    lines.push_back(printable(members));
  }
  lines.push_back(paint(verdict.summary, verdict.headline_colour, style.colour));
  return lines;
}

std::vector<std::string> verdict_lines(const Run& run, const Style& style,
                                       std::string_view local_time) {
  const Verdict& verdict = run.verdict;
  const Freshness& f = run.freshness;
  std::vector<std::string> lines;
  lines.push_back(paint(verdict.headline, verdict.headline_colour, style.colour));
  if (const std::string line = freshness_line(run); !line.empty())
    lines.push_back(
        paint(line, f.all_current() ? quorcore::theme::GOOD : quorcore::theme::WARN, style.colour));
  // The disagreement lines come in display order, while the Freshness lists go by group number;
  // order[k] turns the first into the second. The bounds checks below leave a line unmarked when
  // its group has no entry.
  const std::vector<std::size_t> order = disagreement_order(verdict);
  for (std::size_t k = 0; k < verdict.disagreement.size(); ++k) {
    std::string mark;
    // A DNSSEC failure's key says what it is; it is neither.
    const bool failed =
        k < order.size() && order[k] < f.group_failed.size() && f.group_failed[order[k]];
    if (k < order.size() && order[k] < f.group_current.size() && !failed)
      mark = f.group_current[order[k]]                  ? "  (current)"
             : old_delegation(f.group_reason, order[k]) ? "  (stale, old provider)"
                                                        : "  (stale)";
    // The mark's width is set aside before the cut, so it survives on a narrow terminal: "
    // (stale)" takes 9 columns, leaving 71 of 80 for the text before it.
    lines.push_back(
        cut_cell(printable(verdict.disagreement[k].first), answer_room(style, mark.size())) + mark);
    lines.push_back(printable(verdict.disagreement[k].second));
  }
  if (const std::string line = prediction_line(run, local_time); !line.empty())
    lines.push_back(paint(line, quorcore::theme::WARN, style.colour));
  lines.push_back(paint(verdict.summary, verdict.headline_colour, style.colour));
  return lines;
}

std::vector<std::string> report_lines(const Run& run, const Style& style,
                                      std::string_view local_time, const Columns& shown) {
  std::vector<std::string> lines = table_lines(run, style, shown);
  lines.emplace_back();
  // The separating blank line belongs to the authority block, so an empty block does not leave two
  // blank lines in a row.
  if (std::vector<std::string> authority = authority_lines(run, style); !authority.empty()) {
    for (std::string& line : authority) lines.push_back(std::move(line));
    lines.emplace_back();
  }
  for (std::string& line : verdict_lines(run, style, local_time)) lines.push_back(std::move(line));
  return lines;
}

std::vector<std::string> short_lines(const Run& run, const Style& style) {
  const Verdict& verdict = run.verdict;
  const Freshness& f = run.freshness;
  std::vector<std::string> lines;
  // The total is the number of outcomes, so resolvers that gave no answer count in the "of" figure
  // as well.
  const std::string of = " of " + std::to_string(run.outcomes.size());
  for (const std::size_t g : disagreement_order(verdict)) {
    std::string tail = " \u2014 " + std::to_string(verdict.groups[g].second.size()) + of;
    std::string word;
    // A DNSSEC failure's key says what it is; it is neither.
    const bool failed = g < f.group_failed.size() && f.group_failed[g];
    if (g < f.group_current.size() && !failed) word = f.group_current[g] ? "current" : "stale";
    // The dash is three bytes but one column, hence columns() for the tail; the 2 is the ", "
    // before the word. " — 5 of 11" and ", current" take 10 + 9 = 19 columns, leaving 61 of 80 for
    // the answer.
    const std::size_t tail_w = columns(tail) + (word.empty() ? 0 : 2 + word.size());
    std::string line = cut_cell(printable(verdict.groups[g].first), answer_room(style, tail_w));
    line += tail;
    // A word is set only when g lies within group_current, so the index here is in range.
    if (!word.empty())
      line += ", " + paint(word, f.group_current[g] ? quorcore::theme::GOOD : quorcore::theme::WARN,
                           style.colour);
    lines.push_back(std::move(line));
  }
  // A plain agreement needs no headline, as its one line already says it all.
  if (verdict.answered.empty() || !verdict.consistent)
    lines.push_back(paint(verdict.headline, verdict.headline_colour, style.colour));
  return lines;
}

}  // namespace dns_propagation::cli
