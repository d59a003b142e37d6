// A property check for fuzz targets: a failed property is a finding, so it
// aborts with the property's text where libFuzzer and the replay main both
// report it, whatever the build's NDEBUG setting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#define CHECK(condition)                                                                    \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)

namespace fuzz {

// Reads the fuzzer's input front to back; once it runs dry every read gives 0.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}

  std::uint16_t u16() {
    const auto hi = u8();
    return static_cast<std::uint16_t>((hi << 8) | u8());
  }
  std::uint8_t u8() { return bytes_.empty() ? 0 : take_front(); }
  std::span<const std::uint8_t> rest() const { return bytes_; }

 private:
  std::uint8_t take_front() {
    const std::uint8_t b = bytes_.front();
    bytes_ = bytes_.subspan(1);
    return b;
  }
  std::span<const std::uint8_t> bytes_;
};

}  // namespace fuzz
