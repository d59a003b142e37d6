// The propagation window as a program. It takes no arguments of its own:
// QApplication consumes Qt's options (-platform, -style, ...) and anything
// else on the command line is ignored, so a launcher that passes a file or
// a URL still opens the window. Without a display to open on, it says so in
// one line and ends with status 1.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tools/dns_propagation/window/display.h"
#include "tools/dns_propagation/window/window.h"

namespace {

// X11 and Wayland desktops: elsewhere Qt's own platform always has a screen.
bool display_missing(int argc, char** argv) {
#if defined(__unix__) && !defined(__APPLE__)
  const std::vector<std::string_view> args(argv, argv + argc);
  const dns_propagation::DisplaySeen seen{[](const char* name) -> std::optional<std::string> {
                                            const char* value = std::getenv(name);
                                            return value ? std::optional<std::string>(value)
                                                         : std::nullopt;
                                          },
                                          [](const std::string& path) {
                                            std::error_code error;
                                            return std::filesystem::exists(path, error);
                                          }};
  return !dns_propagation::has_display(args, seen);
#else
  (void)argc;
  (void)argv;
  return false;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (display_missing(argc, argv)) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(dns_propagation::NO_DISPLAY.size()),
                 dns_propagation::NO_DISPLAY.data());
    return 1;
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvel DNS Propagation"));
  QGuiApplication::setDesktopFileName(QStringLiteral("quorvel-dns-propagation"));
  return dns_propagation::run_until_closed(std::make_unique<dns_propagation::Propagation>());
}
