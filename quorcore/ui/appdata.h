// The per-user data folder, for tools that build on the widget kit.
#pragma once

#include <filesystem>
#include <string_view>

namespace quorcore::ui {

// The same folder as quorcore::store(product): created when missing.
std::filesystem::path appdata(std::string_view product);

}  // namespace quorcore::ui
