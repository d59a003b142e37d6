// Finding rows: one reported finding of a check, with its severity.
#pragma once

#include <optional>
#include <string_view>

#include "quorcore/ui/frame.h"

class QWidget;

namespace quorcore::ui {

// Builds one finding row, stacks it in `parent` (stretched across, 1 pixel
// of margin on every side, no outline) and returns it.
//
// The top line holds a dot in the severity's colour, `title` (INK, FONT_B)
// and, at the right edge, `severity` in upper case in the same colour. The
// colour is theme::SEVERITY's, matched exactly ("Medium" is not "medium"),
// INK_3 for any other severity. Below, indented 20 pixels and wrapped at 760:
// `detail` (INK_2), then `evidence` cut to its first 400 characters (CYAN,
// MONO_S) and "Fix: " with `fix` (GOOD); an absent or empty evidence or fix
// adds no line. Evidence is already text: a caller with another kind of value
// passes its text form.
//
// Children carry object names for tests and styling: "finding_dot",
// "finding_title", "finding_severity", "finding_detail", "finding_evidence"
// and "finding_fix".
Frame* finding_row(QWidget* parent, std::string_view severity, std::string_view title,
                   std::string_view detail, std::optional<std::string_view> fix = std::nullopt,
                   std::optional<std::string_view> evidence = std::nullopt);

// How much of the evidence a row shows, in characters.
inline constexpr std::size_t EVIDENCE_CHARS = 400;

}  // namespace quorcore::ui
