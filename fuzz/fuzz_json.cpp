// The JSON document reader over hostile text, and the writer's round trip:
// whatever the reader accepts, the writer must put into ASCII that reads back
// as the same value, down to the kind of number and the order of keys.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "quorcore/store.h"
#include "quorcore/text.h"

namespace {

using Json = nlohmann::ordered_json;

bool is_ascii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Equality that tells the kinds of number apart, takes NaN as equal to NaN
// and tells -0.0 from 0.0. With `any_integer`, a signed and an unsigned whole
// number of the same value count as equal: nlohmann keeps every non-negative
// whole number unsigned, the reader only those beyond int64.
bool same(const Json& a, const Json& b, bool any_integer = false) {
  if (any_integer && a.is_number_integer() && b.is_number_integer()) return a == b;
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::number_float: {
      const double x = a.get<double>(), y = b.get<double>();
      if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
      return x == y && std::signbit(x) == std::signbit(y);
    }
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same(a[i], b[i], any_integer)) return false;
      }
      return true;
    }
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      auto j = b.items().begin();
      for (const auto& [key, member] : a.items()) {
        if (key != j.key() || !same(member, j.value(), any_integer)) return false;
        ++j;
      }
      return true;
    }
    default:
      return a == b;
  }
}

bool all_text_valid(const Json& v) {
  if (v.is_string()) return quorcore::text::is_valid_utf8(v.get_ref<const std::string&>());
  if (v.is_array()) {
    for (const Json& element : v) {
      if (!all_text_valid(element)) return false;
    }
  }
  if (v.is_object()) {
    for (const auto& [key, member] : v.items()) {
      if (!quorcore::text::is_valid_utf8(key) || !all_text_valid(member)) return false;
    }
  }
  return true;
}

bool starts_with_bom(std::string_view s) {
  return s.substr(0, 3) == "\xEF\xBB\xBF";
}

bool names_non_finite(std::string_view s) {
  return s.find("NaN") != std::string_view::npos || s.find("Infinity") != std::string_view::npos;
}

// nlohmann refuses a number beyond the range of a double; the dialect reads
// it as the nearest double, an infinity.
bool holds_infinity(const Json& v) {
  if (v.is_number_float()) return std::isinf(v.get<double>());
  if (v.is_structured()) {
    for (const Json& member : v) {
      if (holds_infinity(member)) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // nlohmann's strict parser as a second opinion: the dialect differs from
  // RFC 8259 only in NaN and the infinities, in refusing a byte-order mark
  // (which nlohmann skips), in its nesting limit and in reading a number too
  // large for a double as an infinity. nlohmann takes a NUL byte for the end
  // of its input; the reader refuses NUL everywhere, since raw control
  // characters may not stand in strings either.
  const bool has_nul = input.find('\0') != std::string_view::npos;
  const Json strict = has_nul ? Json(Json::value_t::discarded)
                              : Json::parse(input.begin(), input.end(), nullptr, false);
  Json value;
  try {
    value = quorcore::read_json(input);
  } catch (const quorcore::JsonError& e) {
    CHECK(e.offset <= size);
    CHECK(strict.is_discarded() || starts_with_bom(input) ||
          std::string_view(e.what()).find("nesting is too deep") != std::string_view::npos);
    return 0;
  }
  CHECK(!has_nul);
  CHECK(strict.is_discarded() ? names_non_finite(input) || holds_infinity(value)
                              : same(value, strict, true));
  CHECK(quorcore::text::is_valid_utf8(input));
  CHECK(all_text_valid(value));

  for (const std::string_view newline : {"\n", "\r\n"}) {
    const std::string written = quorcore::write_json(value, newline);
    CHECK(is_ascii(written));
    Json again;
    bool reads_back = true;
    try {
      again = quorcore::read_json(written);
    } catch (const quorcore::JsonError&) {
      reads_back = false;
    }
    CHECK(reads_back);
    CHECK(same(value, again));
    CHECK(quorcore::write_json(again, newline) == written);
  }
  return 0;
}
