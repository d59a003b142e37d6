/*
 * Wraps an Engine and counts its unfinished questions: start adds one, and collect takes off as
 * many results as the inner engine appended. That count decides whether a wait goes inside or is
 * slept here.
 */
#include "tools/dns_propagation/precise_engine.h"

#include <utility>

#include "quorcore/precise_wait.h"

namespace dns_propagation {
namespace {

class PreciseWaits : public Engine {
 public:
  explicit PreciseWaits(std::unique_ptr<Engine> inner) : inner_(std::move(inner)) {}

  std::uint64_t start(Purpose purpose, std::string_view server, std::string_view name,
                      std::string_view rtype,
                      const quorcore::dnsq::QueryOptions& options) override {
    const std::uint64_t id = inner_->start(purpose, server, name, rtype, options);
    ++under_way_;  // every start comes back once through collect, failures too
    return id;
  }

  void collect(SteadyClock::time_point until, std::vector<Finished>& out) override {
    // With no deadline there is no moment to sleep until, so that call goes inside even at a count
    // of zero.
    if (under_way_ == 0 && until != SteadyClock::time_point::max()) {
      quorcore::platform::sleep_until(until);
      return;
    }
    const std::size_t before = out.size();
    inner_->collect(until, out);
    // out may already hold earlier results, so only its growth counts; min keeps the unsigned
    // count from wrapping below zero.
    under_way_ -= std::min(under_way_, out.size() - before);
  }

 private:
  std::unique_ptr<Engine> inner_;
  std::size_t under_way_ = 0;
};

}  // namespace

std::unique_ptr<Engine> with_precise_waits(std::unique_ptr<Engine> inner) {
  return std::make_unique<PreciseWaits>(std::move(inner));
}

}  // namespace dns_propagation
