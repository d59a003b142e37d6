// Where the program's shipped data files (the window icon) live.
#pragma once

#include <filesystem>
#include <string_view>

namespace quorcore::ui {

// The program's data directory joined with `name`; whether the file exists
// is not checked.
//
// Run from its build tree, the data directory is the source tree's root (the
// directory holding quorcore/). Installed, it is found relative to the
// executable, as <prefix>/<datadir>/quorvel-dns-propagation beside
// <prefix>/<bindir>, so an installed or relocated program needs no absolute
// path from the machine that built it.
std::filesystem::path resource(std::string_view name);

}  // namespace quorcore::ui
