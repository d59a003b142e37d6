// The authoritative view's questions. Each goes out through the run's
// Asking scheduler (so the rate limit holds for the servers' addresses as
// for everything else), on a connected socket, with RD clear unless it is
// put to a resolver to find the zone, and with its time limit cut to what
// is left of the view's budget, so slow servers cannot stretch the view
// past it. A view puts MAX_VIEW_QUESTIONS at most; past its budget or its
// cap a question is not sent and ends at once with the reason.
//
// An Inquiry is one question (a name and a type) put to any number of
// servers, each at most once: the walk takes the first usable reply of a
// few of a zone's servers, and the servers' answers then take every
// outcome, asking only the servers not yet asked.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/dns_propagation/asking.h"
#include "tools/dns_propagation/authority/options.h"

namespace dns_propagation {

class ViewAsking {
 public:
  ViewAsking(Asking& asking, const AuthorityOptions& options, SteadyClock::time_point deadline);

  // Asks `server`; `then` is called from a step of the scheduler, never
  // from within this call.
  void ask(const std::string& server, const std::string& name, std::uint16_t type, bool recursion,
           std::function<void(Asked)> then);

  SteadyClock::time_point deadline() const { return deadline_; }
  void extend(SteadyClock::duration more) { deadline_ += more; }
  std::size_t questions() const { return questions_; }
  Asking& asking() { return asking_; }
  const AuthorityOptions& options() const { return options_; }

 private:
  Asking& asking_;
  const AuthorityOptions options_;
  SteadyClock::time_point deadline_;
  std::size_t questions_ = 0;
};

class Inquiry : public std::enable_shared_from_this<Inquiry> {
 public:
  using Usable = std::function<bool(const Asked&)>;
  // The deciding server and its outcome; both null when none was usable.
  using First = std::function<void(const std::string* server, const Asked* outcome)>;

  Inquiry(std::shared_ptr<ViewAsking> asking, std::string name, std::uint16_t type);

  // `then` gets the outcome of asking `server`, which is asked the first
  // time. Called at once when the outcome is in.
  void outcome(const std::string& server, std::function<void(const Asked&)> then);
  // The first of `servers`, in order and walk_at_once at a time, whose
  // outcome `usable` takes; the next is asked whenever one is not.
  void first(std::vector<std::string> servers, Usable usable, First then);
  // Whether `server` has been asked.
  bool asked(const std::string& server) const { return entries_.count(server) > 0; }
  // The outcome of `server` when it is in.
  const Asked* result(const std::string& server) const {
    const auto it = entries_.find(server);
    return it == entries_.end() || !it->second.done ? nullptr : &*it->second.done;
  }

  const std::string& name() const { return name_; }
  std::uint16_t type() const { return type_; }
  const AuthorityOptions& options() const { return asking_->options(); }

 private:
  struct Entry {
    std::optional<Asked> done;
    std::vector<std::function<void(const Asked&)>> waiting;
  };
  std::shared_ptr<ViewAsking> asking_;
  std::string name_;
  std::uint16_t type_;
  std::map<std::string, Entry> entries_;
};

}  // namespace dns_propagation
