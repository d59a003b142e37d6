/*
 * Places plain blocks of known size in a container and compares the geometry the layout gives them
 * with figures worked out by hand. A test makes a Room, adds Blocks to it, describes each with
 * place(), and then calls settle() before reading positions. The order of the place() calls
 * matters, since it decides the order along the stack or inwards from an edge.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QWidget>

#include "quorcore/ui/place.h"

namespace ui = quorcore::ui;

namespace {

// A widget with a fixed natural size that can still grow and shrink.
class Block : public QWidget {
 public:
  Block(QWidget* parent, int w, int h) : QWidget(parent), hint_(w, h) {}
  QSize sizeHint() const override { return hint_; }
  // Zero, so the layout may shrink a block below its natural size.
  QSize minimumSizeHint() const override { return QSize(0, 0); }

 private:
  QSize hint_;
};

// A container of a given size whose layout has been carried out.
struct Room {
  QWidget top;
  explicit Room(int w, int h) { top.resize(w, h); }
  // Needs at least one place() call before it, as the layout is used without a null check. Pending
  // layout requests are sent first, and then the geometry is set to the full rectangle, so that
  // the result does not depend on when the window system resizes the window.
  void settle() {
    top.show();
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    top.layout()->setGeometry(top.rect());
  }
};

TEST(Place, StackedMarginsAddUpAndUnstretchedWidgetsSitCentred) {
  Room room(300, 400);
  auto* a = new Block(&room.top, 100, 20);
  auto* b = new Block(&room.top, 100, 30);
  auto* c = new Block(&room.top, 100, 10);
  ui::place(a).stretch_x().margins(22, 16, 22, 6);
  ui::place(b).margin_top(10);  // not stretched: natural width, centred across
  ui::place(c).stretch_x().indent(20);
  room.settle();

  EXPECT_EQ(a->geometry(), QRect(22, 16, 256, 20));
  // 6 below a and 10 above b add up to 16.
  EXPECT_EQ(b->geometry(), QRect(100, 16 + 20 + 6 + 10, 100, 30));
  // b starts at 52 and is 30 high, so c starts at 82. The indent of 20 is taken from the left
  // only, which leaves 280 of 300.
  EXPECT_EQ(c->geometry(), QRect(20, 82, 280, 10));
}

TEST(Place, EdgesFillFromBothSidesInwards) {
  Room room(400, 50);
  auto* l1 = new Block(&room.top, 40, 20);
  auto* l2 = new Block(&room.top, 40, 20);
  auto* r1 = new Block(&room.top, 30, 20);
  auto* r2 = new Block(&room.top, 30, 20);
  ui::place(l1).left().margin_right(8);
  ui::place(r1).right();
  ui::place(l2).left().stretch_y();
  ui::place(r2).right().margin_right(5);
  room.settle();

  EXPECT_EQ(l1->geometry(), QRect(0, 15, 40, 20));  // centred top to bottom
  // 40 for l1 plus its right margin of 8 gives 48.
  EXPECT_EQ(l2->geometry(), QRect(48, 0, 40, 50));  // stretched top to bottom
  EXPECT_EQ(r1->geometry(), QRect(370, 15, 30, 20));
  // r1 starts at 370; 5 of margin and 30 of width lead back to 335.
  EXPECT_EQ(r2->geometry(), QRect(335, 15, 30, 20));  // inwards of r1, 5 apart
}

TEST(Place, OnlyWidgetsThatTakeExtraSpaceGrow) {
  Room room(500, 300);
  auto* edit = new QLineEdit(&room.top);  // Expanding by its own policy
  auto* grow = new Block(&room.top, 50, 20);
  auto* fixed = new Block(&room.top, 50, 20);
  ui::place(edit).left();
  ui::place(grow).left().expand().fill_both();
  ui::place(fixed).right();
  room.settle();

  // left() alone must hold the line edit to its natural width, although its own size policy would
  // let it grow.
  EXPECT_EQ(edit->width(), edit->sizeHint().width());
  EXPECT_EQ(grow->geometry(), QRect(edit->width(), 0, 500 - edit->width() - 50, 300));
  EXPECT_EQ(fixed->geometry().left(), 450);
}

TEST(Place, ExpandingButUnstretchedWidgetSitsCentredInItsRoom) {
  Room room(200, 300);
  auto* top = new Block(&room.top, 50, 20);
  auto* mid = new Block(&room.top, 50, 20);
  ui::place(top).stretch_x();
  // Takes the spare height without filling it: 280 less 20 leaves 260, half of it above, so y is
  // 150.
  ui::place(mid).expand();
  room.settle();
  // mid's room is everything below top: 280 pixels tall.
  EXPECT_EQ(mid->geometry(), QRect(75, 20 + 130, 50, 20));
}

TEST(Place, SpareRoomStaysBelowStackedWidgets) {
  Room room(200, 300);
  auto* a = new Block(&room.top, 50, 20);
  auto* b = new Block(&room.top, 50, 20);
  ui::place(a).stretch_x();
  ui::place(b).stretch_x();
  // Blocks use 40 of the 300 pixels, and the other 260 must not be spread between them.
  room.settle();
  EXPECT_EQ(a->geometry(), QRect(0, 0, 200, 20));
  EXPECT_EQ(b->geometry(), QRect(0, 20, 200, 20));
}

TEST(Place, HiddenWidgetTakesItsMarginsAway) {
  Room room(200, 300);
  auto* a = new Block(&room.top, 50, 20);
  auto* b = new Block(&room.top, 50, 20);
  auto* c = new Block(&room.top, 50, 20);
  ui::place(a).stretch_x();
  ui::place(b).stretch_x().margin_y(30);
  ui::place(c).stretch_x();
  b->hide();
  room.settle();
  // If b were visible, c would start at 100: 20 for a, then 30, 20 and 30 for b and its margins.
  EXPECT_EQ(c->y(), 20);
}

TEST(Place, PlacingAgainMovesToTheEnd) {
  Room room(200, 300);
  auto* a = new Block(&room.top, 50, 20);
  auto* b = new Block(&room.top, 50, 20);
  ui::place(a).stretch_x();
  ui::place(b).stretch_x();
  // The second call replaces a's first place, so b moves up to 0 and a follows at 20 plus the
  // margin of 4.
  ui::place(a).stretch_x().below(4);
  room.settle();
  EXPECT_EQ(b->y(), 0);
  EXPECT_EQ(a->y(), 24);
}

#ifndef NDEBUG
TEST(PlaceDeathTest, ContainerNeverMixesStackedAndEdges) {
  // This style starts the test program afresh for the dying statement instead of only forking it,
  // which suits a process where Qt is already running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        QWidget top;
        ui::place(new QWidget(&top)).stretch_x();
        ui::place(new QWidget(&top)).left();
      },
      "not both");
}
#endif

}  // namespace
