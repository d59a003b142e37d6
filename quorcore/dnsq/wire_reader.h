// The one reader over a received datagram. Every bounds check on wire data
// lives here. A strict read that finds the datagram too short returns zero
// (or no bytes), moves nowhere and records its Fault; the first fault sticks,
// and every later strict read fails too, so a caller may read a run of fields
// and look at fault() once. A clamped take hands back only the bytes that
// exist, for fields that are shown partially. Nothing else indexes the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "quorcore/dnsq/fault.h"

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

  // The first strict read that came up short, or Fault::none.
  Fault fault() const { return fault_; }
  bool ok() const { return fault_ == Fault::none; }

  std::uint8_t u8(Fault short_fault = Fault::truncated_record) {
    if (!need(1, short_fault)) return 0;
    return buf_[pos_++];
  }

  // Big-endian, assembled byte by byte (RFC 1035 2.3.2).
  std::uint16_t u16(Fault short_fault = Fault::truncated_record) {
    if (!need(2, short_fault)) return 0;
    const auto v = static_cast<std::uint16_t>((buf_[pos_] << 8) | buf_[pos_ + 1]);
    pos_ += 2;
    return v;
  }

  std::uint32_t u32(Fault short_fault = Fault::truncated_record) {
    if (!need(4, short_fault)) return 0;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | buf_[pos_ + i];
    pos_ += 4;
    return v;
  }

  // Exactly `n` bytes, or none and a fault.
  std::span<const std::uint8_t> bytes(std::size_t n, Fault short_fault = Fault::truncated_record) {
    if (!need(n, short_fault)) return {};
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
  bool need(std::size_t n, Fault short_fault) {
    if (fault_ != Fault::none) return false;
    if (n <= remaining()) return true;
    fault_ = short_fault;
    return false;
  }

  std::span<const std::uint8_t> buf_;
  std::size_t pos_;
  Fault fault_ = Fault::none;
};

}  // namespace quorcore::dnsq::detail
