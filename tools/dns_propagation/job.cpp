#include "tools/dns_propagation/job.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace dns_propagation {
namespace {

// How often a parallel job looks at its stop request while no outcome comes.
constexpr std::chrono::milliseconds STOP_POLL{50};

std::vector<std::string> discover_quietly(const Discover& discover) {
  try {
    return discover();
  } catch (...) {
    // The machine's own resolvers are a bonus; without them the public
    // resolvers still give a verdict.
    return {};
  }
}

bool stop_asked(const JobOptions& options) {
  return options.stop_requested && options.stop_requested();
}

void ask_in_turn(const std::vector<Resolver>& roster, const JobOptions& options,
                 const std::function<void(std::size_t)>& question) {
  const std::size_t total = roster.size();
  for (std::size_t i = 0; i < total; ++i) {
    if (stop_asked(options)) throw JobStopped();
    if (options.on_ask) options.on_ask(roster[i], i + 1, total);
    question(i);
    if (options.on_outcome) options.on_outcome(i + 1, total);
    // A stop asked for while this resolver was being asked ends the job
    // here, rather than after asking the rest.
    if (stop_asked(options)) throw JobStopped();
  }
}

// The threads of a parallel job and what they share. Each thread takes the
// next unasked place until none is left or the job halts; the destructor
// halts and joins, so no thread outlives the job on any path.
class Crew {
 public:
  Crew(std::size_t total, const std::function<void(std::size_t)>& question)
      : total_(total), question_(question), failures_(total) {}
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;
  ~Crew() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      halted_ = true;
    }
    join();
  }

  // Starts up to `threads` threads, fewer when those already running have
  // taken every place: where answers come quicker than a thread starts (a
  // loopback resolver), another thread would only start and end.
  void start(std::size_t threads) {
    for (std::size_t k = 0; k < threads; ++k) {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (halted_ || next_ >= total_) return;
        ++running_;
      }
      try {
        threads_.emplace_back([this] { work(); });
      } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex_);
        --running_;
        throw;
      }
    }
  }

  // Calls `report(done)` on this thread whenever more outcomes are in, and
  // `stop()` between waits, until every thread has run out of work. `stop`
  // is asked with the lock held, so that once it says yes no thread takes
  // another place.
  template <class Report, class Stop>
  void wait(const Report& report, const Stop& stop) {
    std::size_t reported = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      changed_.wait_for(lock, STOP_POLL, [&] { return done_ != reported || running_ == 0; });
      if (!halted_ && running_ > 0 && stop()) halted_ = true;
      const std::size_t done = done_;
      const bool over = running_ == 0;
      lock.unlock();
      if (done != reported) {
        reported = done;
        report(done);
      }
      if (over) return;
      lock.lock();
    }
  }

  void join() {
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }

  // The first failure in roster order, once joined.
  std::exception_ptr failure() const {
    for (const std::exception_ptr& f : failures_)
      if (f) return f;
    return nullptr;
  }

 private:
  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!halted_ && next_ < total_) {
      const std::size_t i = next_++;
      lock.unlock();
      bool failed = false;
      try {
        question_(i);
      } catch (...) {
        failures_[i] = std::current_exception();
        failed = true;
      }
      lock.lock();
      ++done_;
      // The resolvers after a failure are not asked, as in a sequential job.
      if (failed) halted_ = true;
      changed_.notify_all();
    }
    --running_;
    changed_.notify_all();
  }

  const std::size_t total_;
  const std::function<void(std::size_t)>& question_;
  std::vector<std::exception_ptr> failures_;  // by place; each written by one thread
  std::mutex mutex_;
  std::condition_variable changed_;
  // Under mutex_:
  std::size_t next_ = 0, done_ = 0, running_ = 0;
  bool halted_ = false;
  std::vector<std::thread> threads_;  // last, so the threads go before what they use
};

void ask_at_once(const std::vector<Resolver>& roster, const JobOptions& options,
                 const std::function<void(std::size_t)>& question) {
  const std::size_t total = roster.size();
  if (stop_asked(options)) throw JobStopped();
  if (total == 0) return;

  bool stopped = false;
  {
    Crew crew(total, question);
    crew.start(std::min(total, std::max<std::size_t>(options.at_once, 1)));
    crew.wait(
        [&](std::size_t done) {
          if (options.on_outcome) options.on_outcome(done, total);
        },
        [&] { return stopped = stop_asked(options); });
    crew.join();
    if (const std::exception_ptr failure = crew.failure()) std::rethrow_exception(failure);
  }
  if (stopped || stop_asked(options)) throw JobStopped();
}

}  // namespace

std::vector<Resolver> roster(const std::vector<std::string>& local) {
  std::vector<Resolver> servers(RESOLVERS.begin(), RESOLVERS.end());
  servers.reserve(servers.size() + local.size());
  for (std::size_t i = 0; i < local.size(); ++i)
    servers.push_back({local_resolver_name(i + 1), local[i]});
  return servers;
}

std::vector<Resolver> discovered_roster(const Discover& discover) {
  std::vector<std::string> found = discover_quietly(discover);
  if (found.size() > MAX_LOCAL_RESOLVERS) found.resize(MAX_LOCAL_RESOLVERS);
  return roster(found);
}

namespace detail {

void run_questions(const std::vector<Resolver>& roster, const JobOptions& options,
                   const std::function<void(std::size_t)>& question) {
  if (options.pace == Pace::parallel)
    ask_at_once(roster, options, question);
  else
    ask_in_turn(roster, options, question);
}

}  // namespace detail
}  // namespace dns_propagation
