#ifdef _WIN32

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <climits>

#include "tools/dns_propagation/cli/output_encoding.h"

namespace dns_propagation::cli {

// WC_NO_BEST_FIT_CHARS with '?' for what the code page lacks; UTF-8 and some
// code pages (the ISO-2022 ones, GB18030, the ISCII ones) take neither, and
// their conversion is asked without them.
// https://learn.microsoft.com/windows/win32/api/stringapiset/nf-stringapiset-widechartomultibyte
std::string to_code_page(std::u16string_view text, unsigned code_page) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX / 4)) return {};
  const bool utf8 = code_page == UTF8_CODE_PAGE;
  // Of the code pages a console takes, only UTF-8 and GB18030 hold
  // characters beyond U+FFFF; for the others a surrogate pair is one
  // character that becomes one '?', not one for each half.
  constexpr unsigned GB18030 = 54936;
  std::u16string narrowed;
  if (!utf8 && code_page != GB18030) {
    narrowed.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      const bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() &&
                        text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
      narrowed.push_back(pair ? u'?' : text[i]);
      if (pair) ++i;
    }
    text = narrowed;
  }
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int length = static_cast<int>(text.size());
  DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* fallback = utf8 ? nullptr : "?";
  int size = WideCharToMultiByte(code_page, flags, wide, length, nullptr, 0, fallback, nullptr);
  if (size <= 0 && !utf8) {
    flags = 0;
    fallback = nullptr;
    size = WideCharToMultiByte(code_page, flags, wide, length, nullptr, 0, fallback, nullptr);
  }
  if (size <= 0) return std::string(text.size(), '?');
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(code_page, flags, wide, length, out.data(), size, fallback, nullptr);
  return out;
}

}  // namespace dns_propagation::cli

#endif
