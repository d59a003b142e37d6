// A monospaced, editable text box with its own scroll bar, inside a frame.
#pragma once

#include <QPlainTextEdit>
#include <QTimer>
#include <string_view>
#include <utility>

#include "quorcore/ui/frame.h"

class QScrollBar;

namespace quorcore::ui {

// The text box of mono_box: INK_2 text on CARD_2 in MONO, flat, with 10
// pixels of padding left and right and 8 above and below. Its natural size
// is `lines` lines of its font high and 80 digit-zero widths wide; it can
// shrink below both. The insertion cursor is drawn in INK (Qt would draw it
// by inverting the pixels under it, which gives another colour).
class MonoText : public QPlainTextEdit {
 public:
  MonoText(int lines, QWidget* parent);

  int lines() const { return lines_; }
  // The width in characters it asks for when its frame is not stretched.
  static constexpr int NATURAL_CHARS = 80;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void restart_blink();
  void toggle_blink();
  QRect ink_cursor_rect() const;

  int lines_;
  int cursor_px_ = 1;
  QTimer blink_;
  bool cursor_on_ = false;
  QRect drawn_cursor_;
};

// Builds the frame (CARD_2, 1-pixel outline in LINE) holding a MonoText
// `height` lines high (at least one) and a vertical scroll bar (CARD on a
// GROUND trough, flat) wired both ways to the text's vertical view. The bar
// stands against the frame's right edge, the text fills the rest and gives
// way first when room is short. `wrap` is "none", "char" (break anywhere)
// or "word"; any other value throws std::invalid_argument. The frame is
// returned unplaced; the caller places it and writes into the text box,
// which stays editable.
//
// Object names: "mono_box" (frame), "mono_text", "mono_bar".
std::pair<Frame*, QPlainTextEdit*> mono_box(QWidget* parent, int height = 14,
                                            std::string_view wrap = "none");

}  // namespace quorcore::ui
