/*
 * Builds a finding as nested frames: an outer row, an inner frame that carries the padding, and in
 * it a top line above the body lines. Each stacked widget is placed below those before it, so the
 * order of the calls is the order on screen. Nothing is kept here after the row is returned.
 */
#include "quorcore/ui/findings.h"

#include <string>

#include "quorcore/text.h"
#include "quorcore/theme.h"
#include "quorcore/ui/place.h"
#include "quorcore/ui/style.h"
#include "quorcore/ui/widgets.h"

namespace quorcore::ui {

namespace {

constexpr int WRAP = 760;
constexpr int INDENT = 20;
constexpr theme::Font DOT_FONT{theme::SANS, 9, false};

// A wrapped line under the top line: indented, `gap` pixels below the line
// before it.
void add_body_line(Frame* inner, const char* name, std::string_view text, std::string_view ink,
                   const theme::Font& face, int gap) {
  Label* l = label(inner, text, ink, face);
  l->setObjectName(QString::fromLatin1(name));
  // WRAP counts the text alone: a full line ends 20 + 760 = 780 pixels from the inner frame's
  // content edge.
  wrap(l, WRAP);
  place(l).stretch_x().indent(INDENT).below(gap);
}

}  // namespace

Frame* finding_row(QWidget* parent, std::string_view severity, std::string_view title,
                   std::string_view detail, std::optional<std::string_view> fix,
                   std::optional<std::string_view> evidence) {
  const std::string_view ink = theme::SEVERITY[severity];

  Frame* row = frame(parent, theme::CARD);
  row->setObjectName(QStringLiteral("finding_row"));
  place(row).stretch_x().margins(1, 1, 1, 1);

  Frame* inner = frame(row, theme::CARD);
  place(inner).stretch_x().margins(14, 10, 14, 10);

  // The dot, title and severity need a frame of their own: place() asserts that a container holds
  // stacked or edge widgets, not both, and `inner` stacks.
  Frame* top = frame(inner, theme::CARD);
  place(top).stretch_x();
  Label* dot = label(top, "●", ink, DOT_FONT);
  dot->setObjectName(QStringLiteral("finding_dot"));
  place(dot).left().margin_right(8);
  Label* heading_line = label(top, title, theme::INK, theme::FONT_B);
  heading_line->setObjectName(QStringLiteral("finding_title"));
  place(heading_line).left();
  Label* level = label(top, text::to_upper(severity), ink, theme::MONO_S);
  level->setObjectName(QStringLiteral("finding_severity"));
  place(level).right();

  add_body_line(inner, "finding_detail", detail, theme::INK_2, theme::FONT_SUB, 4);
  if (evidence && !evidence->empty())
    add_body_line(inner, "finding_evidence", text::cut(*evidence, EVIDENCE_CHARS), theme::CYAN,
                  theme::MONO_S, 3);
  if (fix && !fix->empty())
    add_body_line(inner, "finding_fix", "Fix: " + std::string(*fix), theme::GOOD, theme::FONT_SUB,
                  3);
  return row;
}

}  // namespace quorcore::ui
