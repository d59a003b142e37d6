#include "quorcore/ui/resource.h"

#include <QCoreApplication>
#include <QDir>

#include "quorcore/ui/style.h"

namespace quorcore::ui {

namespace {

// The build passes three paths in: the source root and the build root of
// the project, and the data directory relative to the installed executable.
// The first two serve only a program that runs from the build tree; an
// installed one goes by the relative path from wherever it sits.
std::filesystem::path data_dir() {
  const QString exe_dir =
      QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
  const QString build_root = QDir::cleanPath(QStringLiteral(QUORVEL_BINARY_DIR));
  const QString here = QDir::cleanPath(exe_dir);
  if (here == build_root || here.startsWith(build_root + QLatin1Char('/')))
    return std::filesystem::path(QUORVEL_SOURCE_DIR);
  return std::filesystem::path(here.toStdU16String()) / QUORVEL_DATA_FROM_BIN;
}

}  // namespace

std::filesystem::path resource(std::string_view name) {
  return data_dir() / std::filesystem::path(name);
}

}  // namespace quorcore::ui
