/*
 * Decodes Base64 strictly, using a lookup table built at compile time and a small bit buffer that
 * gives out a byte whenever eight bits have gathered.
 */
#include "tools/dns_propagation/atlas/base64.h"

#include <array>

namespace dns_propagation::atlas {
namespace {

constexpr std::array<std::int8_t, 256> VALUES = [] {
  std::array<std::int8_t, 256> v{};
  v.fill(-1);
  constexpr std::string_view ALPHABET =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < ALPHABET.size(); ++i)
    v[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::int8_t>(i);
  return v;
}();

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // At most two '=' are removed, and only from a length divisible by four; one left anywhere else
  // meets a -1 in VALUES.
  if (text.size() % 4 == 0 && !text.empty()) {
    std::size_t pad = 0;
    while (pad < 2 && text[text.size() - 1 - pad] == '=') ++pad;
    text.remove_suffix(pad);
  }
  // A single leftover character carries six bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int held = 0;
  for (const char c : text) {
    const std::int8_t v = VALUES[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> held));
      bits &= (1u << held) - 1;
    }
  }
  // "TWE=" carries 18 bits: 16 leave as "Ma", and the two left over must be zero.
  if (bits != 0) return std::nullopt;
  return out;
}

}  // namespace dns_propagation::atlas
