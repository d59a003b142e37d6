/*
 * Shows a widget's window if it is hidden, lets pending layout work finish, then grabs the
 * widget's pixels, which the PNG variant saves.
 */
#include "tests/quorcore/ui/render.h"

#include <QApplication>
#include <QLayout>
#include <QPixmap>
#include <QWidget>

namespace quorcore::ui::testing {

QImage render(QWidget* widget) {
  QWidget* top = widget->window();
  if (!top->isVisible()) top->show();
  // Layout requests go first, so painting sees the final geometry.
  QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QApplication::processEvents();
  return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool render_png(QWidget* widget, const QString& path) {
  return render(widget).save(path, "PNG");
}

}  // namespace quorcore::ui::testing
