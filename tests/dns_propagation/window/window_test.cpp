// The window as it opens, and starting lookups: what changes, what does not,
// and how many jobs run.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "quorcore/theme.h"
#include "tests/dns_propagation/window/fixtures.h"

namespace window_test {
namespace {

namespace theme = quorcore::theme;
namespace ui = quorcore::ui;

QString status_text() {
  return status()->text();
}

TEST(WindowStart, ShowsItsFieldsAndGivesNoWidgetTheFocus) {
  auto script = std::make_shared<Script>();
  auto p = window_for(script);
  QWidget* top = root();

  EXPECT_EQ(top->windowTitle(), "Quorvel DNS Propagation");
  EXPECT_EQ(top->size(), QSize(1080, 760));
  EXPECT_EQ(texts(named(top, "tagline")),
            QStringList{"Eight public resolvers plus your own \u2014 side by side."});
  const auto badges = named(top, "badge");
  ASSERT_EQ(badges.size(), 1);
  EXPECT_EQ(badges[0]->text(), "Free");
  EXPECT_EQ(ink(badges[0]), hex(theme::GOOD));

  EXPECT_EQ(domain()->text(), "quorvel.com");
  EXPECT_EQ(rtype()->current(), "A");
  QStringList offered;
  for (int i = 0; i < rtype()->count(); ++i) offered << rtype()->itemText(i);
  EXPECT_EQ(offered, (QStringList{"A", "AAAA", "MX", "TXT", "NS", "CNAME", "SOA", "CAA"}));
  EXPECT_EQ(go()->text(), "Look up");
  EXPECT_TRUE(go()->isEnabled());
  EXPECT_EQ(status_text(), "Enter a domain and a record type.");
  EXPECT_EQ(ink(status()), hex(theme::INK_3));
  // A direct child of any kind counts here, so a leftover widget under any name would show.
  EXPECT_TRUE(verdict()->children().size() <= 1);  // at most its layout
  EXPECT_TRUE(named<QWidget>(rows(), "resolverRow").isEmpty());

  top->show();
  top->activateWindow();
  // Focus is settled only in an active window; before that the checks below would pass without
  // proving anything.
  ASSERT_TRUE(QTest::qWaitForWindowActive(top));
  QWidget* focused = QApplication::focusWidget();
  // The message is built only on failure, and then focused cannot be null. The top window itself
  // may hold the focus, but no field in it.
  EXPECT_TRUE(focused == nullptr || focused == top) << focused->objectName().toStdString();
  EXPECT_FALSE(domain()->hasFocus());
  EXPECT_FALSE(go()->hasFocus());
  EXPECT_FALSE(rtype()->hasFocus());
  // Opening the window asks nothing: the machine's own resolvers are looked for only by a lookup.
  EXPECT_EQ(script->discoveries, 0);
}

TEST(WindowStart, InputBarStandsLeftToRightAboveTheVerdictAndTheList) {
  auto p = window_for(std::make_shared<Script>());
  // The layout gives the widgets their final places when the window is shown, so the geometry is
  // read only after that.
  root()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(root()));
  const QRect entry = domain()->geometry(), picker = rtype()->geometry(), button = go()->geometry();
  EXPECT_EQ(entry.left(), 0);
  // QRect::right() is the last column inside, so + 1 is the first one past it and 8 is the gap. An
  // entry 300 wide at 0 has right() 299, which puts the picker at 308.
  EXPECT_EQ(picker.left(), entry.right() + 1 + 8);
  EXPECT_EQ(button.left(), picker.right() + 1 + 8);
  // 34 digits of the entry's font, and 6 of the picker's, fit their fields.
  EXPECT_GE(entry.width(), 34 * QFontMetrics(domain()->font()).horizontalAdvance('0'));
  EXPECT_GE(picker.width(), 6 * QFontMetrics(rtype()->font()).horizontalAdvance('0'));
  // The upper bound catches a picker that stretches and takes the width meant for the entry.
  EXPECT_LT(picker.width(), 12 * QFontMetrics(rtype()->font()).horizontalAdvance('0'));

  const QWidget* bar = the("inputBar");
  const QWidget* body = the("body");
  const QRect list = the("scroller")->geometry();
  EXPECT_EQ(domain()->parentWidget(), bar);
  EXPECT_EQ(bar->width(), body->width());
  EXPECT_EQ(verdict()->geometry().top(), bar->geometry().bottom() + 1 + 12);
  EXPECT_EQ(list.top(), verdict()->geometry().bottom() + 1 + 12);
  // Counted from 0, the last line of the body is its height less 1, so the list reaches the bottom
  // with no margin.
  EXPECT_EQ(list.bottom(), body->height() - 1);  // takes the rest
}

TEST(WindowStart, TypePickerIsCardAndLineWhileActive) {
  auto p = window_for(std::make_shared<Script>());
  dns_propagation::TypePicker* picker = rtype();
  // Paints the picker afresh at every call, so each check sees its present state. The pixel at (1,
  // 1) lies in the corner, away from the text and the arrow.
  const auto ground = [&] { return picker->grab().toImage().pixelColor(1, 1).name(); };
  EXPECT_EQ(ground(), hex(theme::CARD));
  EXPECT_EQ(picker->focusPolicy(), Qt::NoFocus);
  EXPECT_TRUE(picker->font().bold());
  EXPECT_FALSE(picker->view()->font().bold());
  EXPECT_FALSE(picker->itemData(1, Qt::FontRole).value<QFont>().bold());  // the list is in FONT

  // The enter and leave events are sent by hand and handled before sendEvent returns, so neither a
  // real pointer nor a wait is needed.
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QApplication::sendEvent(picker, &enter);
  EXPECT_EQ(ground(), hex(theme::LINE));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(picker, &leave);
  EXPECT_EQ(ground(), hex(theme::CARD));

  picker->setCurrentIndex(picker->findText("CNAME"));
  EXPECT_EQ(picker->current(), "CNAME");
  EXPECT_FALSE(p->busy());  // choosing a type starts nothing
}

// The ink of one picture: every pixel that is not the ground.
int ink_pixels(const QImage& image, const QColor& ground) {
  // The comparison binds tighter than +=, so each pixel adds 0 or 1. Blended edge pixels count as
  // ink too.
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y) != ground;
  return n;
}

// Every type shows whole: the picker showing it holds the ink of its arrow
// plus all the ink of the type drawn on its own, with nothing cut off and
// nothing drawn over.
TEST(WindowStart, EveryTypeShowsWholeInThePicker) {
  auto p = window_for(std::make_shared<Script>());
  dns_propagation::TypePicker* picker = rtype();
  // The window is never shown here, so the picker is given the size it asks for itself.
  picker->resize(picker->sizeHint());
  const QColor ground = ui::colour(theme::CARD);
  // With no current item the picker shows no text, which leaves the arrow as its only ink.
  picker->setCurrentIndex(-1);
  const int arrow = ink_pixels(picker->grab().toImage(), ground);
  // Without an arrow to count, the sum below could hold while the arrow was missing.
  ASSERT_GT(arrow, 0);
  for (int i = 0; i < picker->count(); ++i) {
    const QString type = picker->itemText(i);
    SCOPED_TRACE(type.toStdString());
    picker->setCurrentIndex(i);
    const QPixmap shown = picker->grab();
    // Three times as wide, so that the type cannot be cut off here, and equally high, so that it
    // is centred on the same line as in the picker.
    QPixmap alone(shown.width() * 3, shown.height());
    // The same pixel ratio draws the letters at the same scale; otherwise the two counts could not
    // be compared.
    alone.setDevicePixelRatio(shown.devicePixelRatio());
    alone.fill(ground);
    {
      // The inner block ends the painter before the pixmap is read.
      QPainter painter(&alone);
      painter.setPen(ui::colour(theme::INK));
      painter.setFont(picker->font());
      painter.drawText(QRect(QPoint(0, 0), alone.deviceIndependentSize().toSize()),
                       Qt::AlignLeft | Qt::AlignVCenter, type);
    }
    // With 20 pixels of arrow and 90 of text the picker must show 110. Cut-off letters lower the
    // count, and so does text running into the arrow, as shared pixels count once.
    EXPECT_EQ(ink_pixels(shown.toImage(), ground), arrow + ink_pixels(alone.toImage(), ground));
  }
  EXPECT_GE(picker->width(), 6 * QFontMetrics(picker->font()).horizontalAdvance('0'));
}

// Whatever is typed, when nothing is left after normalising, lookup leaves
// the whole window as it was: no job, same status, same verdict and rows.
TEST(LookupStart, NothingToLookUpChangesNothing) {
  // The last two entries hold Unicode spaces, which have to go as the ASCII ones do.
  for (const char* typed : {"", "    ", "....", " \t ..... \u2003", "\u3000\u00a0"}) {
    SCOPED_TRACE(typed);
    auto script = std::make_shared<Script>();
    // Made anew for each entry and destroyed at the end of the round, since root() reports a
    // failure when two windows are open.
    auto p = window_for(script);
    p->paint_result(std::vector<ResolverResult>{ok("Cloudflare", {"192.0.2.1"})}, std::nullopt);
    // Set after paint_result, which writes a status of its own. Words and a colour that no lookup
    // produces make any later change visible.
    status()->setText("earlier words");
    ui::set_ink(status(), theme::GOOD);
    domain()->setText(QString::fromUtf8(typed));

    // The three ways to start a lookup: the call itself, Enter in the field and the button.
    p->lookup();
    QTest::keyClick(domain(), Qt::Key_Return);
    QTest::mouseClick(go(), Qt::LeftButton);

    EXPECT_FALSE(p->busy());
    EXPECT_EQ(script->discoveries, 0);
    EXPECT_EQ(status_text(), "earlier words");
    EXPECT_EQ(ink(status()), hex(theme::GOOD));
    EXPECT_EQ(go()->text(), "Look up");
    EXPECT_TRUE(go()->isEnabled());
    EXPECT_EQ(named<QWidget>(verdict(), "verdictBox").size(), 1);
    EXPECT_EQ(named<QWidget>(rows(), "resolverRow").size(), 1);
  }
}

TEST(LookupJob, ButtonIsBusyWhileTheJobRunsAndEnterStartsNothing) {
  auto script = std::make_shared<Script>();
  // Holds every query, so the job is certain to be still running during the checks up to open().
  script->gate = std::make_shared<Gate>();
  auto p = window_for(script);
  domain()->setText("  Example.ORG.. ");
  // Index 2 is MX in the list of types, and 3 below is TXT; the status must go on saying MX.
  rtype()->setCurrentIndex(2);

  QTest::mouseClick(go(), Qt::LeftButton);
  ASSERT_TRUE(p->busy());
  rtype()->setCurrentIndex(3);  // read at the start; changing it now asks nothing new
  for (int i = 0; i < 50; ++i) QTest::keyClick(domain(), Qt::Key_Return);
  p->lookup();
  QTest::mouseClick(go(), Qt::LeftButton);

  EXPECT_FALSE(go()->isEnabled());
  EXPECT_EQ(go()->text(), "Asking\u2026");
  // The typed name arrives without its outer spaces and final dots, and in lower case.
  EXPECT_EQ(status_text(), "Asking 8 resolvers for example.org MX\u2026");
  EXPECT_EQ(ink(status()), hex(theme::CYAN));

  script->gate->open();
  ASSERT_TRUE(finishes(*p));
  EXPECT_TRUE(go()->isEnabled());
  EXPECT_EQ(go()->text(), "Look up");
  // 53 starts were tried: two clicks, 50 presses of Enter and one direct call. Only the first
  // found the window idle, so there is one discovery, and one ask for each of the 8 resolvers.
  EXPECT_EQ(script->discoveries, 1);
  EXPECT_EQ(script->asks, 8);
  EXPECT_EQ(status_text(), "8 of 8 resolvers answered.");

  // Idle again, Enter starts the next lookup.
  QTest::keyClick(domain(), Qt::Key_Return);
  EXPECT_TRUE(p->busy());
  ASSERT_TRUE(finishes(*p));
  // The gate stays open once opened, so this second job runs through without another open().
  EXPECT_EQ(script->discoveries, 2);
}

TEST(LookupJob, AskingCountsThePublicResolversAndTheSummaryCountsAll) {
  auto script = std::make_shared<Script>();
  script->gate = std::make_shared<Gate>();
  script->local = {"10.53.0.1", "10.53.0.2", "10.53.0.3"};
  // Only the second local resolver differs; the other ten give the script's default, 192.0.2.1.
  script->answers = {{"10.53.0.2", {"192.0.2.99"}}};
  auto p = window_for(script);

  p->lookup();
  // The count is shown before the local resolvers are added, so it says 8 although 11 will answer.
  EXPECT_EQ(status_text(), "Asking 8 resolvers for quorvel.com A\u2026");
  script->gate->open();
  ASSERT_TRUE(finishes(*p));

  EXPECT_EQ(status_text(), "11 of 11 resolvers answered.");
  // All 11 answered, yet the one differing answer is enough for the warning colour.
  EXPECT_EQ(ink(status()), hex(theme::WARN));
  const QStringList names = texts(named(rows(), "rowName"));
  ASSERT_EQ(names.size(), 11);
  EXPECT_EQ(names.front(), "Cloudflare");
  // The local ones follow the 8 public ones, and numbering starts with the second.
  EXPECT_EQ(names.mid(8), (QStringList{"Your resolver", "Your resolver 2", "Your resolver 3"}));
  EXPECT_EQ(texts(named(rows(), "rowAddress")).back(), "10.53.0.3");
}

TEST(LookupJob, SecondLookupShowsOnlyTheNewResults) {
  auto script = std::make_shared<Script>();
  // An empty list is an answer without records, not a failure, so it forms a group of its own.
  script->answers = {{"1.1.1.1", {"192.0.2.7"}}, {"8.8.8.8", {}}};
  script->local = {"10.53.0.1"};
  auto p = window_for(script);
  p->lookup();
  ASSERT_TRUE(finishes(*p));
  ASSERT_EQ(counts_in(verdict()).size(), 3);
  ASSERT_EQ(named<QWidget>(rows(), "resolverRow").size(), 9);

  // The fake ask reads these fields on the job's threads without a lock, so they may change only
  // while no job runs.
  script->answers.clear();
  script->local.clear();
  domain()->setText("second.example");
  p->lookup();
  // Emptied as soon as the lookup starts, before any answer is in.
  EXPECT_TRUE(named<QWidget>(verdict(), "verdictBox").isEmpty());
  EXPECT_TRUE(named<QWidget>(rows(), "resolverRow").isEmpty());
  ASSERT_TRUE(finishes(*p));

  EXPECT_EQ(named<QWidget>(verdict(), "verdictBox").size(), 1);
  EXPECT_EQ(texts(named(verdict(), "verdictHeadline")),
            QStringList{"Agreed \u2014 8 of 8 resolvers"});
  // Count lines belong to a disagreement; here they would be left over from the first lookup.
  EXPECT_TRUE(counts_in(verdict()).isEmpty());
  EXPECT_EQ(named<QWidget>(rows(), "resolverRow").size(), 8);
  EXPECT_EQ(answers_in(rows()), QStringList(8, "192.0.2.1"));
  EXPECT_TRUE(named(rows(), "rowMessage").isEmpty());
}

TEST(LookupJob, FailureOfTheWholeJobShowsItsTextAndDrawsNothing) {
  auto script = std::make_shared<Script>();
  auto p = window_for(script);
  p->lookup();
  ASSERT_TRUE(finishes(*p));
  // There must be rows to remove, or the empty lists checked at the end would prove nothing.
  ASSERT_FALSE(named<QWidget>(rows(), "resolverRow").isEmpty());

  // Makes ask throw std::runtime_error, which ends the whole job, where a DnsError stands for one
  // resolver's failure.
  script->whole_job_failure = "the resolver table is broken";
  p->lookup();
  ASSERT_TRUE(finishes(*p));
  EXPECT_EQ(status_text(), "the resolver table is broken");
  EXPECT_EQ(ink(status()), hex(theme::BAD));
  EXPECT_TRUE(named<QWidget>(verdict(), "verdictBox").isEmpty());
  EXPECT_TRUE(named<QWidget>(rows(), "resolverRow").isEmpty());
  EXPECT_TRUE(go()->isEnabled());
  EXPECT_EQ(go()->text(), "Look up");
}

// The domain as typed, in the asking message and in a failure that quotes it.
TEST(LookupJob, TheStatusLineShowsTheTypedDomainsHiddenCharacters) {
  auto script = std::make_shared<Script>();
  // Keeps the asking message on screen until it has been read; the failure text then replaces it.
  script->gate = std::make_shared<Gate>();
  script->whole_job_failure = "cannot encode \u202Eelpmaxe.test";
  auto p = window_for(script);
  domain()->setText(QString::fromUtf8("\u202Eelpmaxe.test"));
  p->lookup();
  EXPECT_EQ(status()->text(), "Asking 8 resolvers for \\u202Eelpmaxe.test A\u2026");
  script->gate->open();
  ASSERT_TRUE(finishes(*p));
  EXPECT_EQ(status()->text(), "cannot encode \\u202Eelpmaxe.test");
}

// Hostile text in the field either starts a lookup or is abandoned, and
// never crashes or blows the window up to the width of the text.
TEST(LookupJob, HostileDomainsNeverCrashOrWidenTheWindow) {
  // The NUL case gives its length, 11, because the conversion would otherwise stop at the NUL and
  // leave just "a".
  const struct {
    const char* name;
    QString text;
  } cases[] = {
      {"100000 characters", QString(100000, QLatin1Char('a'))},
      {"100000 characters with dots",
       QString(50000, QLatin1Char('a')).replace(QLatin1Char('a'), "a.")},
      {"right to left",
       QString::fromUtf8("\u202E\u0645\u062B\u0627\u0644.\u0627\u062E\u062A\u0628\u0627\u0631")},
      {"emoji", QString::fromUtf8("\U0001F642\U0001F468\u200D\U0001F469\u200D\U0001F467.example")},
      {"control characters", QString::fromUtf8("exa\x01mple\x07.com\x1b[2J\r\n\t")},
      {"lone surrogate", QString(QChar(0xD800)) + "x.example"},
      {"embedded NUL", QString::fromUtf8("a\0b.example", 11)},
  };
  auto script = std::make_shared<Script>();
  auto p = window_for(script);
  // Above the longest text, 100000 characters, so that the field does not shorten it.
  domain()->setMaxLength(200000);
  root()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(root()));
  const QSize size = root()->size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    domain()->setText(c.text);
    p->lookup();
    // Also true at once when no job was started, so an abandoned text passes as well. For names
    // over 253 characters the fake ask throws DnsError, and the job must still end.
    ASSERT_TRUE(finishes(*p));
    // Lets the layout take in the new texts before the window is measured.
    QApplication::processEvents();
    EXPECT_TRUE(go()->isEnabled());
    EXPECT_EQ(root()->size(), size);
    // The size alone could stay put while the contents already demand more room, so the smallest
    // width the layout accepts is checked too.
    EXPECT_LE(root()->minimumSizeHint().width(), size.width());
  }
}

}  // namespace
}  // namespace window_test
