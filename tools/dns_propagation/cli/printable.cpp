/*
 * Cleans outside text through quorcore for terminal messages; shown escapes first and cuts
 * afterwards, so its limit counts characters of the escaped text, not the typed one.
 */
#include "tools/dns_propagation/cli/printable.h"

#include "quorcore/text.h"

namespace dns_propagation::cli {

std::string printable(std::string_view text) {
  return quorcore::text::visible(text);
}

std::string shown(std::string_view text, std::size_t limit) {
  const std::string safe = printable(text);
  const std::string_view head = quorcore::text::cut(safe, limit);
  std::string out = "'";
  out += head;
  if (head.size() < safe.size()) out += "\u2026";
  out += "'";
  return out;
}

}  // namespace dns_propagation::cli
