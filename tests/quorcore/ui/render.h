// Renders widgets to images, to look at them and to read their pixels.
#pragma once

#include <QImage>
#include <QString>

class QWidget;

namespace quorcore::ui::testing {

// Lays out and paints `widget` (and its children) as it would show on
// screen, at one device pixel per pixel.
QImage render(QWidget* widget);

// Renders `widget` to a PNG file; false when the file cannot be written.
bool render_png(QWidget* widget, const QString& path);

}  // namespace quorcore::ui::testing
