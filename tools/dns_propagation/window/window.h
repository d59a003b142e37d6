// The propagation tool's window: a domain, a record type and "Look up" over
// a verdict box and one row per resolver.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorcore/ui.h"
#include "tools/dns_propagation/lookup.h"
#include "tools/dns_propagation/normalise.h"
#include "tools/dns_propagation/window/type_picker.h"

class QPushButton;

namespace dns_propagation {

struct Verdict;

class Propagation {
 public:
  // Builds the window, idle and not yet shown. The lookup job asks with
  // `ask_one` and finds the machine's own resolvers with `discover`; empty
  // functions mean the DNS client on the network and local_resolvers.
  explicit Propagation(AskOne ask_one = {}, Discover discover = {});
  Propagation(const Propagation&) = delete;
  Propagation& operator=(const Propagation&) = delete;

  quorcore::ui::App app;
  quorcore::ui::Entry* domain;   // starts with the product's web domain
  TypePicker* rtype;             // the chosen record type, "A" at first
  QPushButton* go;               // "Look up"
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

  // Whether a lookup's job has not yet been handed back.
  bool busy() const { return busy_; }

  // Shows the window and runs until it is closed; returns the exit code.
  int run() { return app.run(); }

 private:
  void paint_verdict(const Verdict& judged);
  void paint_rows(const Verdict& judged, const std::vector<ResolverResult>& results);

  AskOne ask_one_;
  Discover discover_;
  bool busy_ = false;
};

// Runs the window until the user closes it, then destroys it and gives the
// exit code. A lookup that is still out then is abandoned: its thread may sit
// in a resolver's time limit for seconds, so the process ends at once
// without running static destructors under that thread.
int run_until_closed(std::unique_ptr<Propagation> window);

}  // namespace dns_propagation
