// Text on its way into the report's page. Everything from outside (answers,
// errors and server names from the network, resolver names and the domain
// from the user, any of them from a report file someone sent) is first made
// visible as dnsprop's table shows it, then escaped for HTML; inline SVG is
// parsed by the same HTML parser, so one escape serves both, in element text
// and in quoted attribute values alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dns_propagation::report {

// `text` with &, <, >, " and ' written as character references.
std::string html_escape(std::string_view text);

// `text` as the table shows it (quorcore::text::visible: valid UTF-8, every
// control, line separator and bidirectional or invisible format control
// written as an escape such as \u202E), then escaped with html_escape.
std::string html_text(std::string_view text);

// The same for the first `limit` characters of `text`, with "…" after them
// when there are more. The text is cut before it is made visible, so a cut
// never splits an escape.
std::string html_text(std::string_view text, std::size_t limit);

// A JSON text made safe to stand inside <script type="application/json">:
// every '<' written \u003c, so that no "</script" or "<!--" in a string can
// end the block or change how it is parsed. The JSON means the same.
std::string script_json(std::string_view json);

}  // namespace dns_propagation::report
