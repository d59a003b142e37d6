#include "quorcore/ui/resource.h"

#include <QCoreApplication>
#include <QDir>

#include "quorcore/ui/data_dir.h"

namespace quorcore::ui {

namespace {

// The build passes three paths in: the source root and the build root of
// the project, and the data directory relative to the installed executable.
// The first two serve only a program that runs from the build tree; an
// installed one goes by the relative path from wherever it sits.
std::filesystem::path data_dir() {
  const QString exe_dir =
      QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
  const std::string dir = data_dir_for(QDir::cleanPath(exe_dir).toStdString(), QUORVEL_BINARY_DIR,
                                       QUORVEL_SOURCE_DIR, QUORVEL_DATA_FROM_BIN);
  return std::filesystem::path(QString::fromStdString(dir).toStdU16String());
}

}  // namespace

std::filesystem::path resource(std::string_view name) {
  return data_dir() / std::filesystem::path(name);
}

}  // namespace quorcore::ui
