/*
 * Turns the theme's text constants into Qt strings, colours and fonts, and writes colours into
 * widget palettes. Every conversion goes through qstr, and set_ground and set_ink change separate
 * palette roles, so they can be called in either order.
 */
#include "quorcore/ui/style.h"

#include <QApplication>
#include <QPalette>
#include <QStringList>
#include <QWidget>

namespace quorcore::ui {

namespace {

template <std::size_t N>
QStringList families(const std::array<std::string_view, N>& names) {
  QStringList out;
  for (auto name : names) out << qstr(name);
  return out;
}

}  // namespace

void init() {
  static bool done = false;
  if (done) return;
  done = true;
  QFont::insertSubstitutions(qstr(theme::SANS), families(theme::SANS_STAND_INS));
  QFont::insertSubstitutions(qstr(theme::MONOSPACE), families(theme::MONO_STAND_INS));
  QApplication::setStyle(QStringLiteral("Fusion"));
}

QString qstr(std::string_view utf8) {
  // The length is passed because a string_view need not end in a null.
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QColor colour(std::string_view hex) {
  return QColor(qstr(hex));
}

QFont font(std::string_view family, int points, bool bold) {
  QFont f(qstr(family), points, bold ? QFont::Bold : QFont::Normal);
  // Guides the fallback if no family matches; any name other than MONOSPACE counts as sans serif.
  f.setStyleHint(family == theme::MONOSPACE ? QFont::Monospace : QFont::SansSerif);
  return f;
}

QFont font(const theme::Font& f) {
  return font(f.family, f.points, f.bold);
}

void set_ground(QWidget* widget, std::string_view hex) {
  QPalette p = widget->palette();
  p.setColor(QPalette::Window, colour(hex));
  widget->setPalette(p);
  // Without this a child widget would not paint its Window colour.
  widget->setAutoFillBackground(true);
}

QColor ground_of(const QWidget* widget) {
  return widget->palette().color(QPalette::Window);
}

void set_ink(QWidget* widget, std::string_view hex) {
  QPalette p = widget->palette();
  const QColor c = colour(hex);
  p.setColor(QPalette::WindowText, c);
  p.setColor(QPalette::Text, c);
  p.setColor(QPalette::ButtonText, c);
  widget->setPalette(p);
}

}  // namespace quorcore::ui
