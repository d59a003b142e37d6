// The propagation window as a program. It takes no arguments of its own:
// QApplication consumes Qt's options (-platform, -style, ...) and anything
// else on the command line is ignored, so a launcher that passes a file or
// a URL still opens the window.
#include <QApplication>
#include <memory>

#include "tools/dns_propagation/window/window.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvel DNS Propagation"));
  QGuiApplication::setDesktopFileName(QStringLiteral("quorvel-dns-propagation"));
  return dns_propagation::run_until_closed(std::make_unique<dns_propagation::Propagation>());
}
