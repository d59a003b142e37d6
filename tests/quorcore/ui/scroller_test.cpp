/*
 * Checks the Scroller in windows that are really laid out and shown: row widths, scroll range,
 * clearing, wheel steps and colours. The fixture builds a fresh window and list for each test. A
 * test adds rows, calls settle() to run the layout, and only then reads geometry or moves the bar,
 * since sizes and ranges are not final before that. Wheel turns are sent straight to a chosen
 * widget.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "quorcore/ui/scroller.h"
#include "quorcore/ui/style.h"
#include "quorcore/ui/widgets.h"
#include "tests/quorcore/ui/render.h"

namespace ui = quorcore::ui;
namespace theme = quorcore::theme;

namespace {

// A window holding one Scroller that fills it, with rows of 50 pixels.
class Area : public ::testing::Test {
 protected:
  QWidget top;
  // Declared after top because it is built with top's address; members are constructed in order of
  // declaration and destroyed in reverse.
  ui::Scroller rows{&top};

  Area() {
    rows.pack(ui::Placement{}.fill_both().expand());
    top.resize(400, 300);
  }

  QWidget* add_row() {
    ui::Frame* row = ui::frame(rows.inner, theme::CARD);
    row->setMinimumHeight(50);
    ui::place(row).stretch_x();
    return row;
  }

  // The image is dropped; what counts is that rendering shows the window and works off pending
  // layout requests.
  void settle() { ui::testing::render(&top); }

  // Sends a wheel turn to `target` at its centre, as the platform would.
  static void turn(QWidget* target, int delta) {
    const QPointF local = QRectF(target->rect()).center();
    // Only the angle delta is filled in, the pixel delta stays empty. sendEvent delivers at once,
    // so the caller can read the bar right after.
    QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
  }
};

TEST_F(Area, RowsTakeTheVisibleWidthAsTheWindowResizes) {
  QWidget* row = add_row();
  for (int width : {400, 700, 300}) {
    SCOPED_TRACE(width);
    top.resize(width, 300);
    settle();
    EXPECT_EQ(row->width(), rows.canvas->viewport()->width());
    // The bar stands beside the view and does not cover it: the viewport gets the window's width
    // less the bar's.
    EXPECT_EQ(rows.canvas->viewport()->width(), width - rows.bar->width());
  }
}

TEST_F(Area, ScrollRegionFollowsTheRows) {
  for (int i = 0; i < 20; ++i) add_row();
  settle();
  const int visible = rows.canvas->viewport()->height();
  // Twenty rows of 50 pixels make 1000. Setting the outer bar to 200 must move the view's own bar
  // to 200 and the content up to y = -200.
  EXPECT_EQ(rows.window->height(), 1000);
  EXPECT_EQ(rows.bar->maximum(), 1000 - visible);
  rows.bar->setValue(200);
  EXPECT_EQ(rows.canvas->verticalScrollBar()->value(), 200);
  EXPECT_EQ(rows.window->y(), -200);
}

TEST_F(Area, BarKeepsTheViewsRangeAndPageAcrossResizes) {
  for (int i = 0; i < 20; ++i) add_row();
  // The rows stay 1000 pixels high, more than each of these heights, so the range and page change
  // with every resize but never become empty.
  for (int height : {300, 600, 200}) {
    SCOPED_TRACE(height);
    top.resize(400, height);
    settle();
    const QScrollBar* view = rows.canvas->verticalScrollBar();
    EXPECT_EQ(rows.bar->maximum(), view->maximum());
    EXPECT_EQ(rows.bar->pageStep(), view->pageStep());
  }
}

TEST_F(Area, EmptyListHasNothingToScroll) {
  settle();
  EXPECT_EQ(rows.bar->minimum(), 0);
  EXPECT_EQ(rows.bar->maximum(), 0);
}

TEST_F(Area, ClearDestroysEveryRowAndNewRowsStartAtTheTop) {
  QPointer<QWidget> first = add_row();
  add_row();
  auto* stray = new QObject(rows.inner);
  QPointer<QObject> stray_guard = stray;
  settle();
  // No events are processed between this call and the checks, so the rows and the plain QObject
  // must be gone when clear() returns; a QPointer turns null once its object is destroyed.
  rows.clear();
  EXPECT_TRUE(first.isNull());
  EXPECT_TRUE(stray_guard.isNull());
  EXPECT_TRUE(rows.inner->findChildren<QWidget*>().isEmpty());

  QWidget* again = add_row();
  settle();
  EXPECT_EQ(again->geometry().topLeft(), QPoint(0, 0));
  EXPECT_EQ(rows.window->height(), 50);
}

TEST_F(Area, WheelScrollsWholeUnitsOfATenthOfTheView) {
  struct Case {
    int delta;
    int units;
  };
  // A full notch is 120 and turning up is positive, so 240 gives -2 units. Half a notch gives none
  // in either direction. With a view 300 pixels high a unit is 30, and -360 moves the bar from 500
  // to 590.
  for (const Case c :
       {Case{240, -2}, Case{120, -1}, Case{60, 0}, Case{-60, 0}, Case{-120, 1}, Case{-360, 3}}) {
    SCOPED_TRACE(c.delta);
    // Each case starts from new rows and the same bar value, so no case builds on the scrolling of
    // the one before.
    rows.clear();
    std::vector<QWidget*> added;
    for (int i = 0; i < 40; ++i) added.push_back(add_row());
    settle();
    rows.bar->setValue(500);
    const int unit = rows.canvas->viewport()->height() / 10;
    turn(added[11], c.delta);  // over a row in view, rows 550 to 600

    EXPECT_EQ(rows.bar->value(), 500 + c.units * unit);
  }
}

TEST_F(Area, WheelOverTheBarOrOutsideTheCanvasDoesNotScroll) {
  for (int i = 0; i < 40; ++i) add_row();
  QWidget other;  // another window
  other.resize(100, 100);
  other.show();
  settle();
  rows.bar->setValue(500);
  turn(rows.bar, -120);
  EXPECT_EQ(rows.bar->value(), 500);
  turn(&other, -120);
  EXPECT_EQ(rows.bar->value(), 500);
}

TEST_F(Area, BarTakesCardOnGround) {
  for (int i = 0; i < 40; ++i) add_row();
  settle();
  // Forty rows are far taller than the view and the bar is still at 0, so the handle covers the
  // top of the bar and leaves the bottom free.
  const QImage bar = ui::testing::render(rows.bar);
  EXPECT_EQ(QColor(bar.pixel(bar.width() / 2, 2)),
            ui::colour(theme::CARD));  // the handle, at the top
  EXPECT_EQ(QColor(bar.pixel(bar.width() / 2, bar.height() - 3)),
            ui::colour(theme::GROUND));  // trough
}

}  // namespace
