// The window in the delegation world, reading its own picture back: real
// caches still holding prop.test's old version, the zone's servers serving
// the new one, and the window's view walking down from the world's root.
// What the window draws is read with OCR (tesseract), as a user reads it.
// Pictures go to the directory given with --shots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLocale>
#include <QProcess>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorcore/ui/style.h"
#include "tools/dns_propagation/window/window.h"

namespace {

QString shots_dir = QDir::currentPath();

const std::vector<std::string> CACHES = {
    "1.1.1.1",      "8.8.8.8",    "9.9.9.9",   "208.67.222.222", "94.140.14.14", "4.2.2.2",
    "84.200.69.80", "8.26.56.26", "10.53.0.1", "10.53.0.2",      "10.53.0.3"};
const std::vector<std::string> SIX(CACHES.begin(), CACHES.begin() + 6);

std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

// Runs a verb of delegation_world.sh on this test's world.
bool world(const std::string& verb, const std::vector<std::string>& args) {
  const char* script = std::getenv("E2E_WORLD_SCRIPT");
  if (script == nullptr) return false;
  std::string command = quoted(script) + " " + verb + " " + quoted(std::getenv("E2E_WORLD")) + " " +
                        quoted(std::getenv("E2E_WORLD_DIR"));
  for (const std::string& a : args) command += " " + quoted(a);
  command += " >/dev/null";
  return std::system(command.c_str()) == 0;
}

bool prime(const std::vector<std::string>& caches, const std::string& name) {
  std::vector<std::string> args = caches;
  args.insert(args.end(), {"--", name, "A"});
  return world("prime", args);
}

QWidget* root() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("root")) return w;
  return nullptr;
}

// The window's picture, saved as `name`, and the text tesseract reads in it,
// in lower case. Tesseract reads dark type on a light ground best, and small
// type best when large: the copy it reads is grey, inverted and three times
// the size.
QString read_window(const char* name) {
  const QString path = QDir(shots_dir).filePath(QString::fromLatin1(name));
  // On a real display the new verdict box and rows are laid out and painted
  // by events still queued when the lookup's outcome has been drawn.
  QTest::qWait(500);
  const QImage picture = root()->grab().toImage();
  EXPECT_TRUE(picture.save(path, "PNG")) << path.toStdString();
  QImage readable = picture.convertToFormat(QImage::Format_Grayscale8);
  readable.invertPixels();
  const QString big = QDir(shots_dir).filePath(QStringLiteral("ocr-") + QString::fromLatin1(name));
  EXPECT_TRUE(readable.scaled(picture.size() * 3, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                  .save(big, "PNG"));
  QProcess ocr;
  ocr.start(QStringLiteral("tesseract"), {big, QStringLiteral("stdout")});
  EXPECT_TRUE(ocr.waitForFinished(60000));
  const QString text = QString::fromUtf8(ocr.readAllStandardOutput()).toLower().simplified();
  std::printf("OCR of %s: %s\n", name, text.toStdString().c_str());
  return text;
}

bool look_up(dns_propagation::Propagation& p, const char* name) {
  p.domain->setText(QString::fromLatin1(name));
  p.lookup();
  return QTest::qWaitFor([&] { return !p.busy(); }, 60000);
}

// prop.test changes with every cache holding deleted.prop.test and six
// holding changed.prop.test from before (TTL 20): the window must look
// within those 20 s.
TEST(WindowView, ShowsTheMarkersTheForecastAndTheMendedDetail) {
  ASSERT_TRUE(prime(CACHES, "deleted.prop.test"));
  ASSERT_TRUE(prime(SIX, "changed.prop.test"));
  ASSERT_TRUE(world("change", {"prop.test", "new"}));

  dns_propagation::Propagation p;
  p.app.root->resize(1080, 760);
  p.app.root->show();

  ASSERT_TRUE(look_up(p, "changed.prop.test"));
  const QString split = read_window("window-view-split.png");
  EXPECT_TRUE(split.contains(QLatin1String("current answer from prop.test")))
      << split.toStdString();
  // Each group's marker after its count line, before its members.
  EXPECT_TRUE(split.contains(QLatin1String("stale cloudflare, google"))) << split.toStdString();
  EXPECT_TRUE(split.contains(QLatin1String("current dns.watch, comodo"))) << split.toStdString();
  EXPECT_TRUE(split.contains(QLatin1String("should give the current answer by")))
      << split.toStdString();
  EXPECT_TRUE(split.contains(QLatin1String("should refresh in"))) << split.toStdString();

  ASSERT_TRUE(look_up(p, "deleted.prop.test"));
  const QString deleted = read_window("window-view-deleted.png");
  EXPECT_TRUE(deleted.contains(QLatin1String("still gives an old answer")))
      << deleted.toStdString();
  EXPECT_FALSE(deleted.contains(QLatin1String("it has propagated"))) << deleted.toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  QLocale::setDefault(QLocale::c());
  QApplication app(argc, argv);
  quorcore::ui::init();
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--shots") == 0) shots_dir = QString::fromLocal8Bit(argv[i + 1]);
  return RUN_ALL_TESTS();
}
