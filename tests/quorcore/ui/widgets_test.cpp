/*
 * Checks the functions that build headings, labels, cards, entries, fields and buttons. Some tests
 * read fonts, texts and size hints from the widget itself; others render it and compare single
 * pixels with the theme's colours. Each test creates its widgets under a local top widget, which
 * owns them and destroys them when the test ends. Where focus, keys or clicks matter, QTest plays
 * the user, and the picture is taken while the state under test still holds.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "quorcore/ui/place.h"
#include "quorcore/ui/style.h"
#include "quorcore/ui/widgets.h"
#include "tests/quorcore/ui/render.h"

namespace ui = quorcore::ui;
namespace theme = quorcore::theme;
using ui::testing::render;

namespace {

QColor pixel(const QImage& image, int x, int y) {
  return QColor(image.pixel(x, y));
}

// Looks for an exact match, so pixels blended at the edges of letters do not count; at least one
// must have the full colour. Stops at the first hit.
bool has_colour(const QImage& image, const QColor& c) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (QColor(image.pixel(x, y)) == c) return true;
  return false;
}

TEST(Heading, TakesTheBackgroundOfItsParentAtCreation) {
  for (auto ground : {theme::CARD, theme::GROUND}) {
    SCOPED_TRACE(std::string(ground));
    QWidget top;
    ui::Frame* box = ui::frame(&top, ground);
    ui::place(box).fill_both().expand();
    ui::Label* h = ui::heading(box, "Results", 11);
    ui::place(h).stretch_x().margins(10, 10, 10, 10);
    top.resize(300, 100);
    const QImage image = render(h);
    // This spot near the top right corner lies away from the lettering, so it shows the heading's
    // background and not its ink.
    EXPECT_EQ(pixel(image, image.width() - 2, 1), ui::colour(ground));
    EXPECT_TRUE(h->font().bold());
    EXPECT_EQ(h->font().pointSize(), 11);
  }
}

TEST(Label, DefaultsToSecondaryInkAndBodyFont) {
  QWidget top;
  ui::Label* l = ui::label(&top, "<b>plain</b>");
  EXPECT_EQ(l->palette().color(QPalette::WindowText), ui::colour(theme::INK_2));
  EXPECT_EQ(l->font(), ui::font(theme::FONT));
  // Shown as written, never as markup.
  EXPECT_EQ(l->textFormat(), Qt::PlainText);
}

TEST(Label, WrappedAtPixelsBreaksLongWordsBetweenCharacters) {
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"words", "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda"},
      {"one long word", "v=spf1-include-a-very-long-mechanism-that-does-not-fit-at-all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget top;
    ui::Label* l = ui::label(&top, c.text);
    // Measured before the wrap is set, as the yardstick for the wrapped height: if one line is 15
    // pixels high, the wrapped hint must be at least 30.
    const int one_line = l->sizeHint().height();
    ui::wrap(l, 120);
    EXPECT_LE(l->sizeHint().width(), 120);
    EXPECT_GE(l->sizeHint().height(), 2 * one_line);
    // Given less room than that, it wraps at the room it has.
    EXPECT_GT(l->heightForWidth(60), l->heightForWidth(120));
  }
}

TEST(Label, UnwrappedTextDoesNotHoldItsContainerWide) {
  QWidget top;
  ui::Label* l = ui::label(&top, "a line far wider than any room it will get in a narrow window");
  // A layout does not squeeze a widget below its minimum, so with the text's width as minimum the
  // window could not get narrower than the line.
  EXPECT_EQ(l->minimumSizeHint().width(), 0);
}

TEST(Card, ChildrenDoNotSizeIt) {
  QWidget top;
  ui::Frame* c = ui::card(&top);
  ui::place(ui::label(c, "inside")).stretch_x().margins(20, 20, 20, 20);
  // The window is not shown yet, so the pending layout requests are delivered by hand. Only then
  // could the label inside have changed the card's size.
  QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  EXPECT_EQ(c->sizeHint(), QSize(0, 0));
  EXPECT_EQ(c->minimumSize(), QSize(0, 0));

  c->setFixedSize(60, 40);
  const QImage image = render(c);
  // At 60 by 40 the last pixel is (59, 39). Both corners have the line colour and (1, 1) already
  // has the card's, so the outline is one pixel wide.
  EXPECT_EQ(pixel(image, 0, 0), ui::colour(theme::LINE));
  EXPECT_EQ(pixel(image, 59, 39), ui::colour(theme::LINE));
  EXPECT_EQ(pixel(image, 1, 1), ui::colour(theme::CARD));
}

TEST(Entry, ShowMasksEveryCharacterWithItsFirstCharacter) {
  QWidget top;
  // Only the star of the two characters is used. The six letters set and the two typed show as
  // eight stars, while text() still returns what was entered.
  ui::Entry* e = ui::entry(&top, 32, "*#");
  e->setText("secret");
  QTest::keyClicks(e, "ab");
  EXPECT_EQ(e->text(), "secretab");
  EXPECT_EQ(e->displayText(), "********");
}

TEST(Entry, ShowOutsideTheBasicPlaneFallsBackToADot) {
  QWidget top;
  // These four bytes are one character that needs two UTF-16 units, while a mask character is a
  // single QChar. The entry shows U+25CF in its place, twice for the two letters.
  ui::Entry* e = ui::entry(&top, 32, "\xF0\x9F\x94\x92");  // U+1F512
  e->setText("pw");
  EXPECT_EQ(e->displayText(), QString(2, QChar(0x25CF)));
}

TEST(Entry, WidthCountsDigitZeros) {
  QWidget top;
  ui::Entry* narrow = ui::entry(&top, 10);
  ui::Entry* wide = ui::entry(&top, 34);
  const int zero = QFontMetrics(narrow->font()).horizontalAdvance(QLatin1Char('0'));
  // Taking the difference cancels whatever padding and frame both entries share: 34 - 10 leaves
  // exactly 24 zeros.
  EXPECT_EQ(wide->sizeHint().width() - narrow->sizeHint().width(), 24 * zero);
  EXPECT_EQ(wide->font(), ui::font(theme::MONO));
}

TEST(Entry, OutlineTakesTheFocusColourWhileFocused) {
  QWidget top;
  ui::Entry* e = ui::entry(&top, 20);
  ui::place(e).stretch_x().margins(5, 5, 5, 5);
  ui::Entry* other = ui::entry(&top, 20);
  ui::place(other).stretch_x();
  top.show();
  QApplication::setActiveWindow(&top);
  // A widget has focus only while its window is active, so the checks below would mean nothing
  // without this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&top));

  // Focus goes to the other entry first, so that the first picture surely shows this one without
  // it.
  other->setFocus();
  QImage image = render(e);
  EXPECT_EQ(pixel(image, 0, 0), ui::colour(theme::LINE));
  EXPECT_EQ(pixel(image, 2, 2), ui::colour(theme::CARD_2));

  e->setFocus();
  ASSERT_TRUE(e->hasFocus());
  image = render(e);
  EXPECT_EQ(pixel(image, 0, 0), e->palette().color(QPalette::Highlight));
}

TEST(Field, PlacesCaptionAndPaddedEntryAndMasksItsValue) {
  QWidget top;
  top.resize(400, 200);
  ui::Entry* e = ui::field(&top, "Password", "hunter2", 20, "\xE2\x80\xA2");
  top.show();
  QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  EXPECT_EQ(e->text(), "hunter2");
  // The last argument is the UTF-8 form of U+2022, and the seven characters of the value give
  // seven of them.
  EXPECT_EQ(e->displayText(), QString(7, QChar(0x2022)));
  EXPECT_EQ(e->textMargins(), QMargins(0, 4, 0, 4));
  EXPECT_EQ(e->width(), 400);  // stretched across

  auto labels = top.findChildren<ui::Label*>();
  // The label is indexed next, so the test must stop if none was found.
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels[0]->text(), "Password");
  EXPECT_EQ(labels[0]->y(), 8);
  // The caption starts 8 pixels down and the entry follows 2 pixels below it: with a caption 15
  // pixels high the entry sits at y = 25.
  EXPECT_EQ(e->y(), 8 + labels[0]->height() + 2);
  EXPECT_EQ(labels[0]->font(), ui::font(theme::FONT_SUB));
}

// ground and ink are the colours at rest; active is the background while the button is held down.
struct ButtonCase {
  const char* name;
  bool primary, danger;
  std::string_view ground, ink, active;
};

// Danger decides the background at rest and primary the one while pressed, so a button with both
// is DANGER at rest and CYAN when held.
const ButtonCase BUTTONS[] = {
    {"plain", false, false, theme::CARD, theme::INK, theme::LINE},
    {"primary", true, false, theme::BLUE, "#FFFFFF", theme::CYAN},
    {"danger", false, true, ui::DANGER, "#FFFFFF", theme::LINE},
    {"primary danger", true, true, ui::DANGER, "#FFFFFF", theme::CYAN},
};

TEST(Button, ColoursInEveryState) {
  for (const auto& c : BUTTONS) {
    SCOPED_TRACE(c.name);
    QWidget top;
    QPushButton* b = ui::button(&top, "Look up", {}, c.primary, c.danger);
    ui::place(b).left();
    top.resize(200, 60);

    // Rendering also shows the window, which is needed before the mouse press below.
    QImage image = render(b);
    EXPECT_EQ(pixel(image, 1, 1), ui::colour(c.ground));
    EXPECT_TRUE(has_colour(image, ui::colour(c.ink)));

    // Press and release are sent apart, so the picture in between catches the button held down.
    QTest::mousePress(b, Qt::LeftButton);
    image = render(b);
    EXPECT_EQ(pixel(image, 1, 1), ui::colour(c.active));
    // The text turns white while pressed for every kind, also for the plain button, whose ink at
    // rest is INK.
    EXPECT_TRUE(has_colour(image, QColor("#FFFFFF")));
    QTest::mouseRelease(b, Qt::LeftButton);

    b->setEnabled(false);
    image = render(b);
    // Disabling changes only the text: the background stays as at rest, INK_3 replaces the usual
    // ink and the pointing hand remains.
    EXPECT_EQ(pixel(image, 1, 1), ui::colour(c.ground));
    EXPECT_TRUE(has_colour(image, ui::colour(theme::INK_3)));
    EXPECT_FALSE(has_colour(image, ui::colour(c.ink)));
    EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);
  }
}

TEST(Button, HasTheBoldFontAndPadding) {
  QWidget top;
  QPushButton* b = ui::button(&top, "Look up", {});
  const QFontMetrics metrics(ui::font(theme::FONT_B));
  EXPECT_EQ(b->font(), ui::font(theme::FONT_B));
  // The 32 pixels are the padding of both sides together; a text 50 pixels wide asks for 82. The
  // text must be measured in the bold font, which the button uses.
  EXPECT_EQ(b->sizeHint().width(), metrics.horizontalAdvance("Look up") + 32);
}

TEST(Button, ClickRunsTheCommandUnlessDisabled) {
  QWidget top;
  int clicks = 0;
  QPushButton* b = ui::button(&top, "Go", [&] { ++clicks; });
  ui::place(b).left();
  top.show();
  QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  b->setEnabled(false);
  // A click on a disabled button must not reach the command, so the count stays at 1.
  QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
}

}  // namespace
