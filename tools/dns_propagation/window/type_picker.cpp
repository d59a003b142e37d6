#include "tools/dns_propagation/window/type_picker.h"

#include <QAbstractItemView>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <algorithm>

#include "quorcore/theme.h"
#include "quorcore/ui/style.h"
#include "tools/dns_propagation/roster/resolvers.h"

namespace dns_propagation {

namespace theme = quorcore::theme;
using quorcore::ui::colour;
using quorcore::ui::qstr;

namespace {

constexpr int CHARS = 6;
constexpr int PAD_X = 8;  // edge to text, text to arrow, arrow to edge
constexpr int PAD_Y = 6;
constexpr int ARROW = 8;  // the arrow's width

}  // namespace

TypePicker::TypePicker(QWidget* parent) : QComboBox(parent) {
  // The list draws each item in the item's own font, else in the box's
  // bold one.
  const QFont list_font = quorcore::ui::font(theme::FONT);
  for (std::string_view type : TYPES) {
    addItem(qstr(type));
    setItemData(count() - 1, list_font, Qt::FontRole);
  }
  setCurrentIndex(0);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setFont(quorcore::ui::font(theme::FONT_B));
  // The box paints itself (paintEvent); the rules dress only its list and
  // select this widget's own property, so they reach nothing else.
  setProperty("kit", QStringLiteral("picker"));
  setStyleSheet(QStringLiteral("QComboBox[kit=\"picker\"] QAbstractItemView { background-color: %1;"
                               " color: %2; border: 1px solid %3; outline: none;"
                               " selection-background-color: %3; selection-color: %2; }")
                    .arg(qstr(theme::CARD), qstr(theme::INK), qstr(theme::LINE)));
  view()->setFont(list_font);
  view()->setFocusPolicy(Qt::NoFocus);
}

std::string TypePicker::current() const {
  return currentText().toStdString();
}

int TypePicker::text_width() const {
  // Six digits of a proportional bold face are narrower than "CNAME", and a
  // type cut short reads as another type: the room grows to the widest one.
  const QFontMetrics metrics(font());
  int width = CHARS * metrics.horizontalAdvance(QLatin1Char('0'));
  for (int i = 0; i < count(); ++i) {
    const QString type = itemText(i);
    width = std::max({width, metrics.horizontalAdvance(type), metrics.boundingRect(type).width()});
  }
  return width;
}

QSize TypePicker::sizeHint() const {
  const QFontMetrics metrics(font());
  return {PAD_X + text_width() + PAD_X + ARROW + PAD_X, PAD_Y + metrics.height() + PAD_Y};
}

QSize TypePicker::minimumSizeHint() const {
  return sizeHint();
}

void TypePicker::showPopup() {
  open_ = true;
  update();
  QComboBox::showPopup();
}

void TypePicker::hidePopup() {
  QComboBox::hidePopup();
  open_ = false;
  update();
}

void TypePicker::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QComboBox::enterEvent(event);
}

void TypePicker::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QComboBox::leaveEvent(event);
}

void TypePicker::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Flat: the whole box, border included, in its own background.
  painter.fillRect(rect(), colour(active() ? theme::LINE : theme::CARD));
  painter.setPen(colour(theme::INK));
  painter.setFont(font());
  // The text has its room and the arrow stands beside it; should a layout
  // squeeze the box anyway, the arrow keeps its place at the right.
  const QRect text(PAD_X, 0, text_width(), height());
  painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, currentText());

  const int right = width() - PAD_X;
  const int middle = height() / 2;
  const QPolygon arrow({QPoint(right - ARROW, middle - 2), QPoint(right, middle - 2),
                        QPoint(right - ARROW / 2, middle + 2)});
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour(theme::INK));
  painter.drawPolygon(arrow);
}

}  // namespace dns_propagation
