/*
 * Builds the kit's form widgets and gives them their look at creation. Labels go through
 * make_label, entries and buttons get a style sheet through style_own, and the check box gets a
 * palette instead. field combines label and entry and also places both. The parent's background is
 * read once, while a label or check box is being made, so the parent needs its own ground before
 * its children are created.
 */
#include "quorcore/ui/widgets.h"

#include <QCheckBox>
#include <QPushButton>
#include <QStyle>

#include "quorcore/ui/place.h"
#include "quorcore/ui/style.h"

namespace quorcore::ui {

namespace {

const QString WHITE = QStringLiteral("#FFFFFF");

// A style sheet that reaches only the widget it is set on: its rules select
// the widget's own "kit" property, so nothing cascades into children (such
// as an entry's context menu).
void style_own(QWidget* widget, const char* kit, const QString& rules) {
  // The property goes first: Qt matches the selector when the sheet is applied and does not
  // restyle the widget by itself when a property changes later.
  widget->setProperty("kit", QString::fromLatin1(kit));
  widget->setStyleSheet(rules);
}

Label* make_label(QWidget* parent, std::string_view text, std::string_view ink, const QFont& face) {
  auto* l = new Label(qstr(text), parent);
  l->setFont(face);
  set_ink(l, ink);
  // Frozen at the parent's background as it is now.
  set_ground(l, ground_of(parent).name().toStdString());
  return l;
}

// The password character of `show`: its first character. Qt keeps one UTF-16
// unit there, so a character outside the Basic Multilingual Plane becomes
// U+25CF.
uint mask_of(std::string_view show) {
  const QList<uint> code_points = qstr(show).toUcs4();
  // Zero means no mask: entry then leaves the echo mode alone, so an empty `show` displays the
  // text as typed.
  if (code_points.isEmpty()) return 0;
  const uint first = code_points.front();
  return first > 0xFFFF ? 0x25CFu : first;
}

}  // namespace

Frame* card(QWidget* parent) {
  Frame* f = frame(parent, theme::CARD);
  f->set_outline(theme::LINE);
  f->set_sized_by_contents(false);
  return f;
}

Label* heading(QWidget* parent, std::string_view text, int points) {
  Label* l = make_label(parent, text, theme::INK, font(theme::SANS, points, true));
  l->set_justify_left(false);
  return l;
}

Label* label(QWidget* parent, std::string_view text, std::optional<std::string_view> colour,
             std::optional<theme::Font> font) {
  return make_label(parent, text, colour.value_or(theme::INK_2),
                    ui::font(font.value_or(theme::FONT)));
}

Entry* entry(QWidget* parent, int width, std::optional<std::string_view> show) {
  auto* e = new Entry(width, parent);
  e->setFont(font(theme::MONO));
  QString rules =
      QStringLiteral(
          "*[kit=\"entry\"] { color: %1; background-color: %2; border: 1px solid %3;"
          " border-radius: 0px; padding: 0px; selection-background-color: palette(highlight);"
          " selection-color: palette(highlighted-text); }"
          "*[kit=\"entry\"]:focus { border-color: palette(highlight); }")
          .arg(qstr(theme::INK), qstr(theme::CARD_2), qstr(theme::LINE));
  if (show) {
    if (const uint mask = mask_of(*show)) {
      // Filled in before it is appended, so this %1 is the mask's code point in decimal (42 for an
      // asterisk) and not the ink of the rules above.
      rules += QStringLiteral(
                   "*[kit=\"entry\"] { lineedit-password-character: %1; "
                   "lineedit-password-mask-delay: 0; }")
                   .arg(mask);
      // The style rule picks the character; it takes effect in this echo mode.
      e->setEchoMode(QLineEdit::Password);
    }
  }
  // Set once with all the rules together, because setStyleSheet replaces whatever sheet the widget
  // had.
  style_own(e, "entry", rules);
  return e;
}

Entry* field(QWidget* parent, std::string_view caption, std::string_view value, int width,
             std::optional<std::string_view> show) {
  Label* c = label(parent, caption, theme::INK_2, theme::FONT_SUB);
  place(c).stretch_x().margin_top(8).margin_bottom(2);
  Entry* e = entry(parent, width, show);
  e->setText(qstr(value));
  pad(e, 0, 4);
  place(e).stretch_x();
  return e;
}

QPushButton* button(QWidget* parent, std::string_view text, std::function<void()> command,
                    bool primary, bool danger) {
  auto* b = new QPushButton(qstr(text), parent);
  b->setFont(font(theme::FONT_B));
  b->setCursor(Qt::PointingHandCursor);
  // Reached with Tab but not by clicking, so a click on the button leaves the focus in the entry
  // that had it.
  b->setFocusPolicy(Qt::TabFocus);
  const std::string_view ground = danger ? DANGER : primary ? theme::BLUE : theme::CARD;
  const QString ink = primary || danger ? WHITE : qstr(theme::INK);
  const std::string_view pressed = primary ? theme::CYAN : theme::LINE;
  style_own(b, "button",
            QStringLiteral("*[kit=\"button\"] { background-color: %1; color: %2; border: none;"
                           " border-radius: 0px; padding: 7px 16px; }"
                           "*[kit=\"button\"]:pressed { background-color: %3; color: %4; }"
                           "*[kit=\"button\"]:disabled { color: %5; }")
                .arg(qstr(ground), ink, qstr(pressed), WHITE, qstr(theme::INK_3)));
  // Calling an empty std::function throws std::bad_function_call, so without a command nothing is
  // connected. With b as the context object, the connection ends with the button.
  if (command)
    QObject::connect(b, &QPushButton::clicked, b, [command = std::move(command)] { command(); });
  return b;
}

QCheckBox* check_box(QWidget* parent, std::string_view text, std::function<void(bool)> toggled) {
  auto* c = new QCheckBox(qstr(text), parent);
  c->setFont(font(theme::FONT));
  c->setCursor(Qt::PointingHandCursor);
  c->setFocusPolicy(Qt::TabFocus);
  // Fusion draws the box on Base and the tick in Text, its label in
  // WindowText on Window.
  QPalette p = c->palette();
  p.setColor(QPalette::Window, ground_of(parent));
  p.setColor(QPalette::WindowText, colour(theme::INK_2));
  p.setColor(QPalette::Base, colour(theme::CARD_2));
  p.setColor(QPalette::Text, colour(theme::INK));
  p.setColor(QPalette::Button, colour(theme::CARD));
  c->setPalette(p);
  // Connected to clicked because setChecked does not emit it, whereas the toggled signal would
  // also report changes made by the program.
  if (toggled)
    QObject::connect(c, &QCheckBox::clicked, c,
                     [toggled = std::move(toggled)](bool on) { toggled(on); });
  return c;
}

}  // namespace quorcore::ui
