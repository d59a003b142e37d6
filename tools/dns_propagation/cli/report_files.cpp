/*
 * Keeps the report files of a watch up to date and redraws a report from its saved JSON.
 * ReportFiles gathers each lookup into a recording and hands it to write_report after every round
 * and once more at the end. redraw_report reads a recording back and sends it through the same
 * write_report, so both ways give files of the same form. Each write draws the whole report anew
 * from the recording; nothing is appended to a file.
 */
#include "tools/dns_propagation/cli/report_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "quorcore/store.h"
#include "quorcore/text.h"
#include "tools/dns_propagation/cli/printable.h"
#include "tools/dns_propagation/report/document.h"
#include "tools/dns_propagation/report/page.h"
#include "tools/dns_propagation/report/timeline.h"

namespace dns_propagation::cli {
namespace {

std::filesystem::path path_of(std::string_view utf8) {
  // The arguments are UTF-8 on every platform; a path from a plain string
  // would take them in the ANSI code page on Windows.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The returned function holds a reference to env, so env has to outlive it and any ReportFiles
// that keeps it.
report::LocalTime local_time_of(const Environment& env) {
  return [&env](std::chrono::system_clock::time_point when) { return clock_at(env, when); };
}

// The file's content, or why it cannot be had.
struct Read {
  std::string text;
  // Empty when the reading succeeded; callers test this and not the text, since an empty file is
  // read without failure.
  std::string failure;
};

Read read_file(const std::string& name) {
  Read read;
  const std::filesystem::path path = path_of(name);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  // Looked at before opening, so that a folder gets a plain message of its own instead of a
  // general read failure.
  if (error) {
    read.failure = error.message();
  } else if (std::filesystem::is_directory(status)) {
    read.failure = "it is a folder";
  } else {
    std::ifstream in(path, std::ios::binary);
    read.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Catches a file that could not be opened: the stream has then failed without having met the
    // end of a file.
    if (!in && !in.eof()) read.failure = "it cannot be read";
  }
  return read;
}

}  // namespace

std::optional<ReportFormat> report_format(std::string_view file) {
  const std::string name = quorcore::text::to_lower(file);
  if (name.ends_with(".html") || name.ends_with(".htm")) return ReportFormat::page;
  if (name.ends_with(".json")) return ReportFormat::json;
  return std::nullopt;
}

void write_report(const std::vector<std::string>& files, const report::Recording& recording,
                  const report::LocalTime& local_time) {
  // Built once and shared by all the files. The page is likewise drawn at the first file that
  // needs it and reused, while the JSON is made for each JSON file.
  const std::vector<report::Timeline> timelines = report::build_timelines(recording);
  std::optional<std::string> page;
  for (const std::string& file : files) {
    try {
      // Every name that does not end in .json is written as a page, also one for which
      // report_format has no value.
      if (report_format(file) == ReportFormat::json) {
        quorcore::save_json(path_of(file), report::report_json(recording, timelines));
      } else {
        if (!page) page = report::report_page(recording, timelines, local_time);
        quorcore::save_text(path_of(file), *page);
      }
    } catch (const std::system_error& e) {
      // A filesystem_error's what() repeats the path in its own quoting.
      throw CannotSave("cannot write the report " + shown(file) + ": " + e.code().message());
    }
  }
}

ReportFiles::ReportFiles(std::vector<std::string> files, int interval, const Environment& env)
    : files_(std::move(files)), local_time_(local_time_of(env)) {
  recording_.interval = interval;
  recording_.watching = true;
}

// Only adds to the recording in memory; the files change when the round is over.
void ReportFiles::looked_up(std::size_t place, const Run& run) {
  report::record(recording_, place, run);
}

void ReportFiles::round_over() {
  write_report(files_, recording_, local_time_);
}

void ReportFiles::finish() {
  // Cleared before the write, because the files take this state from the recording.
  recording_.watching = false;
  write_report(files_, recording_, local_time_);
}

int redraw_report(const Options& options, Environment& env) {
  const std::string name = shown(options.report_from);
  const Read read = read_file(options.report_from);
  if (!read.failure.empty()) {
    env.err << "dnsprop: cannot read the report " << name << ": " << read.failure << '\n';
    return EXIT_NO_INPUT;
  }
  report::Recording recording;
  // Covers only the parsing, so bad input and a failed save end in different exit statuses.
  try {
    recording = report::recording_from_json(quorcore::read_json(read.text));
  } catch (const std::runtime_error& e) {
    // JsonError (not JSON) or ReportError (not a report): either names the
    // place, which is all a user can act on.
    env.err << "dnsprop: cannot read the report " << name << ": " << printable(e.what()) << '\n';
    return EXIT_NO_INPUT;
  }
  try {
    write_report(options.report, recording, local_time_of(env));
  } catch (const CannotSave& e) {
    env.err << "dnsprop: " << e.what() << '\n';
    return EXIT_CANNOT_SAVE;
  }
  return EXIT_AGREED;
}

}  // namespace dns_propagation::cli
