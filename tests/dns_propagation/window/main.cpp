// The window tests share one QApplication on Qt's offscreen platform, in the
// C locale. Run as `window_tests --close-during-lookup`, the program is the
// child of the shutdown test instead: a real window closed mid-lookup.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <cstring>

#include "quorcore/ui/style.h"

int close_during_lookup();

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QLocale::setDefault(QLocale::c());
  // The window keeps its settings in the per-user store: the tests' own
  // folder, never the user's.
  const QTemporaryDir store;
  if (!store.isValid()) return 1;
  qputenv("APPDATA", store.path().toLocal8Bit());
  const bool child = argc == 2 && std::strcmp(argv[1], "--close-during-lookup") == 0;
  QApplication app(argc, argv);
  quorcore::ui::init();
  if (child) return close_during_lookup();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
