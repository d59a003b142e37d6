#include "tools/dns_propagation/cli/console_writer.h"

#include <utility>

#include "quorcore/text.h"

namespace dns_propagation::cli {
namespace {

std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// The range the byte after `lead` must fall in (Unicode's table of
// well-formed sequences); later bytes are always 0x80..0xBF.
bool fits_after_lead(unsigned char lead, unsigned char b) {
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  return b >= low && b <= high;
}

// How many bytes at the end of `s` begin a character that more bytes could
// still complete; 0 when the text ends on a boundary or in bytes that are
// ill-formed already.
std::size_t unfinished_tail(std::string_view s) {
  for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
    const auto lead = static_cast<unsigned char>(s[s.size() - back]);
    if ((lead & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    if (sequence_length(lead) <= back) return 0;
    for (std::size_t i = 1; i < back; ++i) {
      const auto b = static_cast<unsigned char>(s[s.size() - back + i]);
      if (i == 1 ? !fits_after_lead(lead, b) : (b & 0xC0) != 0x80) return 0;
    }
    return back;
  }
  return 0;
}

void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

}  // namespace

std::u16string Utf8ToUtf16::feed(std::string_view bytes) {
  pending_.append(bytes);
  const std::size_t keep = unfinished_tail(pending_);
  std::u16string out;
  for (const char32_t c :
       quorcore::text::to_utf32(std::string_view(pending_).substr(0, pending_.size() - keep))) {
    append_utf16(out, c);
  }
  pending_.erase(0, pending_.size() - keep);
  return out;
}

std::u16string Utf8ToUtf16::finish() {
  std::u16string out;
  if (!pending_.empty()) out.push_back(u'\uFFFD');
  pending_.clear();
  return out;
}

ConsoleWriter::ConsoleWriter(WriteBytes write, std::size_t buffer_size)
    : buffer_(buffer_size > 0 ? buffer_size : 1), write_(std::move(write)) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

ConsoleWriter::ConsoleWriter(WriteWide write, std::size_t buffer_size)
    : buffer_(buffer_size > 0 ? buffer_size : 1), write_(std::move(write)) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

ConsoleWriter::~ConsoleWriter() {
  hand_over(true);
}

ConsoleWriter::int_type ConsoleWriter::overflow(int_type ch) {
  if (!hand_over(false)) return traits_type::eof();
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  *pptr() = traits_type::to_char_type(ch);
  pbump(1);
  return ch;
}

int ConsoleWriter::sync() {
  return hand_over(false) ? 0 : -1;
}

// Empties the buffer into the sink; `last` also gives up a character that
// the text ended inside.
bool ConsoleWriter::hand_over(bool last) {
  const std::string_view bytes(pbase(), static_cast<std::size_t>(pptr() - pbase()));
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  if (const auto* write = std::get_if<WriteBytes>(&write_)) {
    return bytes.empty() || (*write)(bytes);
  }
  std::u16string text = decoder_.feed(bytes);
  if (last) text += decoder_.finish();
  return text.empty() || std::get<WriteWide>(write_)(text);
}

}  // namespace dns_propagation::cli
