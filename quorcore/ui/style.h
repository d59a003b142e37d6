// Palette and fonts on Qt: conversions from the theme's plain constants and
// the few looks (background, text colour, flatness) that every factory shares.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <string_view>

#include "quorcore/theme.h"

class QWidget;

namespace quorcore::ui {

// Prepares the application for the kit, once: the Fusion style (so style
// sheets and palettes apply the same way on every platform) and the stand-in
// faces for "Segoe UI" and "Consolas". Needs a QApplication; App calls it.
// Widgets made before it may show the platform's default look.
void init();

QString qstr(std::string_view utf8);
QColor colour(std::string_view hex);  // "#RRGGBB", as in theme

QFont font(const theme::Font& f);
QFont font(std::string_view family, int points, bool bold = false);

// "On" a colour: gives `widget` that background and lets its children inherit
// it as their parent's background.
void set_ground(QWidget* widget, std::string_view hex);
// The background `widget` shows now, as "#rrggbb": its own or the nearest
// ancestor's.
QColor ground_of(const QWidget* widget);

// Text colour of a label-like widget.
void set_ink(QWidget* widget, std::string_view hex);

}  // namespace quorcore::ui
