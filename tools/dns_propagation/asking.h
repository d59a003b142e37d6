// Many questions in flight from one thread: dnsprop's lookups and the
// authoritative view put their questions here, and a loop on the calling
// thread sends them as the limits allow and hands each answer to the code
// that asked, as a continuation. Nothing here starts a thread per question
// or per name.
//
// The Engine is what actually asks: on the network, the DNS client's
// Exchanges (one thread, every socket polled together); for callers that
// bring a blocking QueryFn, each question on the calling thread as it is
// sent, or on a thread of its own. The Asking scheduler in front of it keeps
// to a bound on the questions in flight and to a rate per server, on the
// engine's clock, which tests move by hand. What a question came to is the client's own
// Exchanges::Done, handed on unchanged to the code that asked.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quorcore/dnsq.h"
#include "tools/dns_propagation/rate_limit.h"

namespace dns_propagation {

using SteadyClock = std::chrono::steady_clock;

// One question to one server, as quorcore::dnsq::query puts it. Throws
// quorcore::dnsq::DnsError for what the client recognises.
using QueryFn = std::function<quorcore::dnsq::Reply(std::string_view server, std::string_view name,
                                                    std::string_view rtype,
                                                    const quorcore::dnsq::QueryOptions& options)>;

// What one question came to: the reply, or the failure's message, and the
// time it took, as the client measured them.
using Asked = quorcore::dnsq::Exchanges::Done;

// How often a loop that waits on the scheduler looks at its stop request.
inline constexpr std::chrono::milliseconds STOP_POLL{50};

// A question that found no descriptor for its socket waits for one: until
// another question of ours ends, or, with none under way, this long before
// it tries again.
inline constexpr std::chrono::milliseconds DESCRIPTOR_WAIT{100};
// The bound on questions in flight that running out of descriptors sets is
// lifted this long after, to find out whether more are free by then.
inline constexpr std::chrono::seconds DESCRIPTOR_RETRY{1};

// Who puts a question: the lookup itself, or the authoritative view beside
// it. The network asks both alike; a scripted world may answer them apart.
enum class Purpose { lookup, authority };

class Engine {
 public:
  virtual ~Engine() = default;
  // Puts one question and returns its id, which its outcome's `id` carries.
  // What fails before it is sent comes back through collect, as every other
  // outcome does.
  virtual std::size_t start(Purpose purpose, std::string_view server, std::string_view name,
                            std::string_view rtype,
                            const quorcore::dnsq::QueryOptions& options) = 0;
  // Appends the questions that have come to an end; when none has, waits
  // until one does or until `until`, and with none under way until `until`.
  // Throws what the asking threw, when that is not a DnsError.
  virtual void collect(SteadyClock::time_point until, std::vector<Asked>& out) = 0;
  // The clock its waits run on, which the scheduler in front of it reads:
  // the steady clock, or in tests a clock moved by hand.
  virtual SteadyClock::time_point now() const { return SteadyClock::now(); }
};

// The DNS client's Exchanges: every question on this thread.
std::unique_ptr<Engine> network_engine();

// Each question on a thread of its own, asked through `lookup` or
// `authority` by its purpose. For QueryFns that block (tests, other clients)
// whose questions must overlap; the destructor waits for every thread.
std::unique_ptr<Engine> threaded_engine(QueryFn lookup, QueryFn authority);

// Each question asked through `ask` on the calling thread, as it is sent:
// for a blocking QueryFn whose questions never overlap anyway (one after
// another). What `ask` throws other than DnsError leaves the step that sent
// the question.
std::unique_ptr<Engine> blocking_engine(QueryFn ask);

// The outcome of a blocking question put through `ask`: its reply, or its
// DnsError's message, timed from the call when the reply carries no time of
// its own. What else `ask` throws passes through.
Asked ask_blocking(const QueryFn& ask, std::string_view server, std::string_view name,
                   std::string_view rtype, const quorcore::dnsq::QueryOptions& options);

struct Limits {
  std::size_t concurrency = 0;  // questions in flight at most; 0 for no bound
  double rate = 0;              // questions a second to any one server; 0 for no limit
};

class Asking {
 public:
  using Then = std::function<void(Asked&&)>;

  // On the engine's clock.
  explicit Asking(Engine& engine, Limits limits = {});
  Asking(const Asking&) = delete;
  Asking& operator=(const Asking&) = delete;

  // Queues one question; a later step calls `then` with its outcome, on the
  // thread that steps. Questions to one server go in the order asked. A
  // question whose socket could not be opened for want of a descriptor
  // (Cause::no_descriptor) is never its asker's outcome: it goes back to
  // the front of its server's queue, and the questions in flight are held
  // to what fitted until DESCRIPTOR_RETRY has passed; with none in flight
  // it waits DESCRIPTOR_WAIT. Its rate slot is spent: the rate stays a
  // ceiling on what a server gets.
  void ask(Purpose purpose, std::string server, std::string name, std::string rtype,
           const quorcore::dnsq::QueryOptions& options, Then then);

  // One round: sends what the limits allow now, waits at most until `until`
  // for outcomes (less when a queued question's slot comes first), calls
  // their continuations (which may ask more), and sends again.
  void step(SteadyClock::time_point until);

  // Runs steps until nothing is queued, in flight or waiting on a timer.
  void run();

  // Calls `fire` from the first step that ends at or after `when`, on the
  // scheduler's clock: a deadline for work that waits on many questions.
  // Returns an id for cancel.
  std::size_t at(SteadyClock::time_point when, std::function<void()> fire);
  // Drops a timer that has not fired yet; nothing for one that has.
  void cancel(std::size_t timer);

  // Once `stop` says yes, nothing queued is sent any more: a stop asked for
  // while answers come in puts no further question, whatever the loop that
  // steps does next. It is asked before each send, so it should do no more
  // than read a flag.
  void hold_when(std::function<bool()> stop) { held_ = std::move(stop); }

  bool idle() const { return in_flight_.empty() && queued_ == 0 && timers_.empty(); }
  // The questions in flight that the descriptors allow, while running out
  // of them holds the scheduler below its own bound; no value otherwise.
  std::optional<std::size_t> descriptor_bound() const { return descriptor_room_; }
  std::size_t in_flight() const { return in_flight_.size(); }
  std::size_t queued() const { return queued_; }
  std::uint64_t sent() const { return sent_; }
  // The time on the scheduler's clock, from which callers count their waits.
  SteadyClock::time_point now() const { return engine_.now(); }

 private:
  struct Pending {
    Purpose purpose;
    std::string name, rtype;
    quorcore::dnsq::QueryOptions options;
    Then then;
  };

  struct InFlight {
    std::string server;
    Pending pending;
  };

  bool room() const;
  void send_what_may_go();
  // Takes back the questions of one step that found no descriptor, and
  // holds the questions in flight to what fitted.
  void short_of_descriptors(std::vector<InFlight>& starved);
  void fire_due_timers();
  // The earliest slot of a server with a question queued.
  std::optional<SteadyClock::time_point> next_slot() const;

  Engine& engine_;
  Limits limits_;
  std::function<bool()> held_;
  RateLimiter limiter_;
  std::map<std::string, std::deque<Pending>> queues_;  // by server; none left empty
  std::string last_served_;                            // servers take turns after it
  std::size_t queued_ = 0;
  std::unordered_map<std::size_t, InFlight> in_flight_;
  std::uint64_t sent_ = 0;
  // While short of descriptors: how many questions may be in flight, since
  // when, and with none, when the next may try.
  std::optional<std::size_t> descriptor_room_;
  SteadyClock::time_point short_since_{};
  SteadyClock::time_point try_again_at_{};
  // By when, then id; the id is the key cancel finds them by.
  std::map<std::pair<SteadyClock::time_point, std::size_t>, std::function<void()>> timers_;
  std::unordered_map<std::size_t, SteadyClock::time_point> timer_due_;
  std::size_t next_timer_ = 1;
  std::vector<Asked> finished_;  // kept between steps, to spare the allocation
  std::vector<InFlight> starved_;
};

}  // namespace dns_propagation
