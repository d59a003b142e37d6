// Closing the window while a lookup is out ends the program at once: a
// separate process runs a real window whose every resolver takes a minute.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <thread>

#include "tests/dns_propagation/window/fixtures.h"

// The child: the program's own run path with a resolver that never answers
// in time, and a window that is closed as soon as the lookup is out.
int close_during_lookup() {
  using namespace std::chrono_literals;
  auto p = std::make_unique<dns_propagation::Propagation>(
      [](std::string_view, std::string_view, std::string_view, double) -> std::vector<std::string> {
        std::this_thread::sleep_for(60s);
        return {};
      },
      [] { return std::vector<std::string>{}; });
  QWidget* root = window_test::root();
  QTimer::singleShot(0, root, [window = p.get(), root] {
    window->lookup();
    QTimer::singleShot(200, root, [root] { root->close(); });
  });
  return dns_propagation::run_until_closed(std::move(p));
}

namespace {

TEST(Shutdown, ClosingDuringALookupEndsTheProgramAtOnceWithCodeZero) {
  QTemporaryDir runtime;  // Qt asks for one and complains on stderr without it
  ASSERT_TRUE(runtime.isValid());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", runtime.path());
  env.insert("QT_QPA_PLATFORM", "offscreen");
  QProcess child;
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), {"--close-during-lookup"});
  ASSERT_TRUE(child.waitForStarted());
  // The resolver sleeps for a minute; a program that waited for it would
  // still be running long after this.
  ASSERT_TRUE(child.waitForFinished(20000)) << "still running after the window closed";
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0);
  EXPECT_EQ(child.readAllStandardOutput().toStdString(), "");
  EXPECT_EQ(child.readAllStandardError().toStdString(), "");
}

}  // namespace
