#include "tools/dns_propagation/asking.h"

#include "quorcore/precise_wait.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace dns_propagation {
namespace {

using quorcore::dnsq::QueryOptions;

std::chrono::microseconds since(SteadyClock::time_point begun) {
  return std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - begun);
}

class NetworkEngine : public Engine {
 public:
  std::size_t start(Purpose, std::string_view server, std::string_view name, std::string_view rtype,
                    const QueryOptions& options) override {
    return exchanges_.start(server, name, rtype, options);
  }

  void collect(SteadyClock::time_point until, std::vector<Asked>& out) override {
    // Nothing under way: a wait for the next question's slot, which must
    // end on time for the rate to hold (a Windows sleep ends on the system
    // tick).
    if (exchanges_.under_way() == 0) {
      quorcore::platform::sleep_until(until);
      return;
    }
    for (Asked& done : exchanges_.wait(until)) out.push_back(std::move(done));
  }

 private:
  quorcore::dnsq::Exchanges exchanges_;
};

class ThreadedEngine : public Engine {
 public:
  ThreadedEngine(QueryFn lookup, QueryFn authority)
      : lookup_(std::move(lookup)), authority_(std::move(authority)) {}
  ThreadedEngine(const ThreadedEngine&) = delete;
  ThreadedEngine& operator=(const ThreadedEngine&) = delete;
  ~ThreadedEngine() override {
    for (auto& [id, t] : threads_) t.join();
  }

  std::size_t start(Purpose purpose, std::string_view server, std::string_view name,
                    std::string_view rtype, const QueryOptions& options) override {
    const std::size_t id = next_id_++;
    const QueryFn& ask = purpose == Purpose::lookup ? lookup_ : authority_;
    threads_.emplace(
        id, std::thread([this, id, &ask, server = std::string(server), name = std::string(name),
                         rtype = std::string(rtype), options] {
          Asked asked;
          std::exception_ptr failure;
          try {
            asked = ask_blocking(ask, server, name, rtype, options);
          } catch (...) {
            failure = std::current_exception();
          }
          asked.id = id;
          const std::lock_guard<std::mutex> lock(mutex_);
          if (failure && !failure_) failure_ = failure;
          done_.push_back(std::move(asked));
          changed_.notify_all();
        }));
    return id;
  }

  void collect(SteadyClock::time_point until, std::vector<Asked>& out) override {
    std::vector<Asked> done;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait_until(lock, until, [this] { return !done_.empty() || failure_; });
      if (failure_) std::rethrow_exception(failure_);
      done.swap(done_);
    }
    // A thread whose outcome is in has nothing left to do but end.
    for (Asked& a : done) {
      if (const auto it = threads_.find(a.id); it != threads_.end()) {
        it->second.join();
        threads_.erase(it);
      }
      out.push_back(std::move(a));
    }
  }

 private:
  QueryFn lookup_, authority_;
  std::size_t next_id_ = 1;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Asked> done_;
  std::exception_ptr failure_;
  // By id; last, so that the threads go before what they use.
  std::unordered_map<std::size_t, std::thread> threads_;
};

class BlockingEngine : public Engine {
 public:
  explicit BlockingEngine(QueryFn ask) : ask_(std::move(ask)) {}

  std::size_t start(Purpose, std::string_view server, std::string_view name, std::string_view rtype,
                    const QueryOptions& options) override {
    Asked asked = ask_blocking(ask_, server, name, rtype, options);
    asked.id = next_id_++;
    done_.push_back(std::move(asked));
    return done_.back().id;
  }

  void collect(SteadyClock::time_point until, std::vector<Asked>& out) override {
    // Every question has come to an end by the time it was sent; nothing
    // else to wait for but the time asked for.
    if (done_.empty()) {
      quorcore::platform::sleep_until(until);
      return;
    }
    for (Asked& a : done_) out.push_back(std::move(a));
    done_.clear();
  }

 private:
  QueryFn ask_;
  std::size_t next_id_ = 1;
  std::vector<Asked> done_;
};

}  // namespace

std::unique_ptr<Engine> network_engine() {
  return std::make_unique<NetworkEngine>();
}

std::unique_ptr<Engine> threaded_engine(QueryFn lookup, QueryFn authority) {
  return std::make_unique<ThreadedEngine>(std::move(lookup), std::move(authority));
}

std::unique_ptr<Engine> blocking_engine(QueryFn ask) {
  return std::make_unique<BlockingEngine>(std::move(ask));
}

Asked ask_blocking(const QueryFn& ask, std::string_view server, std::string_view name,
                   std::string_view rtype, const quorcore::dnsq::QueryOptions& options) {
  const SteadyClock::time_point begun = SteadyClock::now();
  Asked asked;
  try {
    asked.reply = ask(server, name, rtype, options);
    asked.elapsed = asked.reply->elapsed;
    // A reply that was not timed by whoever made it is timed here.
    if (asked.elapsed == std::chrono::microseconds::zero()) asked.elapsed = since(begun);
  } catch (const quorcore::dnsq::DnsError& e) {
    asked.error = e.what();
    asked.elapsed = since(begun);
  }
  return asked;
}

Asking::Asking(Engine& engine, Limits limits)
    : engine_(engine), limits_(limits), limiter_(limits.rate) {}

void Asking::ask(Purpose purpose, std::string server, std::string name, std::string rtype,
                 const QueryOptions& options, Then then) {
  queues_[std::move(server)].push_back(
      {purpose, std::move(name), std::move(rtype), options, std::move(then)});
  ++queued_;
}

std::optional<SteadyClock::time_point> Asking::next_slot() const {
  std::optional<SteadyClock::time_point> earliest;
  const SteadyClock::time_point now = engine_.now();
  for (const auto& [server, queue] : queues_) {
    const SteadyClock::time_point slot = limiter_.next_slot(server, now);
    if (!earliest || slot < *earliest) earliest = slot;
  }
  return earliest;
}

bool Asking::room() const {
  const std::size_t n = in_flight_.size();
  if (limits_.concurrency != 0 && n >= limits_.concurrency) return false;
  if (!descriptor_room_) return true;
  if (*descriptor_room_ > 0) return n < *descriptor_room_;
  return n == 0 && engine_.now() >= try_again_at_;
}

void Asking::short_of_descriptors(std::vector<InFlight>& starved) {
  if (starved.empty()) return;
  const SteadyClock::time_point now = engine_.now();
  // What is still in flight holds every descriptor there was.
  descriptor_room_ = in_flight_.size();
  short_since_ = now;
  try_again_at_ = now + DESCRIPTOR_WAIT;
  // They came in the order they went; each goes back before what its
  // server has queued since, so the last goes first.
  for (auto it = starved.rbegin(); it != starved.rend(); ++it) {
    queues_[it->server].push_front(std::move(it->pending));
    ++queued_;
    --sent_;  // it never went
  }
  starved.clear();
}

void Asking::send_what_may_go() {
  // Descriptors that were short may be free again by now.
  if (descriptor_room_ && engine_.now() - short_since_ >= DESCRIPTOR_RETRY)
    descriptor_room_.reset();
  while (room() && !queues_.empty()) {
    if (held_ && held_()) return;
    const SteadyClock::time_point now = engine_.now();
    // The servers take turns, beginning after the one served last, so that a
    // long queue for one server never holds up the others.
    auto chosen = queues_.end();
    auto it = queues_.upper_bound(last_served_);
    for (std::size_t seen = 0; seen < queues_.size(); ++seen, ++it) {
      if (it == queues_.end()) it = queues_.begin();
      if (limiter_.next_slot(it->first, now) <= now) {
        chosen = it;
        break;
      }
    }
    if (chosen == queues_.end()) return;  // every server with questions must wait its turn
    Pending p = std::move(chosen->second.front());
    chosen->second.pop_front();
    --queued_;
    last_served_ = chosen->first;
    limiter_.take(chosen->first, now);
    const std::size_t id = engine_.start(p.purpose, chosen->first, p.name, p.rtype, p.options);
    ++sent_;
    std::string server = chosen->first;
    if (chosen->second.empty()) queues_.erase(chosen);
    in_flight_.emplace(id, InFlight{std::move(server), std::move(p)});
  }
}

void Asking::step(SteadyClock::time_point until) {
  send_what_may_go();
  SteadyClock::time_point wake = until;
  if (room()) {
    if (const std::optional<SteadyClock::time_point> slot = next_slot())
      wake = std::min(wake, *slot);
  } else if (descriptor_room_ == std::size_t{0} && in_flight_.empty() && queued_ > 0) {
    // Nothing of ours to end and free a descriptor: the next try is the
    // wake-up.
    wake = std::min(wake, try_again_at_);
  }
  if (!timers_.empty()) wake = std::min(wake, timers_.begin()->first.first);
  finished_.clear();
  engine_.collect(wake, finished_);
  for (Asked& a : finished_) {
    const auto it = in_flight_.find(a.id);
    if (it == in_flight_.end()) continue;
    InFlight flight = std::move(it->second);
    in_flight_.erase(it);
    if (a.cause == quorcore::dnsq::Exchanges::Cause::no_descriptor) {
      starved_.push_back(std::move(flight));
      continue;
    }
    flight.pending.then(std::move(a));
  }
  short_of_descriptors(starved_);
  fire_due_timers();
  send_what_may_go();
}

std::size_t Asking::at(SteadyClock::time_point when, std::function<void()> fire) {
  const std::size_t id = next_timer_++;
  timers_.emplace(std::make_pair(when, id), std::move(fire));
  timer_due_.emplace(id, when);
  return id;
}

void Asking::cancel(std::size_t timer) {
  const auto it = timer_due_.find(timer);
  if (it == timer_due_.end()) return;
  timers_.erase({it->second, timer});
  timer_due_.erase(it);
}

void Asking::fire_due_timers() {
  const SteadyClock::time_point now = engine_.now();
  // One at a time: a timer's work may set or cancel others.
  while (!timers_.empty() && timers_.begin()->first.first <= now) {
    const auto first = timers_.begin();
    std::function<void()> fire = std::move(first->second);
    timer_due_.erase(first->first.second);
    timers_.erase(first);
    fire();
  }
}

void Asking::run() {
  while (!idle()) step(SteadyClock::time_point::max());
}

}  // namespace dns_propagation
