/*
 * Builds whole application windows and checks what a user would see: title, margins, icon, status
 * line, badges and link. Widgets that the app does not expose as members are looked up by object
 * name through child. Tests that compare positions render the window first, because geometry is
 * only meaningful once the layouts have run. Qt's own messages are gathered in one shared list,
 * which is cleared before use.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>

#include "quorcore/ui/app.h"
#include "quorcore/ui/resource.h"
#include "quorcore/ui/style.h"
#include "tests/quorcore/ui/render.h"
#include "tests/quorcore/ui/url_catcher.h"

namespace ui = quorcore::ui;
namespace theme = quorcore::theme;

namespace {

// Collects whatever Qt would print while it is alive.
class Quiet {
 public:
  Quiet() { previous_ = qInstallMessageHandler(&Quiet::collect); }
  ~Quiet() { qInstallMessageHandler(previous_); }
  // Qt takes a plain function as its handler, with no room for an object, so the list is static.
  // It outlives each Quiet and keeps old entries until someone clears it.
  static inline QStringList messages;

 private:
  static void collect(QtMsgType, const QMessageLogContext&, const QString& text) {
    messages << text;
  }
  QtMessageHandler previous_;
};

// Gives null if no descendant has both this type and this name; callers use the result unchecked.
template <class W = QWidget>
W* child(const ui::App& app, const char* name) {
  return app.root->findChild<W*>(QString::fromLatin1(name));
}

TEST(App, TitleSizeAndGround) {
  ui::App app("DNS Propagation", "Eight public resolvers plus your own \xE2\x80\x94 side by side.");
  EXPECT_EQ(app.root->windowTitle(), "Quorvel DNS Propagation");
  EXPECT_EQ(child<ui::Label>(app, "title")->text(), "Quorvel DNS Propagation");
  EXPECT_EQ(app.root->size(), QSize(1040, 740));
  EXPECT_EQ(app.root->minimumSize(), QSize(880, 600));
  EXPECT_EQ(ui::ground_of(app.root), ui::colour(theme::GROUND));
  EXPECT_EQ(app.status->text(), "");
  EXPECT_EQ(app.status->palette().color(QPalette::WindowText), ui::colour(theme::INK_3));
  EXPECT_EQ(app.status->font(), ui::font(theme::MONO));
}

TEST(App, StripsSitWithTheirMargins) {
  ui::App app("DNS Propagation", "tagline", 1080, 760);
  ui::testing::render(app.root);
  const QRect strip = child(app, "title_strip")->geometry();
  const QRect tagline = child(app, "tagline")->geometry();
  const QRect footer = child(app, "footer")->geometry();
  EXPECT_EQ(strip.topLeft(), QPoint(22, 16));
  EXPECT_EQ(strip.width(), 1080 - 44);
  // QRect::bottom() is the last row inside, so + 1 gives the first free row and 6 is the gap.
  EXPECT_EQ(tagline.top(), strip.bottom() + 1 + 6);
  // With tagline.bottom() at 79 and footer.top() at 700, the body starts at row 90 and is 604
  // high. It ends at row 693, leaving six rows above the footer.
  EXPECT_EQ(app.body->geometry(),
            QRect(22, tagline.bottom() + 1 + 10, 1036, footer.top() - 6 - tagline.bottom() - 11));
  EXPECT_EQ(footer.bottom(), 760 - 1 - 12);
  EXPECT_EQ(child(app, "link")->geometry().right(), footer.width() - 1);
}

TEST(App, IconFromTheDataDirectoryOrSilentlyNone) {
  ASSERT_TRUE(std::filesystem::exists(ui::resource("icon.ico"))) << ui::resource("icon.ico");
  {
    ui::App with_icon("T", "t");
    EXPECT_FALSE(with_icon.root->windowIcon().isNull());
  }
  // Installed before the window is built, so that a complaint about the missing icon file is
  // caught.
  Quiet quiet;
  Quiet::messages.clear();
  ui::App without("T", "t", 1040, 740, "no-such-icon.ico");
  // An icon made from a file name can be non-null although the file is missing, so its sizes are
  // checked instead.
  EXPECT_TRUE(without.root->windowIcon().availableSizes().isEmpty());
  EXPECT_TRUE(Quiet::messages.isEmpty()) << Quiet::messages.join('\n').toStdString();
}

TEST(App, SayColoursAndFallsBackToFaintInk) {
  ui::App app("T", "t");
  app.root->show();
  app.say("Asking 8 resolvers for example.com A\xE2\x80\xA6", theme::CYAN);
  // The bytes E2 80 A6 passed in are UTF-8 for U+2026, so this also checks the decoding.
  EXPECT_EQ(app.status->text(), "Asking 8 resolvers for example.com A\u2026");
  EXPECT_EQ(app.status->palette().color(QPalette::WindowText), ui::colour(theme::CYAN));
  app.say("Done");
  EXPECT_EQ(app.status->text(), "Done");
  EXPECT_EQ(app.status->palette().color(QPalette::WindowText), ui::colour(theme::INK_3));
  // Laid out at once: the label already has the width its new text needs.
  EXPECT_GE(app.status->width(), app.status->sizeHint().width());
}

TEST(App, BadgesStandLeftToRightFourteenPixelsApart) {
  ui::App app("T", "t");
  app.badge("Free", theme::GOOD);
  app.badge("v1.0.0", theme::INK_3);
  ui::testing::render(app.root);
  const auto badges = app.head_right->findChildren<ui::Label*>();
  ASSERT_EQ(badges.size(), 2);
  EXPECT_EQ(badges[0]->text(), "Free");
  EXPECT_EQ(badges[0]->x(), 14);
  // The gap belongs to the left of each badge, which is why the first one starts at 14 and not at
  // 0.
  EXPECT_EQ(badges[1]->x(), badges[0]->geometry().right() + 1 + 14);
  EXPECT_EQ(badges[0]->palette().color(QPalette::WindowText), ui::colour(theme::GOOD));
  EXPECT_EQ(badges[0]->font(), ui::font(theme::MONO));
  // head_right sits at the right end of the title strip.
  EXPECT_EQ(app.head_right->geometry().right(), app.head_right->parentWidget()->width() - 1);
}

TEST(App, LinkOpensTheSiteOnTheLeftPress) {
  UrlCatcher catcher;
  ui::App app("T", "t");
  auto* link = child<ui::Label>(app, "link");
  EXPECT_EQ(link->text(), ui::qstr(theme::SITE_DOMAIN));
  EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
  ui::testing::render(app.root);

  // Without a position the press lands in the widget's centre, hence the layout beforehand.
  QTest::mousePress(link, Qt::RightButton);
  EXPECT_TRUE(catcher.opened.empty());
  QTest::mousePress(link, Qt::LeftButton);
  ASSERT_EQ(catcher.opened.size(), 1u);
  EXPECT_EQ(catcher.opened[0], QUrl(ui::qstr(theme::SITE)));
}

}  // namespace
