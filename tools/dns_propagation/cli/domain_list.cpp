#include "tools/dns_propagation/cli/domain_list.h"

#include <limits>
#include <vector>

#include "tools/dns_propagation/cli/options.h"
#include "tools/dns_propagation/cli/printable.h"

namespace dns_propagation::cli {
namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// The fields before the first one that begins a comment.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i == line.size() || line[i] == '#') break;
    const std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

bool has_comment(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i)
    if (line[i] == '#' && (i == 0 || is_blank(line[i - 1]))) return true;
  return false;
}

ListLine bad(std::string message) {
  ListLine out;
  out.kind = ListLine::Kind::bad;
  out.error = std::move(message);
  return out;
}

}  // namespace

ListLine read_list_line(std::string_view line, std::string_view default_type) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::vector<std::string_view> fields = fields_of(line);
  if (fields.empty()) return {};
  if (fields.size() > 2)
    return bad("unexpected field " + shown(fields[2]) + " (a line holds DOMAIN [TYPE])");
  try {
    ListLine out;
    out.kind = ListLine::Kind::query;
    out.query = make_query(fields[0], fields.size() == 2 ? fields[1] : default_type);
    return out;
  } catch (const UsageError& e) {
    return bad(e.what());
  }
}

void ListReader::start() {
  started_ = true;
  std::string head;
  while (head.size() < 2) {
    const int c = in_.get();
    if (c == std::char_traits<char>::eof()) break;
    head.push_back(static_cast<char>(c));
  }
  encoding_ = sniff_encoding(head);
  if (encoding_ == InputEncoding::utf16le || encoding_ == InputEncoding::utf16be)
    decoder_.emplace(encoding_ == InputEncoding::utf16be);
  ahead_ = head.substr(mark_length(encoding_));
}

int ListReader::get() {
  constexpr int END = std::char_traits<char>::eof();
  for (;;) {
    if (ahead_at_ < ahead_.size()) return static_cast<unsigned char>(ahead_[ahead_at_++]);
    ahead_.clear();
    ahead_at_ = 0;
    if (ended_) return END;
    const int c = in_.get();
    if (c == END) {
      ended_ = true;
      if (decoder_) decoder_->finish(ahead_);
      continue;
    }
    if (!decoder_) return c;
    const char byte = static_cast<char>(c);
    decoder_->feed(std::string_view(&byte, 1), ahead_);
  }
}

bool ListReader::skip_line() {
  constexpr int END = std::char_traits<char>::eof();
  // What is read ahead, or decoded from UTF-16, goes a character at a time.
  while (decoder_ || ahead_at_ < ahead_.size()) {
    const int c = get();
    if (c == '\n') return true;
    if (c == END) return false;
  }
  if (ended_) return false;
  // ignore() scans the stream's buffer for the line break a buffer at a
  // time, storing nothing.
  in_.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  if (!in_.eof()) return true;
  ended_ = true;
  return false;
}

std::optional<ListEntry> ListReader::next() {
  if (!started_) {
    start();
    if (encoding_ == InputEncoding::utf16_unmarked) {
      ended_ = true;
      ahead_.clear();
      return ListEntry{++number_, bad(std::string(UNMARKED_UTF16))};
    }
  }
  if (skipping_) {
    skipping_ = false;
    if (!skip_line()) return std::nullopt;
  }
  for (;;) {
    line_.clear();
    bool cut = false;
    bool ended = false;
    // Byte by byte into a bounded line: getline would hold a line of any
    // length, and a list is not always what it claims to be.
    for (int c = get(); c != std::char_traits<char>::eof(); c = get()) {
      if (c == '\n') {
        ended = true;
        break;
      }
      if (line_.size() == MAX_LIST_LINE) {
        cut = true;
        break;
      }
      line_.push_back(static_cast<char>(c));
    }
    if (!ended && line_.empty() && !cut) return std::nullopt;  // the end of the list
    ++number_;
    std::string_view text = line_;
    // Windows editors may begin a UTF-8 file with a byte order mark (a
    // UTF-16 one is gone already).
    if (number_ == 1 && text.starts_with(BOM)) text.remove_prefix(BOM.size());
    if (cut) {
      // A long comment is still a comment; anything else that long is not
      // a domain, and is said so at once: the rest of the line may never
      // come (an endless line), and is passed over by the next call.
      if (!has_comment(text)) {
        skipping_ = true;
        return ListEntry{
            number_, bad("line too long: more than " + std::to_string(MAX_LIST_LINE) + " bytes")};
      }
      skip_line();  // the rest of the comment; at the end, the next call says so
    }
    ListEntry entry{number_, read_list_line(text, default_type_)};
    if (entry.line.kind != ListLine::Kind::skip) return entry;
  }
}

}  // namespace dns_propagation::cli
