// The list of --file as any bytes: the reader that the list's thread runs,
// read whole and a byte at a time (as a pipe may give it), must give the
// same entries, numbered in order, each a query of one field or a bad line
// with its message, and never more entries than the text has lines.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "tools/dns_propagation/cli/domain_list.h"

namespace {

using dns_propagation::cli::ListEntry;
using dns_propagation::cli::ListLine;
using dns_propagation::cli::ListReader;

// The text a byte per underflow.
class Trickle : public std::streambuf {
 public:
  explicit Trickle(const std::string& text) : text_(text) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (at_ == text_.size()) return traits_type::eof();
    byte_ = text_[at_++];
    setg(&byte_, &byte_, &byte_ + 1);
    return traits_type::to_int_type(byte_);
  }

 private:
  const std::string& text_;
  std::size_t at_ = 0;
  char byte_ = 0;
};

std::vector<std::string> entries_of(std::istream& in, const std::string& type) {
  ListReader reader(in, type);
  std::vector<std::string> out;
  std::size_t last = 0;
  while (const std::optional<ListEntry> e = reader.next()) {
    CHECK(e->number > last);
    last = e->number;
    const ListLine& line = e->line;
    if (line.kind == ListLine::Kind::query) {
      CHECK(!line.query.domain.empty());
      CHECK(!line.query.type.empty());
      // A field ends at a blank; normalising takes off what is left at the ends.
      CHECK(line.query.domain.find_first_of(" \t\v\f\n") == std::string::npos);
      CHECK(line.error.empty());
      out.push_back(std::to_string(e->number) + " " + line.query.domain + " " + line.query.type);
    } else {
      CHECK(line.kind == ListLine::Kind::bad);
      CHECK(!line.error.empty());
      out.push_back(std::to_string(e->number) + " ! " + line.error);
    }
  }
  CHECK(!reader.failed());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t lines = 1;
  for (const char c : text) lines += c == '\n' ? 1 : 0;

  std::istringstream whole(text);
  const std::vector<std::string> at_once = entries_of(whole, "");
  CHECK(at_once.size() <= lines);

  Trickle trickle(text);
  std::istream slow(&trickle);
  CHECK(entries_of(slow, "") == at_once);

  // A default type changes types, never which lines are entries.
  std::istringstream again(text);
  CHECK(entries_of(again, "MX").size() == at_once.size());
  return 0;
}
