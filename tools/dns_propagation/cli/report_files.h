// dnsprop's --report and --report-from: the report of a watch written, after
// every round and at the end, to each file named (a web page for .html and
// .htm, the report's JSON for .json), every time through the store's atomic
// save, so that a browser reloading the page never sees half of it; and a
// report drawn again from its JSON without asking anything.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/dns_propagation/cli/app.h"
#include "tools/dns_propagation/cli/options.h"
#include "tools/dns_propagation/cli/round_observer.h"
#include "tools/dns_propagation/report/recording.h"
#include "tools/dns_propagation/report/timeline_svg.h"

namespace dns_propagation::cli {

enum class ReportFormat { page, json };

// What a --report file's name asks for, by its ending in any case; no value
// for another name.
std::optional<ReportFormat> report_format(std::string_view file);

// Writes `recording` to each of `files`. Throws CannotSave for the first that
// cannot be written.
void write_report(const std::vector<std::string>& files, const report::Recording& recording,
                  const report::LocalTime& local_time);

// The report of one watch, growing with its lookups.
class ReportFiles : public RoundObserver {
 public:
  // `interval`: the watch's seconds between lookups.
  ReportFiles(std::vector<std::string> files, int interval, const Environment& env);

  void looked_up(std::size_t place, const Run& run) override;
  // Writes every file. Throws CannotSave.
  void round_over() override;
  // The watch is over, settled or stopped: every file is written once more,
  // no longer saying that more is to come. Throws CannotSave.
  void finish();

  const report::Recording& recording() const { return recording_; }

 private:
  std::vector<std::string> files_;
  report::Recording recording_;
  report::LocalTime local_time_;
};

// dnsprop --report-from: the report read from its JSON and written to every
// --report file. Returns the exit status: EXIT_NO_INPUT when the report
// cannot be read or is not one, EXIT_CANNOT_SAVE when a file cannot be
// written (both said on env.err), else EXIT_AGREED.
int redraw_report(const Options& options, Environment& env);

}  // namespace dns_propagation::cli
