#include "tools/dns_propagation/cli/report.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "quorcore/store.h"
#include "quorcore/text.h"
#include "tools/dns_propagation/cli/printable.h"

namespace dns_propagation::cli {
namespace {

constexpr std::string_view GAP = "  ";
// Answers longer than this (a DKIM key, a long TXT record) run on past the
// column rather than pushing every other row's TTL off the screen.
constexpr std::size_t ANSWER_COLUMN_LIMIT = 60;
// What a row without an outcome shows: no TTL, no time.
const LookupOutcome NO_OUTCOME;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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
  std::string name, ip, answer, ttl, ms;
  std::string_view colour;
};

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace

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

std::string paint(std::string_view text, std::string_view hex, bool colour) {
  const std::string start = colour ? sgr(hex) : std::string();
  if (start.empty()) return std::string(text);
  return start + std::string(text) + std::string(SGR_RESET);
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

std::vector<std::string> table_lines(const Run& run, bool colour) {
  std::vector<Cells> cells;
  std::size_t name_w = 0, ip_w = 0, answer_w = 0, ttl_w = 0, ms_w = 0;
  for (std::size_t i = 0; i < run.verdict.rows.size(); ++i) {
    const VerdictRow& row = run.verdict.rows[i];
    const LookupOutcome& outcome = i < run.outcomes.size() ? run.outcomes[i] : NO_OUTCOME;
    const std::optional<std::uint32_t> ttl = min_ttl(outcome);
    Cells c{printable(row.title),
            printable(row.right),
            row_text(row),
            ttl ? "ttl " + std::to_string(*ttl) : std::string(),
            format_ms(outcome.elapsed),
            row.dot_colour};
    name_w = std::max(name_w, quorcore::text::length(c.name));
    ip_w = std::max(ip_w, quorcore::text::length(c.ip));
    const std::size_t answer_len = quorcore::text::length(c.answer);
    if (answer_len <= ANSWER_COLUMN_LIMIT) answer_w = std::max(answer_w, answer_len);
    ttl_w = std::max(ttl_w, c.ttl.size());
    ms_w = std::max(ms_w, c.ms.size());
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
    line += pad_left(c.ms, ms_w);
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

std::vector<std::string> report_lines(const Run& run, bool colour) {
  std::vector<std::string> lines = table_lines(run, colour);
  lines.emplace_back();
  for (std::string& line : verdict_lines(run.verdict, colour)) lines.push_back(std::move(line));
  return lines;
}

nlohmann::ordered_json to_json(const Run& run) {
  using nlohmann::ordered_json;
  ordered_json results = ordered_json::array();
  for (const LookupOutcome& outcome : run.outcomes) {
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
    item["ms"] = std::round(static_cast<double>(outcome.elapsed.count()) / 100.0) / 10.0;
    results.push_back(std::move(item));
  }

  const Verdict& v = run.verdict;
  ordered_json groups = ordered_json::array();
  for (const auto& [answer, names] : v.groups)
    groups.push_back(ordered_json{{"answer", answer}, {"resolvers", names}});

  ordered_json verdict = ordered_json::object();
  verdict["consistent"] = v.consistent;
  verdict["headline"] = v.headline;
  verdict["detail"] = v.detail;
  verdict["groups"] = std::move(groups);
  verdict["summary"] = v.summary;
  verdict["answered"] = v.answered.size();
  verdict["asked"] = run.outcomes.size();

  ordered_json doc = ordered_json::object();
  doc["domain"] = run.query.domain;
  doc["type"] = run.query.type;
  doc["results"] = std::move(results);
  doc["verdict"] = std::move(verdict);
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
