// Where the program's shipped data files lie, told from where its executable
// is. Qt-free and pure, so the rule is tested on every platform; resource.h
// asks it with the running program's folder.
#pragma once

#include <string>
#include <string_view>

namespace quorcore::ui {

// The data folder (UTF-8, '/' between names) for an executable in
// `exe_dir`. One that runs from the build tree, under `build_root`, takes the
// source tree's root, `source_root`; any other takes `exe_dir` joined with
// `data_from_bin` (empty: the executable's own folder), so an installed or
// moved program needs no path from the machine that built it.
//
// Paths may use either separator. On Windows the comparison ignores case,
// as the file system does. A cross build from Linux names its trees as
// Unix paths, which the program under Wine sees on a drive ("Z:/work/..."):
// a drive-letter `exe_dir` is then matched without its drive, and the
// source root gets the same drive.
std::string data_dir_for(std::string_view exe_dir, std::string_view build_root,
                         std::string_view source_root, std::string_view data_from_bin);

}  // namespace quorcore::ui
