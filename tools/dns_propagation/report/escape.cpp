/*
 * Prepares text for the page byte by byte; the characters replaced are all ASCII, so UTF-8
 * sequences stay whole. html_text makes text visible first and escapes it last, so the references
 * html_escape adds are left as they are.
 */
#include "tools/dns_propagation/report/escape.h"

#include "quorcore/text.h"

namespace dns_propagation::report {

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string html_text(std::string_view text) {
  return html_escape(quorcore::text::visible(text));
}

std::string html_text(std::string_view text, std::size_t limit) {
  // The repair comes first so that the cut counts in valid UTF-8. The test for "…" compares with
  // the repaired text, because a repair can change the length.
  const std::string whole = quorcore::text::repair_utf8(text);
  const std::string_view head = quorcore::text::cut(whole, limit);
  std::string out = html_text(head);
  if (head.size() < whole.size()) out += "\u2026";
  return out;
}

std::string script_json(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (const char c : json) {
    // In JSON a '<' stands only inside strings, where this escape is allowed.
    if (c == '<')
      out += "\\u003c";
    else
      out += c;
  }
  return out;
}

}  // namespace dns_propagation::report
