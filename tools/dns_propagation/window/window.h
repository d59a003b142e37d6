// The propagation tool's window: a domain, a record type and "Look up" over
// a verdict box and one row per resolver.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorcore/ui.h"
#include "tools/dns_propagation/currency_lines.h"
#include "tools/dns_propagation/lookup.h"
#include "tools/dns_propagation/normalise.h"
#include "tools/dns_propagation/window/type_picker.h"

class QCheckBox;
class QPushButton;
class QTimer;

namespace dns_propagation {

struct Verdict;

// What the window's lookups go through: a new engine for each lookup (made
// on the job's thread), the authoritative view's options (none: the view is
// off) and the wall clock (the countdowns, and when a lookup ended).
struct WindowNetwork {
  std::function<std::unique_ptr<Engine>()> engine;
  std::optional<AuthorityOptions> view;
  std::function<WallClock::time_point()> now;
};

// The window over the network: the client's Exchanges, and the view walking
// down from the machine's root hints.
WindowNetwork network_window();

// The per-user document that keeps the window's settings, and the one it
// keeps: whether "Check again when due" is on.
std::filesystem::path window_settings_path();
bool load_check_again();
void save_check_again(bool on);

class Propagation {
 public:
  // Builds the window, idle and not yet shown. The lookup job asks with
  // `ask_one`, without the authoritative view, and finds the machine's own
  // resolvers with `discover`; an empty `ask_one` means network_window(),
  // an empty `discover` local_resolvers.
  explicit Propagation(AskOne ask_one = {}, Discover discover = {});
  // The same through `network`.
  Propagation(WindowNetwork network, Discover discover);
  Propagation(const Propagation&) = delete;
  Propagation& operator=(const Propagation&) = delete;

  quorcore::ui::App app;
  quorcore::ui::Entry* domain;   // starts with the product's web domain
  TypePicker* rtype;             // the chosen record type, "A" at first
  QPushButton* go;               // "Look up"
  QCheckBox* check_again;        // "Check again when due", as last left
  quorcore::ui::Frame* verdict;  // holds the last lookup's verdict box, or nothing
  quorcore::ui::Scroller rows;   // one row per resolver

  // The handler of the button and of Enter in the domain field. Does nothing
  // while a lookup runs, or when the normalised domain is empty; otherwise
  // empties the verdict and the rows, says what it asks and hands the job to
  // the window's job runner with `go` as its busy button.
  void lookup();

  // The job's completion: exactly one of the two holds a value. An error is
  // shown in BAD in the status line and nothing else is drawn; results are
  // judged and drawn as the verdict box, the rows and the summary.
  void paint_result(std::optional<std::vector<ResolverResult>> results,
                    std::optional<std::string> error);

  // The job's completion with the whole run: the verdict as window_verdict
  // mends it, what is current and stale, the forecast and the countdowns.
  void paint_run(std::optional<Run> run, std::optional<std::string> error);

  // Once a second while idle: the countdowns say the time left at the
  // clock's present moment, and with "Check again when due" on, the same
  // domain and type are looked up again once the forecast's moment has come
  // (once per forecast).
  void tick();

  // Whether a lookup's job has not yet been handed back.
  bool busy() const { return busy_; }

  // Shows the window and runs until it is closed; returns the exit code.
  int run() { return app.run(); }

 private:
  void build();
  void start_lookup(std::string name, std::string type);
  void paint_verdict(const Verdict& judged, const CurrencyLines& currency);
  void paint_rows(const Verdict& judged, const Run& run, const CurrencyLines& currency);
  std::string forecast_now() const;
  std::string due_note() const;

  WindowNetwork network_;
  Discover discover_;
  bool busy_ = false;
  QTimer* ticker_ = nullptr;
  // The last run drawn, for its countdowns, and what it asked.
  std::optional<Run> shown_;
  CurrencyLines currency_;
  std::string_view summary_colour_;  // the shown verdict's, as mended
  bool rechecked_ = false;           // the re-check of the shown run's forecast has gone
  // What the countdowns rewrite: the forecast line of the verdict box's
  // currency block, and each stale row's line with its result's place.
  struct Countdowns {
    quorcore::ui::TextBlock* block = nullptr;
    std::optional<std::size_t> forecast;
    std::vector<std::pair<quorcore::ui::Label*, std::size_t>> rows;
  } countdowns_;
};

// Runs the window until the user closes it, then destroys it and gives the
// exit code. A lookup that is still out then is abandoned: its thread may sit
// in a resolver's time limit for seconds, so the process ends at once
// without running static destructors under that thread.
int run_until_closed(std::unique_ptr<Propagation> window);

}  // namespace dns_propagation
