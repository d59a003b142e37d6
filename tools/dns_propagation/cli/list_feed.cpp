/*
 * Moves a list from an input that may block to the asking thread: a second thread parses entries
 * outside the lock and pushes them onto a bounded queue, which take() empties. One mutex guards
 * the queue and the flags, and one condition variable announces their changes to both sides. The
 * reader can be held up in two places, waiting for room in the queue or inside the input, so
 * stop() has to reach both: the first by its flag, the second by cancel().
 */
#include "tools/dns_propagation/cli/list_feed.h"

#include <condition_variable>
#include <deque>
#include <istream>
#include <mutex>
#include <streambuf>
#include <thread>
#include <utility>
#include <vector>

namespace dns_propagation::cli {
namespace {

// The input as a stream for ListReader, read a buffer at a time, and paced
// once it has given IDLE_INPUT_BURST bytes without an entry coming of them.
class InputBuffer : public std::streambuf {
 public:
  explicit InputBuffer(ListInput& input) : input_(input), buffer_(INPUT_BUFFER) {}

  // An entry came of what was read: the input is doing what a list does.
  void productive() { idle_ = 0; }
  const std::optional<std::string>& failure() const { return failure_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    // Full 64 KiB buffers reach 1 MiB after 16 reads, so the 17th without an entry in between is
    // the first to pause.
    if (idle_ >= IDLE_INPUT_BURST && !input_.rest(IDLE_INPUT_PAUSE))
      return traits_type::eof();  // cancelled
    const ListInput::Got got = input_.read(buffer_);
    if (got.kind == ListInput::Got::Kind::failed) failure_ = got.failure;
    // End, cancel and failure all look like the end of the stream to the reader; only the kept
    // failure tells them apart afterwards.
    if (got.kind != ListInput::Got::Kind::bytes) return traits_type::eof();
    idle_ += got.size;
    setg(buffer_.data(), buffer_.data(), buffer_.data() + got.size);
    return traits_type::to_int_type(*gptr());
  }

 private:
  ListInput& input_;
  std::vector<char> buffer_;
  std::size_t idle_ = 0;  // bytes read since the last entry
  std::optional<std::string> failure_;
};

}  // namespace

struct ListFeed::Shared {
  std::unique_ptr<ListInput> input;
  std::size_t room = FEED_ROOM;
  std::mutex mutex;
  std::condition_variable changed;  // an entry came, one was taken, or the reader ended
  std::deque<ListEntry> queue;
  bool reading = true;
  bool stopped = false;
  std::optional<std::string> failure;
  std::thread thread;

  void read_all(const std::string& default_type) {
    InputBuffer buffer(*input);
    std::istream in(&buffer);
    ListReader reader(in, default_type);
    while (std::optional<ListEntry> entry = reader.next()) {
      buffer.productive();
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [this] { return queue.size() < room || stopped; });
      if (stopped) break;
      queue.push_back(std::move(*entry));
      changed.notify_all();
    }
    const std::lock_guard<std::mutex> lock(mutex);
    // An error that comes once a stop is requested is not reported. Set under the same lock as
    // `reading`, so whoever sees the reader ended also sees why.
    if (!stopped) failure = buffer.failure();
    reading = false;
    changed.notify_all();
  }
};

ListFeed::ListFeed(std::unique_ptr<ListInput> input, std::string default_type, std::size_t room)
    : shared_(std::make_shared<Shared>()) {
  shared_->input = std::move(input);
  // With no room at all, the reader's wait to push would end only by a stop.
  shared_->room = room == 0 ? 1 : room;
  // The thread holds the shared part, so that one let go outlives this.
  shared_->thread = start_reader_thread(
      [shared = shared_, type = std::move(default_type)] { shared->read_all(type); });
}

ListFeed::~ListFeed() {
  stop();
  std::unique_lock<std::mutex> lock(shared_->mutex);
  const bool ended =
      shared_->changed.wait_for(lock, FEED_LET_GO, [this] { return !shared_->reading; });
  // Taken out of Shared because a detached reader may drop the last reference to it, and
  // destroying a std::thread that is still joinable ends the program.
  std::thread thread = std::move(shared_->thread);
  lock.unlock();
  if (ended)
    thread.join();
  else
    thread.detach();
}

std::optional<ListEntry> ListFeed::take() {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  if (shared_->queue.empty()) return std::nullopt;
  ListEntry entry = std::move(shared_->queue.front());
  shared_->queue.pop_front();
  shared_->changed.notify_all();
  return entry;
}

bool ListFeed::more() const {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->reading || !shared_->queue.empty();
}

void ListFeed::wait(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  shared_->changed.wait_for(lock, limit,
                            [this] { return !shared_->queue.empty() || !shared_->reading; });
}

std::optional<std::string> ListFeed::failure() const {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->failure;
}

void ListFeed::stop() {
  {
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->stopped) return;
    // Set before cancel(), so that a reader whose read is cut short already finds it.
    shared_->stopped = true;
    shared_->changed.notify_all();
  }
  shared_->input->cancel();
}

}  // namespace dns_propagation::cli
