// The list of --file read on a thread of its own: ListReader (domain_list.h)
// runs there over a ListInput (list_input.h), and its entries are handed to
// the asking thread as they come, through a small queue. The asking thread
// never waits on the input: it takes what is there, and while it has
// nothing else to do waits for the next entry a short while at a time,
// looking at its stop request in between. A stop ends the reader's wait at
// once, whatever the input is doing.
//
// Input that gives nothing to hand over (an endless line,
// or a flood of comments and blank lines) is read at full speed for
// IDLE_INPUT_BURST bytes, then at most one buffer every IDLE_INPUT_PAUSE,
// so that it costs little CPU while the run waits for it to end or for a
// stop. A full queue holds the reader until the asking thread takes from it.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "tools/dns_propagation/cli/domain_list.h"
#include "tools/dns_propagation/cli/list_input.h"

namespace dns_propagation::cli {

inline constexpr std::size_t FEED_ROOM = 256;                          // entries queued at most
inline constexpr std::size_t INPUT_BUFFER = std::size_t{64} << 10;     // bytes read at a time
inline constexpr std::size_t IDLE_INPUT_BURST = std::size_t{1} << 20;  // bytes read unpaced
inline constexpr std::chrono::milliseconds IDLE_INPUT_PAUSE{10};       // between buffers after it
// How long the destructor waits for a cancelled reader to end before it
// lets it go (a read that no cancel reaches: a console on an old Windows).
inline constexpr std::chrono::milliseconds FEED_LET_GO{500};

class ListFeed {
 public:
  // Starts reading `input` at once.
  ListFeed(std::unique_ptr<ListInput> input, std::string default_type,
           std::size_t room = FEED_ROOM);
  ListFeed(const ListFeed&) = delete;
  ListFeed& operator=(const ListFeed&) = delete;
  // Stops the reader and waits for it (at most FEED_LET_GO).
  ~ListFeed();

  // The next entry, when one is there; never waits.
  std::optional<ListEntry> take();
  // False once the reader has ended and every entry has been taken.
  bool more() const;
  // Waits at most `limit` until an entry is there or the reader has ended.
  void wait(std::chrono::milliseconds limit);
  // Why the reader ended early: the input failed; no value at its end.
  std::optional<std::string> failure() const;
  // Stops the reader: its wait ends, and nothing more is handed over.
  void stop();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace dns_propagation::cli
