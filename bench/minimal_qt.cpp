// The yardstick for start-up time and memory: a Qt Widgets program with one
// label, built with the same compiler and flags as the tool.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QLabel label(QStringLiteral("Quorvel"));
  label.resize(1080, 760);
  label.show();
  return QApplication::exec();
}
