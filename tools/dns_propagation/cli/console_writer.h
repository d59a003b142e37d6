// What the program's output streams write through on Windows. A console
// takes UTF-16 (WriteConsoleW), since bytes written to it are read in its
// code page; a pipe or a file takes the UTF-8 bytes as they are (WriteFile).
// The writer buffers, and hands a console only whole characters, so that
// one cut by the buffer's edge, or by two writes, arrives in one piece.
// The sinks are passed in, so the writer tests on any platform.
#pragma once

#include <cstddef>
#include <functional>
#include <streambuf>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace dns_propagation::cli {

// UTF-8 to UTF-16 for text that arrives in pieces. A piece that ends inside
// a character keeps that character's first bytes until the rest come; bytes
// that cannot become UTF-8 become U+FFFD, one per maximal ill-formed
// subpart, as quorcore::text reads them.
class Utf8ToUtf16 {
 public:
  // The UTF-16 of everything fed so far that makes whole characters.
  std::u16string feed(std::string_view bytes);
  // What is still held back, as U+FFFD: the text ended inside a character.
  std::u16string finish();

 private:
  std::string pending_;
};

class ConsoleWriter : public std::streambuf {
 public:
  // Each returns false when the write failed.
  using WriteBytes = std::function<bool(std::string_view bytes)>;
  using WriteWide = std::function<bool(std::u16string_view text)>;

  static constexpr std::size_t BUFFER_SIZE = 4096;

  // For a pipe or a file: the bytes unchanged.
  explicit ConsoleWriter(WriteBytes write, std::size_t buffer_size = BUFFER_SIZE);
  // For a console: whole characters as UTF-16.
  explicit ConsoleWriter(WriteWide write, std::size_t buffer_size = BUFFER_SIZE);
  ~ConsoleWriter() override;
  ConsoleWriter(const ConsoleWriter&) = delete;
  ConsoleWriter& operator=(const ConsoleWriter&) = delete;

 protected:
  int_type overflow(int_type ch) override;
  int sync() override;

 private:
  bool hand_over(bool last);

  std::vector<char> buffer_;
  std::variant<WriteBytes, WriteWide> write_;
  Utf8ToUtf16 decoder_;
};

}  // namespace dns_propagation::cli
