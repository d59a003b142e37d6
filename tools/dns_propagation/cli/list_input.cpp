/*
 * Serves a std::istream as a ListInput, cancelled between reads by a flag that also ends rest(),
 * and judges from pending console keys whether a read would wait.
 */
#include "tools/dns_propagation/cli/list_input.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace dns_propagation::cli {
namespace {

class StreamInput : public ListInput {
 public:
  explicit StreamInput(std::istream& in) : in_(in) {}

  Got read(std::span<char> buffer) override {
    if (cancelled_) return Got::cancelled();
    in_.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto n = static_cast<std::size_t>(in_.gcount());
    // A short last read sets the stream's fail state but still delivers its bytes; the next call
    // gets none and reports the end.
    if (n > 0) return Got::bytes(n);
    if (in_.bad()) return Got::failed("the stream failed");
    return Got::end();
  }

  bool rest(std::chrono::milliseconds pause) override {
    std::unique_lock<std::mutex> lock(mutex_);
    return !woken_.wait_for(lock, pause, [this] { return cancelled_.load(); });
  }

  void cancel() override {
    {
      // Locked although the flag is atomic: otherwise the notify could fall between rest()'s test
      // and its sleep, and be missed.
      const std::lock_guard<std::mutex> lock(mutex_);
      cancelled_ = true;
    }
    woken_.notify_all();
  }

 private:
  std::istream& in_;
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::condition_variable woken_;
};

}  // namespace

std::unique_ptr<ListInput> stream_input(std::istream& in) {
  return std::make_unique<StreamInput>(in);
}

bool console_line_ready(std::span<const ConsoleKey> keys, bool line_input) {
  for (const ConsoleKey& key : keys)
    if (key.down && (line_input ? key.enter : key.text)) return true;
  return false;
}

}  // namespace dns_propagation::cli
