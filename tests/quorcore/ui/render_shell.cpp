// Renders the window shell with a badge, a field, two buttons and a list of
// twenty card rows to a PNG, to look at.
// Usage: ui_render_shell [out.png [width height]]
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "quorcore/ui.h"
#include "tests/quorcore/ui/render.h"

namespace ui = quorcore::ui;
namespace theme = quorcore::theme;

int main(int argc, char** argv) {
  // Without a platform in the environment this draws offscreen, so no display is needed. Qt reads
  // the variable when the QApplication is built, hence the order.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const QString out =
      argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/ui-shell.png");

  // The size counts only when path, width and height are all given. With a path and a width alone,
  // argc is 3 and the picture is 1080 by 760.
  const int width = argc > 3 ? std::atoi(argv[2]) : 1080;
  const int height = argc > 3 ? std::atoi(argv[3]) : 760;
  ui::App app("DNS Propagation", "Eight public resolvers plus your own \u2014 side by side.", width,
              height);
  app.badge("Free", theme::GOOD);
  app.badge("v1.0.0", theme::INK_3);

  ui::Frame* bar = ui::frame(app.body, theme::GROUND);
  ui::place(bar).stretch_x().margin_bottom(12);
  // The field stacks its caption over its entry, so it gets a frame of its own; that frame then
  // sits as one piece to the left of the buttons.
  ui::Frame* form = ui::frame(bar, theme::GROUND);
  ui::place(form).left();
  ui::field(form, "Domain", "quorvel.com", 34);
  ui::place(ui::button(bar, "Look up", {}, true)).left().margin_left(8);
  ui::place(ui::button(bar, "Clear", {})).left().margin_left(8);

  ui::Scroller rows(app.body);
  // Of the parts put in the body here, only the list asks to expand, so it takes the height that
  // the bar and the card leave over.
  rows.pack(ui::Placement{}.fill_both().expand().below(12));
  for (int i = 0; i < 20; ++i) {
    ui::Frame* row = ui::frame(rows.inner, theme::CARD);
    row->set_outline(theme::LINE);
    ui::place(row).stretch_x().margin_bottom(6);
    ui::Frame* in = ui::frame(row, theme::CARD);
    ui::place(in).stretch_x().margins(14, 10, 14, 10);
    // The name line is a nested frame because its labels go left and right, while the answer goes
    // below it across the full width.
    ui::Frame* top = ui::frame(in, theme::CARD);
    ui::place(top).stretch_x();
    ui::place(ui::label(top, "\u25CF", theme::GOOD, theme::Font{theme::SANS, 9, false}))
        .left()
        .margin_right(8);
    ui::place(ui::label(top, "Resolver " + std::to_string(i + 1), theme::INK, theme::FONT_B))
        .left();
    ui::place(ui::label(top, "192.0.2." + std::to_string(i + 1), theme::INK_3, theme::MONO_S))
        .right();
    ui::Label* answer =
        ui::label(in,
                  "93.184.216.34  an answer long enough to wrap when the window is narrow, "
                  "with aVeryLongWordThatMustBreakBetweenItsCharactersBecauseItIsWiderThanTheWrap",
                  theme::CYAN, theme::MONO);
    // The wrap is in pixels. The long word at the end has no spaces, so it shows how a break
    // between characters looks.
    ui::wrap(answer, 900);
    ui::place(answer).stretch_x().indent(20).margin_top(3);
  }
  ui::Frame* c = ui::card(app.body);
  // A card takes no size from its children, so the heading alone would give it no height.
  c->setFixedHeight(30);
  ui::place(ui::heading(c, "A heading on a card", 11)).left().margin_left(10);
  ui::place(c).stretch_x().below(8);
  app.say("Asking 8 resolvers for quorvel.com A\u2026", theme::CYAN);

  if (!ui::testing::render_png(app.root, out)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
    return 1;
  }
  return 0;
}
