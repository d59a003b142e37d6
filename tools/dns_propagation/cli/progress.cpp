#include "tools/dns_propagation/cli/progress.h"

#include "quorcore/text.h"

namespace dns_propagation::cli {

// Blanks rather than an erase-line sequence, so the line is wiped on any
// terminal, including a Windows console without escape processing.
void Progress::show(std::string_view text) {
  if (!enabled_) return;
  const std::size_t n = quorcore::text::length(text);
  err_ << '\r' << text;
  if (n < shown_) err_ << std::string(shown_ - n, ' ') << '\r' << text;
  err_.flush();
  shown_ = n;
}

void Progress::clear() {
  if (!enabled_ || shown_ == 0) return;
  err_ << '\r' << std::string(shown_, ' ') << '\r';
  err_.flush();
  shown_ = 0;
}

std::string asking_text(std::size_t place, std::size_t total, std::string_view name) {
  return "asking " + std::to_string(place) + " of " + std::to_string(total) + ": " +
         std::string(name) + "\u2026";
}

std::string waiting_text(std::size_t done, std::size_t total) {
  return "waiting for " + std::to_string(total - done) + " of " + std::to_string(total) +
         " resolvers\u2026";
}

}  // namespace dns_propagation::cli
