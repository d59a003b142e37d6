// The drop-down menu of record types in the propagation window's input bar.
#pragma once

#include <QComboBox>
#include <string>

namespace dns_propagation {

// Offers TYPES in their order with "A" chosen. CARD with INK text in FONT_B
// and a small INK arrow, flat, LINE while active (the pointer over it or its
// list open); never takes the keyboard focus, so it has no focus outline.
// Its text area is 6 characters wide, counted in the digit zero of its
// font, or as wide as the widest type when that is wider, so that every
// type shows whole; the arrow stands beside it. Its list of
// choices is on CARD with INK text in FONT. Choosing a type only changes
// what the next lookup asks for.
class TypePicker : public QComboBox {
 public:
  explicit TypePicker(QWidget* parent);

  std::string current() const;
  bool active() const { return hovered_ || open_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  void showPopup() override;
  void hidePopup() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  int text_width() const;

  bool hovered_ = false;
  bool open_ = false;
};

}  // namespace dns_propagation
