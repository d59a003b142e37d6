#include "quorcore/ui/entry.h"

#include <QFontMetrics>

namespace quorcore::ui {

Entry::Entry(int chars, QWidget* parent) : QLineEdit(parent), chars_(std::max(chars, 1)) {}

QSize Entry::sizeHint() const {
  // QLineEdit's own hint is 17 'x' wide plus its frame and margins; trade
  // the 17 'x' for our count of '0'.
  QSize hint = QLineEdit::sizeHint();
  const QFontMetrics metrics(font());
  hint.rwidth() += metrics.horizontalAdvance(QLatin1Char('0')) * chars_ -
                   metrics.horizontalAdvance(QLatin1Char('x')) * 17;
  return hint;
}

QSize Entry::minimumSizeHint() const {
  QSize hint = QLineEdit::minimumSizeHint();
  hint.setWidth(std::min(hint.width(), sizeHint().width()));
  return hint;
}

}  // namespace quorcore::ui
