#include "tools/dns_propagation/cli/colour.h"

namespace dns_propagation::cli {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string sgr(std::string_view hex) {
  if (hex.size() != 7 || hex[0] != '#') return {};
  std::string out = "\x1b[38;2";
  for (std::size_t i = 1; i < 7; i += 2) {
    const int high = hex_digit(hex[i]);
    const int low = hex_digit(hex[i + 1]);
    if (high < 0 || low < 0) return {};
    out += ';' + std::to_string(high * 16 + low);
  }
  return out + 'm';
}

std::string paint(std::string_view text, std::string_view hex, bool colour) {
  const std::string start = colour ? sgr(hex) : std::string();
  if (start.empty()) return std::string(text);
  return start + std::string(text) + std::string(SGR_RESET);
}

}  // namespace dns_propagation::cli
