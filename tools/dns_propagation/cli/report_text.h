// A finished lookup as text lines: the table of resolvers, the authority
// block and the verdict. Pure formatting: the caller decides where the lines
// go and whether colour is wanted.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/dns_propagation/cli/colour.h"
#include "tools/dns_propagation/job.h"
#include "tools/dns_propagation/verdict.h"

namespace dns_propagation::cli {

// How a report is written for where it goes.
struct Style {
  ColourDepth colour = ColourDepth::none;
  // The terminal's width in columns: an answer that would carry its line
  // past it is cut to fit, ending in an ellipsis. No value for a pipe, a
  // file or --wide: every answer whole.
  std::optional<std::size_t> width = std::nullopt;
};

// `text` cut to `width` display columns, its last one an ellipsis, when it
// is wider.
std::string cut_cell(std::string text, std::size_t width);

// "12 ms"; with one decimal below 10 ms ("0.4 ms"), where a loopback or LAN
// resolver would otherwise all read "0 ms"; "<0.1 ms" below that.
std::string format_ms(std::chrono::microseconds elapsed);

// What a row says in one line: its body joined with " | ", made printable.
std::string row_text(const VerdictRow& row);

// Columns of the table that only an option shows.
struct Columns {
  bool nsid = false;  // --nsid
};

// One aligned line per resolver: name, address (with "#PORT" when it was
// not asked on the DNS port), answers (or the error, or "no records of this
// type"), "ttl N", "TCP" for a reply over TCP, the DNSSEC marks
// ("validated", "signed", "no EDNS"), with `shown.nsid` the NSID, with
// --identify the identity, with --subnet the scope, then the response time,
// and for a resolver that holds a stale answer "stale, 9 s left" (its cache
// time, when its reply tells). A measured column that is empty in every row
// is left out. Names are painted in their row's dot colour. Columns are
// aligned by display width (quorcore::text::display_width).
std::vector<std::string> table_lines(const Run& run, const Style& style, const Columns& shown = {});

// The headline, the disagreement lines and the summary; the headline and
// the summary painted in the headline colour.
std::vector<std::string> verdict_lines(const Verdict& verdict, const Style& style);

// The same for a whole run, with what is current: after the headline of an
// agreement, whether its answer is current ("Current: ..." or "Stale: ...");
// each disagreement count line marked "(current)" or "(stale)"; before the
// summary, when some resolver is stale, the prediction line with
// `local_time`, the local time of day of the run's all_current_by.
std::vector<std::string> verdict_lines(const Run& run, const Style& style,
                                       std::string_view local_time = {});

// "All resolvers should give the current answer by 14:32:05, in at most 4
// min 10 s." when some resolver is stale (or why that cannot be told);
// empty otherwise.
std::string prediction_line(const Run& run, std::string_view local_time);

// Where the current answer comes from: the expected answer in one line; or
// the authoritative servers of each zone (name, address, answer, serial)
// under a heading with the zone and its serial, and a line when they
// disagree or give no answer, then the chain of trust (dnssec_lines); or
// the one line saying why they were not found. Empty when the servers were
// not asked.
std::vector<std::string> authority_lines(const Run& run, const Style& style = {});

// The table, a blank line, the authority lines and a blank line when there
// are any, and the verdict lines.
std::vector<std::string> report_lines(const Run& run, const Style& style,
                                      std::string_view local_time = {}, const Columns& shown = {});

// --short: one line per distinct answer, largest group first, with how many
// resolvers give it of how many were asked and, when it is known, whether
// it is current ("192.0.2.10 | 192.0.2.9 \u2014 5 of 11, current"); then the
// verdict's headline. When they agree, that one line alone; when nobody
// answered, the headline alone.
std::vector<std::string> short_lines(const Run& run, const Style& style);

}  // namespace dns_propagation::cli
