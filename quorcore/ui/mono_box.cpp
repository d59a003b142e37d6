#include "quorcore/ui/mono_box.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextLayout>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "quorcore/theme.h"
#include "quorcore/ui/place.h"
#include "quorcore/ui/scroll_bar.h"
#include "quorcore/ui/style.h"

namespace quorcore::ui {

namespace {

constexpr int PAD_X = 10;
constexpr int PAD_Y = 8;

QTextOption::WrapMode wrap_mode(std::string_view wrap) {
  if (wrap == "char") return QTextOption::WrapAnywhere;
  // Words wrap at blanks; a word wider than the box breaks between
  // characters rather than running out of sight, as there is no horizontal
  // scroll bar.
  if (wrap == "word") return QTextOption::WrapAtWordBoundaryOrAnywhere;
  if (wrap == "none") return QTextOption::NoWrap;
  throw std::invalid_argument("bad wrap \"" + std::string(wrap) +
                              "\": must be char, none, or word");
}

}  // namespace

MonoText::MonoText(int lines, QWidget* parent)
    : QPlainTextEdit(parent), lines_(std::max(lines, 1)) {
  setObjectName(QStringLiteral("mono_text"));
  setFrameStyle(QFrame::NoFrame);
  setFont(ui::font(theme::MONO));
  QPalette p = palette();
  p.setColor(QPalette::Base, colour(theme::CARD_2));
  p.setColor(QPalette::Window, colour(theme::CARD_2));
  p.setColor(QPalette::Text, colour(theme::INK_2));
  setPalette(p);
  setAutoFillBackground(true);
  document()->setDocumentMargin(0);
  // Padding outside the viewport, so it stays put while the text scrolls. A
  // scroll area lays its viewport out without regard to contents margins,
  // so pad() cannot give it.
  setViewportMargins(PAD_X, PAD_Y, PAD_X, PAD_Y);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

  // Qt paints its cursor by inverting the pixels under it; the box paints its
  // own in INK instead, with the platform's width and blink rate.
  cursor_px_ = std::max(style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this), 1);
  setCursorWidth(0);
  connect(&blink_, &QTimer::timeout, this, [this] { toggle_blink(); });
  connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] { restart_blink(); });
}

QSize MonoText::sizeHint() const {
  // One line as the text's own layout makes it, leading included and
  // rounded as it rounds, so that `lines_` lines fill the box exactly.
  QTextLayout probe(QStringLiteral("0"), font());
  probe.beginLayout();
  QTextLine line = probe.createLine();
  line.setLeadingIncluded(true);
  probe.endLayout();
  const QMargins m = viewportMargins();
  // QPlainTextEdit counts a line as fully visible only with a pixel to spare.
  const double text_h = std::ceil(line.height() * lines_) + 1;
  const double text_w =
      std::ceil(QFontMetricsF(font()).horizontalAdvance(QLatin1Char('0')) * NATURAL_CHARS) +
      cursor_px_;
  return QSize(static_cast<int>(text_w) + m.left() + m.right(),
               static_cast<int>(text_h) + m.top() + m.bottom());
}

QSize MonoText::minimumSizeHint() const {
  return QSize(0, 0);
}

QRect MonoText::ink_cursor_rect() const {
  QRect r = cursorRect();
  r.setWidth(cursor_px_);
  return r;
}

void MonoText::paintEvent(QPaintEvent* event) {
  QPlainTextEdit::paintEvent(event);
  const bool editable = textInteractionFlags().testFlag(Qt::TextEditable);
  if (!(cursor_on_ && hasFocus() && editable)) return;
  drawn_cursor_ = ink_cursor_rect();
  QPainter painter(viewport());
  painter.fillRect(drawn_cursor_, colour(theme::INK));
}

void MonoText::focusInEvent(QFocusEvent* event) {
  QPlainTextEdit::focusInEvent(event);
  restart_blink();
}

void MonoText::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  blink_.stop();
  cursor_on_ = false;
  viewport()->update(drawn_cursor_);
}

void MonoText::restart_blink() {
  viewport()->update(drawn_cursor_);
  cursor_on_ = hasFocus();
  const int flash = QApplication::cursorFlashTime();
  if (cursor_on_ && flash > 0) {
    blink_.start(flash / 2);
  } else {
    blink_.stop();
  }
  viewport()->update(ink_cursor_rect());
}

void MonoText::toggle_blink() {
  cursor_on_ = !cursor_on_;
  viewport()->update(drawn_cursor_);
  viewport()->update(ink_cursor_rect());
}

std::pair<Frame*, QPlainTextEdit*> mono_box(QWidget* parent, int height, std::string_view wrap) {
  const QTextOption::WrapMode mode = wrap_mode(wrap);
  Frame* box = frame(parent, theme::CARD_2);
  box->setObjectName(QStringLiteral("mono_box"));
  box->set_outline(theme::LINE);

  QScrollBar* bar = scroll_bar(box, QStringLiteral("mono_bar"));
  // The text alone decides the box's height, even a box one line high.
  bar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
  place(bar).right().stretch_y();

  auto* text = new MonoText(height, box);
  text->setLineWrapMode(mode == QTextOption::NoWrap ? QPlainTextEdit::NoWrap
                                                    : QPlainTextEdit::WidgetWidth);
  text->setWordWrapMode(mode);
  mirror_bar(text, bar);
  place(text).left().fill_both().expand();
  return {box, text};
}

}  // namespace quorcore::ui
