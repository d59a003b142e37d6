/*
 * Runs a separate program that closes its window in the middle of a job, and checks that it ends
 * in time, normally and without output.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

namespace {

TEST(Closing, WindowClosedDuringAJobEndsTheProgramAtOnceAndQuietly) {
  // A desktop session has a runtime directory; without one Qt says so.
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  // Qt also warns about a runtime directory open to others, and that would fail the empty stderr
  // check.
  QFile::setPermissions(runtime.path(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
  QProcess program;
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(CLOSE_DURING_JOB), {});
  ASSERT_TRUE(program.waitForStarted(5000));
  // The job sleeps 30 seconds, so waiting for it would overrun these 8.
  ASSERT_TRUE(program.waitForFinished(8000)) << "still running: the job kept the program alive";
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_EQ(program.readAllStandardError().toStdString(), "");
  EXPECT_EQ(program.readAllStandardOutput().toStdString(), "");
}

}  // namespace
