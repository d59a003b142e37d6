// The one-line progress report on standard error ("asking 3 of 10: Quad9…"),
// rewritten in place and wiped before anything else is printed.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace dns_propagation::cli {

class Progress {
 public:
  // Writes nothing at all unless `enabled`: a log file or a pipe must not
  // fill up with carriage returns.
  Progress(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress() { clear(); }

  // Replaces the line with `text`.
  void show(std::string_view text);
  // Leaves the line empty, with the cursor at its start.
  void clear();

 private:
  std::ostream& err_;
  bool enabled_;
  std::size_t shown_ = 0;  // characters on the line now
};

// "asking 3 of 10: Quad9…"
std::string asking_text(std::size_t place, std::size_t total, std::string_view name);
// While every resolver is asked at once: "waiting for 2 of 11 resolvers…"
std::string waiting_text(std::size_t done, std::size_t total);

}  // namespace dns_propagation::cli
