// A label for plain text with the kit's wrapping and line justification.
#pragma once

#include <QFont>
#include <QLabel>
#include <QSize>
#include <QString>
#include <utility>
#include <vector>

namespace quorcore::ui {

// Always plain text (a resolver's answer that looks like HTML stays text).
// Aligned left and centred top to bottom in its own area.
//
// Not wrapped (the default): each line stays whole and is cut off where the
// label's room ends. Wrapped at N pixels: lines break at blanks so that none
// is wider than N pixels, and a word wider than that breaks between
// characters; a label given less than N pixels wraps at the room it has.
//
// Justified left (the default): the lines of a multi-line text all start at
// the same left edge. Otherwise they are centred on one another, the block
// still at the left.
class Label : public QLabel {
 public:
  Label(const QString& text, QWidget* parent);

  void set_wrap(int pixels);  // 0: not wrapped
  int wrap() const { return wrap_; }
  void set_justify_left(bool on);
  bool justify_left() const { return justify_left_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool custom_layout() const;
  QSize text_size(int wrap_width) const;

  int wrap_ = 0;
  bool justify_left_ = true;
  // Layouts ask for the same sizes many times while a window is built; the
  // text is laid out once per width until the text, the font or the screen's
  // resolution changes.
  mutable QString measured_text_;
  mutable QFont measured_font_;
  mutable int measured_dpi_ = 0;
  mutable std::vector<std::pair<int, QSize>> measured_;
};

// Wraps `label` at `pixels`. For a kit Label this is set_wrap; any other
// QLabel gets Qt's word wrap within a maximum width, which cannot break a word
// wider than that.
void wrap(QLabel* label, int pixels);

}  // namespace quorcore::ui
