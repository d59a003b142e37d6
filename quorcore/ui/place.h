// Placement of widgets in their containers, in the window's own terms.
//
// A container's widgets are either stacked top to bottom, or put against its
// left or right edge after the widgets already on that side (right-placed
// ones go from the right edge inwards); one container never mixes the two.
// Margins are per side and add up between neighbours; nothing else spaces
// widgets apart. A widget that is not stretched keeps the size its contents
// need and sits centred in its room: across when stacked, top to bottom when
// against an edge. Spare room stays empty unless a widget takes extra space.
//
//   place(title).left();
//   place(strip).stretch_x().margins(22, 16, 22, 6);
//   place(scroller_frame).fill_both().expand().below(12);
#pragma once

#include <QMargins>

class QWidget;

namespace quorcore::ui {

enum class Side { top, left, right };

// The options of one placement. Each setter returns *this so that options
// chain; the last word for a side or margin wins.
struct Placement {
  Side side = Side::top;
  bool fill_x = false;
  bool fill_y = false;
  bool grow = false;  // takes extra space
  QMargins margin;    // outer spacing per side, in pixels

  Placement& stacked() {
    side = Side::top;
    return *this;
  }
  Placement& left() {
    side = Side::left;
    return *this;
  }
  Placement& right() {
    side = Side::right;
    return *this;
  }
  Placement& stretch_x() {
    fill_x = true;
    return *this;
  }
  Placement& stretch_y() {
    fill_y = true;
    return *this;
  }
  Placement& fill_both() {
    fill_x = fill_y = true;
    return *this;
  }
  // Takes the container's spare room (shared equally with other such widgets).
  Placement& expand() {
    grow = true;
    return *this;
  }
  Placement& margins(int left_px, int top_px, int right_px, int bottom_px) {
    margin = QMargins(left_px, top_px, right_px, bottom_px);
    return *this;
  }
  Placement& margin_x(int px) {
    margin.setLeft(px);
    margin.setRight(px);
    return *this;
  }
  Placement& margin_y(int px) {
    margin.setTop(px);
    margin.setBottom(px);
    return *this;
  }
  Placement& margin_left(int px) {
    margin.setLeft(px);
    return *this;
  }
  Placement& margin_right(int px) {
    margin.setRight(px);
    return *this;
  }
  Placement& margin_top(int px) {
    margin.setTop(px);
    return *this;
  }
  Placement& margin_bottom(int px) {
    margin.setBottom(px);
    return *this;
  }
  // N pixels below what precedes it: a top margin of N and none below.
  Placement& below(int px) {
    margin.setTop(px);
    margin.setBottom(0);
    return *this;
  }
  // Indented N pixels: a left margin of N and none on the right.
  Placement& indent(int px) {
    margin.setLeft(px);
    margin.setRight(0);
    return *this;
  }
};

// Places `widget` in its parent widget now. The parent gets the kit's layout
// on first use; giving a parent that already holds stacked widgets an edge
// placement (or the other way round) is a programming error and asserts.
// Placing a widget again moves it to the end of its side with new options.
void place(QWidget* widget, const Placement& how);

// The fluent form: collects options and places the widget at the end of the
// full expression, so `place(w).left().margin_right(8);` reads as one step.
class Placer {
 public:
  explicit Placer(QWidget* widget) : widget_(widget) {}
  Placer(const Placer&) = delete;
  Placer& operator=(const Placer&) = delete;
  ~Placer() { place(widget_, how_); }

  Placer& stacked() {
    how_.stacked();
    return *this;
  }
  Placer& left() {
    how_.left();
    return *this;
  }
  Placer& right() {
    how_.right();
    return *this;
  }
  Placer& stretch_x() {
    how_.stretch_x();
    return *this;
  }
  Placer& stretch_y() {
    how_.stretch_y();
    return *this;
  }
  Placer& fill_both() {
    how_.fill_both();
    return *this;
  }
  Placer& expand() {
    how_.expand();
    return *this;
  }
  Placer& margins(int l, int t, int r, int b) {
    how_.margins(l, t, r, b);
    return *this;
  }
  Placer& margin_x(int px) {
    how_.margin_x(px);
    return *this;
  }
  Placer& margin_y(int px) {
    how_.margin_y(px);
    return *this;
  }
  Placer& margin_left(int px) {
    how_.margin_left(px);
    return *this;
  }
  Placer& margin_right(int px) {
    how_.margin_right(px);
    return *this;
  }
  Placer& margin_top(int px) {
    how_.margin_top(px);
    return *this;
  }
  Placer& margin_bottom(int px) {
    how_.margin_bottom(px);
    return *this;
  }
  Placer& below(int px) {
    how_.below(px);
    return *this;
  }
  Placer& indent(int px) {
    how_.indent(px);
    return *this;
  }

 private:
  QWidget* widget_;
  Placement how_;
};

inline Placer place(QWidget* widget) {
  return Placer(widget);
}

// Internal padding: extra space between a widget's own border and its text,
// x pixels left and right, y above and below. Entries get text margins,
// labels and frames contents margins.
void pad(QWidget* widget, int x, int y);

}  // namespace quorcore::ui
