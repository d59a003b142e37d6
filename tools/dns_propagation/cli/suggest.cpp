/*
 * Finds a hint for an unknown option in three tries: a table of other tools' spellings, a long
 * option typed with one dash, then the nearest known option by edit distance. The first try that
 * matches wins, so the table comes before any nearer known option.
 */
#include "tools/dns_propagation/cli/suggest.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace dns_propagation::cli {
namespace {

// How dig's and kdig's users spell what dnsprop spells otherwise.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> HINTS{{
    {"-q", "give DOMAIN as it is, without -q"},
    {"--port", "did you mean -p PORT?"},
    {"--server", "did you mean @ADDRESS?"},
    {"--ipv4", "did you mean -4?"},
    {"--ipv6", "did you mean -6?"},
    {"+tcp", "did you mean --tcp?"},
    {"+vc", "did you mean --tcp?"},
    {"+notcp", "did you mean --no-tcp?"},
    {"+novc", "did you mean --no-tcp?"},
    {"+time", "did you mean --timeout SECONDS?"},
    {"+timeout", "did you mean --timeout SECONDS?"},
    {"+color", "did you mean --color?"},
    {"+nocolor", "did you mean --color=never?"},
    {"--no-color", "did you mean --color=never?"},
}};

}  // namespace

std::size_t edit_distance(std::string_view a, std::string_view b) {
  // The optimal string alignment distance, over three rows.
  std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
  // Turning nothing into the first j characters of b takes j insertions.
  for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
      // Two swapped neighbours count as one edit: "ab" to "ba" is 1, where substitutions alone
      // would make it 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        row[j] = std::min(row[j], before[j - 2] + 1);
    }
    // Rotates the buffers: before takes row i-1, last takes row i, and row gets the oldest one,
    // which the next pass overwrites in full.
    before.swap(last);
    last.swap(row);
  }
  return last[b.size()];
}

std::optional<std::string> suggestion(std::string_view typed,
                                      std::span<const std::string_view> known) {
  const std::string_view key = typed.substr(0, typed.find('='));
  for (const auto& [spelling, hint] : HINTS)
    if (key == spelling) return std::string(hint);
  // -json for --json.
  if (key.size() > 2 && key[0] == '-' && key[1] != '-') {
    const std::string doubled = "-" + std::string(key);
    if (std::find(known.begin(), known.end(), doubled) != known.end())
      return "did you mean " + doubled + "?";
  }
  // Short options are a letter apart from each other: only long ones are
  // compared.
  if (!key.starts_with("--") && !key.starts_with('+')) return std::nullopt;
  std::optional<std::string_view> best;
  // One above the limit: the strict comparison below accepts 0 to 2, and on a tie the earlier
  // option in known stays.
  std::size_t best_distance = 3;
  for (const std::string_view option : known) {
    const std::size_t d = edit_distance(key, option);
    if (d < best_distance) {
      best = option;
      best_distance = d;
    }
  }
  // A typo, not another word: within two edits, and under half of it.
  const std::size_t body = key.size() - (key.starts_with("--") ? 2 : 1);
  // The dashes or plus sign don't count: "--jsno" has a body of 4 and is 1 from "--json", so 2 < 4
  // passes, while a body of 2 with one edit is refused.
  if (!best || 2 * best_distance >= body) return std::nullopt;
  return "did you mean " + std::string(*best) + "?";
}

}  // namespace dns_propagation::cli
