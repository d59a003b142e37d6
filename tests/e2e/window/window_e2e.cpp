// The real window against the test world (run by run_in_world.sh inside its
// network namespace): the DNS client, the namespace's resolv.conf and the
// knotd servers all take part, on Qt's offscreen platform, driven with QTest
// as a user would drive it. Screenshots go to the directory given with
// --shots (the build tree).
//
// Run as `window_e2e --close-during-lookup`, the program is instead the
// child of the closing test: a window closed while its lookup is out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>

#include "quorcore/theme.h"
#include "quorcore/ui.h"
#include "tools/dns_propagation/window/window.h"

inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace {

namespace theme = quorcore::theme;
namespace ui = quorcore::ui;
using dns_propagation::Propagation;

QString shots_dir = QDir::currentPath();

// The window's widgets are found by the objectName that says what each is
// for, never through Propagation's own fields.
QWidget* root() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("root")) return w;
  return nullptr;
}

template <class W = QWidget>
W* the(const char* name) {
  QWidget* top = root();
  return top ? top->findChild<W*>(QString::fromLatin1(name)) : nullptr;
}

QWidget* verdict() {
  return the("verdict");
}
QWidget* rows() {
  return the("scroller_inner");
}
ui::Entry* domain() {
  return the<ui::Entry>("domain");
}
QPushButton* go() {
  return the<QPushButton>("go");
}
dns_propagation::TypePicker* rtype() {
  return the<dns_propagation::TypePicker>("rtype");
}
ui::Label* status() {
  return the<ui::Label>("status");
}

QStringList texts(const QWidget* parent, const char* name) {
  QStringList out;
  for (const auto* l : parent->findChildren<ui::Label*>(QString::fromLatin1(name)))
    out << l->text();
  return out;
}

// The lines of the text blocks named `name`, in order: every `step`th from
// `first`.
QStringList lines(const QWidget* parent, const char* name, int step = 1, int first = 0) {
  QStringList all;
  for (const auto* b : parent->findChildren<ui::TextBlock*>(QString::fromLatin1(name)))
    all << b->texts();
  QStringList out;
  for (qsizetype i = first; i < all.size(); i += step) out << all[i];
  return out;
}
QStringList answers() {
  return lines(rows(), "rowAnswers");
}
QStringList counts() {
  return lines(verdict(), "verdictGroups", 2, 0);
}
QStringList members() {
  return lines(verdict(), "verdictGroups", 2, 1);
}

QString ink(const QWidget* w) {
  return w->palette().color(QPalette::WindowText).name();
}
QString hex(std::string_view colour) {
  return ui::colour(colour).name();
}

// Types the domain into the field as a user does, presses Enter, and waits
// for the button to read "Look up" again.
bool look_up(const QString& name) {
  QTest::mouseClick(domain(), Qt::LeftButton);
  domain()->selectAll();
  QTest::keyClicks(domain(), name);
  QTest::keyClick(domain(), Qt::Key_Return);
  if (go()->isEnabled()) return false;  // nothing started
  return QTest::qWaitFor([] { return go()->isEnabled() && go()->text() == "Look up"; }, 60000);
}

// Saved under a name of this process's own, then renamed over the shot, so
// two runs at once over one build tree never write into the same file.
void save_picture(const QPixmap& picture, const char* name) {
  const QString path = QDir(shots_dir).filePath(QString::fromLatin1(name));
  const QString own = path + QStringLiteral(".%1.png").arg(QCoreApplication::applicationPid());
  ASSERT_TRUE(picture.save(own, "PNG")) << own.toStdString();
  std::error_code error;
  std::filesystem::rename(own.toStdString(), path.toStdString(), error);
  EXPECT_FALSE(error) << path.toStdString() << ": " << error.message();
}

void save_shot(QWidget* root, const char* name) {
  save_picture(root->grab(), name);
}

class WindowE2e : public testing::Test {
 protected:
  void SetUp() override {
    p_ = std::make_unique<Propagation>();
    ASSERT_NE(root(), nullptr);
    root()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root()));
  }
  std::unique_ptr<Propagation> p_;
};

TEST_F(WindowE2e, LookupShowsTheSplitBetweenOldAndNewServers) {
  ASSERT_TRUE(look_up("propagation.test"));

  EXPECT_EQ(texts(verdict(), "verdictHeadline"),
            QStringList{"Disagreement \u2014 2 different answers"});
  EXPECT_EQ(counts(), (QStringList{"6\u00d7  192.0.2.10 | 192.0.2.9", "5\u00d7  192.0.2.1"}));
  EXPECT_EQ(
      texts(rows(), "rowName"),
      (QStringList{"Cloudflare", "Google", "Quad9", "OpenDNS", "AdGuard", "Level3", "DNS.WATCH",
                   "Comodo", "Your resolver", "Your resolver 2", "Your resolver 3"}));
  EXPECT_EQ(texts(rows(), "rowAddress").mid(8),
            (QStringList{"10.53.0.1", "10.53.0.2", "10.53.0.3"}));
  EXPECT_EQ(answers().count("192.0.2.1"), 5);
  EXPECT_EQ(answers().count("192.0.2.9"), 6);
  EXPECT_EQ(status()->text(), "11 of 11 resolvers answered.");
  EXPECT_EQ(ink(status()), hex(theme::WARN));
  save_shot(root(), "window-split.png");
}

TEST_F(WindowE2e, SecondLookupShowsOnlyItsOwnResults) {
  ASSERT_TRUE(look_up("propagation.test"));
  rtype()->setCurrentIndex(rtype()->findText("TXT"));
  ASSERT_TRUE(look_up("propagation.test"));

  EXPECT_EQ(verdict()->findChildren<QWidget*>("verdictBox").size(), 1);
  EXPECT_EQ(texts(verdict(), "verdictHeadline"), QStringList{"Agreed \u2014 11 of 11 resolvers"});
  EXPECT_TRUE(counts().isEmpty());
  EXPECT_EQ(rows()->findChildren<QWidget*>("resolverRow").size(), 11);
  const QStringList shown = answers();
  EXPECT_EQ(shown.size(), 22);  // two TXT records at each resolver
  EXPECT_EQ(shown.count("v=spf1 ip4:192.0.2.0/24 mx -all"), 11) << shown.join('\n').toStdString();
  EXPECT_FALSE(shown.contains("192.0.2.1"));
  EXPECT_EQ(status()->text(), "11 of 11 resolvers answered.");
  EXPECT_EQ(ink(status()), hex(theme::GOOD));
  save_shot(root(), "window-txt.png");
}

TEST_F(WindowE2e, NameOutsideTheWorldsZoneIsAnsweredByNoOne) {
  ASSERT_TRUE(look_up("example.com"));
  EXPECT_EQ(texts(verdict(), "verdictHeadline"), QStringList{"No resolver answered"});
  EXPECT_EQ(rows()->findChildren<QWidget*>("resolverRow").size(), 11);
  EXPECT_EQ(texts(rows(), "rowMessage").size(), 11);
  EXPECT_EQ(status()->text(), "0 of 11 resolvers answered.");
  save_shot(root(), "window-refused.png");
}

// A name added with the change: the old side says it does not exist, and
// that is a disagreement, not an agreement of the new side alone.
TEST_F(WindowE2e, NameOnlyInTheNewZoneIsADisagreementNamingTheOldSide) {
  ASSERT_TRUE(look_up("fresh.propagation.test"));

  EXPECT_EQ(texts(verdict(), "verdictHeadline"),
            QStringList{"Disagreement \u2014 2 different answers"});
  EXPECT_EQ(counts(), (QStringList{"6\u00d7  198.51.100.25", "5\u00d7  (no such domain)"}));
  EXPECT_EQ(members().back(), "        Cloudflare, Google, Quad9, OpenDNS, AdGuard");
  // The rows still say what each resolver said.
  EXPECT_EQ(texts(rows(), "rowMessage"), QStringList(5, "no such domain"));
  EXPECT_EQ(answers(), QStringList(6, "198.51.100.25"));
  EXPECT_EQ(status()->text(), "11 of 11 resolvers answered.");
  EXPECT_EQ(ink(status()), hex(theme::WARN));
  save_shot(root(), "window-new-name.png");
}

// TXT records holding a bidi override, a line break and a terminal escape
// come out of the real servers and the real client as escapes on screen.
TEST_F(WindowE2e, HostileTxtRecordsShowAsEscapes) {
  rtype()->setCurrentIndex(rtype()->findText("TXT"));
  ASSERT_TRUE(look_up("hostile.propagation.test"));

  EXPECT_EQ(texts(verdict(), "verdictHeadline"), QStringList{"Agreed \u2014 11 of 11 resolvers"});
  const QStringList shown = answers();
  EXPECT_EQ(shown.size(), 33) << shown.join('\n').toStdString();
  EXPECT_EQ(shown.mid(0, 3),
            (QStringList{"\\x1B[31mred", "line one\\x0Aline two", "user\\u202Egnp.exe"}));
  EXPECT_EQ(shown.count("user\\u202Egnp.exe"), 11);
  EXPECT_EQ(shown.count("line one\\x0Aline two"), 11);
  EXPECT_EQ(shown.count("\\x1B[31mred"), 11);
  save_shot(root(), "window-hostile.png");
}

// The type picker showing each type in turn, side by side in one picture,
// for a person to look at: every type whole, the arrow beside it.
TEST_F(WindowE2e, PickerShowsEveryType) {
  dns_propagation::TypePicker* picker = rtype();
  QList<QPixmap> shots;
  for (int i = 0; i < picker->count(); ++i) {
    picker->setCurrentIndex(i);
    shots << picker->grab();
  }
  const int gap = 8;
  const int n = static_cast<int>(shots.size());
  const QSize one = shots.front().deviceIndependentSize().toSize();
  QPixmap strip(n * (one.width() + gap) + gap, one.height() + 2 * gap);
  strip.fill(ui::colour(theme::GROUND));
  {
    QPainter painter(&strip);
    for (int i = 0; i < n; ++i) painter.drawPixmap(gap + i * (one.width() + gap), gap, shots[i]);
  }
  save_picture(strip, "picker-types.png");
}

// The world holds the first resolver's port, so the lookup stays out for
// that resolver's whole time limit; the program must not wait for it.
TEST(Closing, DuringALookupEndsTheProgramAtOnceWithCodeZero) {
  if (qEnvironmentVariable("E2E_HELD").isEmpty()) GTEST_SKIP() << "needs a world with a held port";
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", runtime.path());
  QProcess child;
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), {"--close-during-lookup"});
  ASSERT_TRUE(child.waitForStarted());
  // Bounded below the held resolver's time limit (ASK_TIMEOUT).
  ASSERT_TRUE(child.waitForFinished(static_cast<int>(dns_propagation::ASK_TIMEOUT * 1000) - 500));
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0);
  EXPECT_EQ(child.readAllStandardOutput().toStdString(), "");
  EXPECT_EQ(child.readAllStandardError().toStdString(), "");
}

int close_during_lookup() {
  auto p = std::make_unique<Propagation>();
  Propagation* window = p.get();
  QWidget* top = root();
  QTimer::singleShot(0, top, [window, top] {
    domain()->setText("propagation.test");
    window->lookup();
    QTimer::singleShot(300, top, [top] { top->close(); });
  });
  return dns_propagation::run_until_closed(std::move(p));
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QLocale::setDefault(QLocale::c());
  const bool child = argc == 2 && std::strcmp(argv[1], "--close-during-lookup") == 0;
  QApplication app(argc, argv);
  ui::init();
  if (child) return close_during_lookup();
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--shots") == 0) shots_dir = QString::fromLocal8Bit(argv[i + 1]);
  return RUN_ALL_TESTS();
}
