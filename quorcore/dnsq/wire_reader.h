// The one reader over a received datagram. Every bounds check on wire data
// lives here: strict reads throw DnsError when the datagram is too short, and
// a clamped take hands back only the bytes that exist, for fields that are
// shown partially. Nothing else indexes the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "quorcore/dnsq.h"

namespace quorcore::dnsq::detail {

class WireReader {
 public:
  // `pos` may lie beyond the end; reads from there are simply short.
  explicit WireReader(std::span<const std::uint8_t> buf, std::size_t pos = 0)
      : buf_(buf), pos_(pos) {}

  std::size_t pos() const { return pos_; }
  void seek(std::size_t pos) { pos_ = pos; }
  // Moves on without reading; past the end is allowed, as with seek.
  void skip(std::size_t n) { pos_ = n > SIZE_MAX - pos_ ? SIZE_MAX : pos_ + n; }
  std::size_t remaining() const { return pos_ >= buf_.size() ? 0 : buf_.size() - pos_; }
  bool at_end() const { return remaining() == 0; }

  std::uint8_t u8(const char* short_message = "truncated record") {
    need(1, short_message);
    return buf_[pos_++];
  }

  // Big-endian, assembled byte by byte (RFC 1035 2.3.2).
  std::uint16_t u16(const char* short_message = "truncated record") {
    need(2, short_message);
    const auto v = static_cast<std::uint16_t>((buf_[pos_] << 8) | buf_[pos_ + 1]);
    pos_ += 2;
    return v;
  }

  std::uint32_t u32(const char* short_message = "truncated record") {
    need(4, short_message);
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | buf_[pos_ + i];
    pos_ += 4;
    return v;
  }

  // Exactly `n` bytes, or DnsError.
  std::span<const std::uint8_t> bytes(std::size_t n,
                                      const char* short_message = "truncated record") {
    need(n, short_message);
    const auto out = buf_.subspan(pos_, n);
    pos_ += n;
    return out;
  }

  // Up to `n` bytes: as many as the datagram still holds. Moves on by `n`.
  std::span<const std::uint8_t> take(std::size_t n) {
    const std::size_t have = n > remaining() ? remaining() : n;
    const auto out = have == 0 ? std::span<const std::uint8_t>{} : buf_.subspan(pos_, have);
    skip(n);
    return out;
  }

 private:
  void need(std::size_t n, const char* short_message) const {
    if (n > remaining()) throw DnsError(short_message);
  }

  std::span<const std::uint8_t> buf_;
  std::size_t pos_;
};

}  // namespace quorcore::dnsq::detail
