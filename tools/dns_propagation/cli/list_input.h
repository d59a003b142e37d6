// Where the bytes of a list (--file) come from: a file, a FIFO, a pipe, a
// terminal or a console, read by a thread of its own (list_feed.h) so that
// nothing the input does (a FIFO without a writer, a pipe that stays
// silent, an endless device) ever holds up the thread that asks. Every wait
// here can be cut short from another thread, so that the reader can be
// told to stop and be waited for. One file per platform holds the system
// calls (list_input_posix.cpp, list_input_win.cpp); nothing else sees them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <span>
#include <string>
#include <thread>

namespace dns_propagation::cli {

class ListInput {
 public:
  virtual ~ListInput() = default;

  // What one read came to.
  struct Got {
    enum class Kind { bytes, end, cancelled, failed };
    Kind kind = Kind::end;
    std::size_t size = 0;  // bytes, for Kind::bytes
    std::string failure;   // the system's reason, for Kind::failed

    static Got bytes(std::size_t n) { return {Kind::bytes, n, {}}; }
    static Got end() { return {Kind::end, 0, {}}; }
    static Got cancelled() { return {Kind::cancelled, 0, {}}; }
    static Got failed(std::string why) { return {Kind::failed, 0, std::move(why)}; }
  };

  // Waits until some bytes are there, the input ends or fails, or cancel()
  // is called, and reads at most buffer.size() bytes.
  virtual Got read(std::span<char> buffer) = 0;
  // Waits `pause`, or less when cancel() is called; false then.
  virtual bool rest(std::chrono::milliseconds pause) = 0;
  // From any thread, at any time: the read or rest under way, and every
  // later one, ends at once as cancelled.
  virtual void cancel() = 0;
};

// The input of a stream that never blocks for long (a string, a file): for
// tests, and for a program given no standard input of its own. Reads end
// as cancelled once cancel() is called, between two reads of the stream.
std::unique_ptr<ListInput> stream_input(std::istream& in);

// The process's standard input, read as it is (its flags untouched, since
// the shell shares them).
std::unique_ptr<ListInput> standard_input();

// A platform handle that the input reads without owning it: a file
// descriptor, or a Windows HANDLE (as an integer).
std::unique_ptr<ListInput> handle_input(std::intptr_t handle);

// The list named by --file, opened without waiting for anything: a FIFO
// without a writer opens at once and its reads wait for one. No input, and
// the reason in words, when it cannot be opened.
struct OpenedInput {
  std::unique_ptr<ListInput> input;
  std::string failure;
};
OpenedInput open_list_input(const std::filesystem::path& path);

// Starts `body` on a thread that the stop signals (SIGINT, SIGTERM) never
// interrupt, so that they always reach the thread that acts on them.
std::thread start_reader_thread(std::function<void()> body);

// A key of a Windows console's input buffer, as far as telling whether a
// read would return at once needs it.
struct ConsoleKey {
  bool down = false;   // pressed, not released
  bool enter = false;  // the Enter key
  bool text = false;   // gives a character
};

// True when the console's pending keys make a read return without waiting:
// with line input on (the usual cooked mode) a pressed Enter, else any key
// pressed that gives a character. The Windows input waits on the console
// until then, so that a read never blocks where it cannot be cut short.
bool console_line_ready(std::span<const ConsoleKey> keys, bool line_input);

}  // namespace dns_propagation::cli
