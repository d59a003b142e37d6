/*
 * Decides whether a window could open, from the arguments, variables and path checks the caller
 * supplies. has_display takes its plug-in names from the first source that is present, then
 * reaches tests them in turn until one succeeds. The process is looked at only through
 * DisplaySeen, so a test can stand in for any desktop.
 */
#include "tools/dns_propagation/window/display.h"

#include <algorithm>
#include <vector>

namespace dns_propagation {
namespace {

std::vector<std::string> split(std::string_view list) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= list.size()) {
    // Without a further ';' find gives npos, cut down to the length; start then passes the end and
    // the loop stops. "wayland;xcb:nograb" yields "wayland" and "xcb".
    const std::size_t end = std::min(list.find(';', start), list.size());
    // A plug-in may carry options after a colon: "xcb:nograb".
    std::string_view name = list.substr(start, end - start);
    name = name.substr(0, name.find(':'));
    if (!name.empty()) names.emplace_back(name);
    start = end + 1;
  }
  return names;
}

// The value after `option` (also written with two dashes), as Qt reads it.
std::optional<std::string_view> option_value(std::span<const std::string_view> args,
                                             std::string_view option) {
  // An option that is the last argument has no value and is passed over; the first match wins.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg.starts_with("--")) arg.remove_prefix(1);
    if (arg == option) return args[i + 1];
  }
  return std::nullopt;
}

// An empty variable counts as unset.
bool set(const std::optional<std::string>& value) {
  return value && !value->empty();
}

bool reaches(const std::string& plugin, std::span<const std::string_view> args,
             const DisplaySeen& seen) {
  if (plugin == "xcb") return set(seen.variable("DISPLAY")) || option_value(args, "-display");
  if (plugin == "wayland" || plugin.starts_with("wayland-")) {
    const std::optional<std::string> named = seen.variable("WAYLAND_DISPLAY");
    const std::string socket = set(named) ? *named : "wayland-0";
    if (socket.starts_with('/')) return seen.exists(socket);
    const std::optional<std::string> runtime = seen.variable("XDG_RUNTIME_DIR");
    // Without a runtime folder a relative socket name cannot be located, so the plug-in counts as
    // unable to connect.
    return set(runtime) && seen.exists(*runtime + "/" + socket);
  }
  return true;
}

}  // namespace

bool has_display(std::span<const std::string_view> args, const DisplaySeen& seen) {
  std::vector<std::string> plugins;
  // Once -platform is given, QT_QPA_PLATFORM and the session type are not consulted, even if its
  // plug-ins reach nothing.
  if (const std::optional<std::string_view> chosen = option_value(args, "-platform")) {
    plugins = split(*chosen);
  } else if (const std::optional<std::string> listed = seen.variable("QT_QPA_PLATFORM");
             set(listed)) {
    plugins = split(*listed);
  } else {
    const std::optional<std::string> session = seen.variable("XDG_SESSION_TYPE");
    if (session && *session == "wayland") plugins.emplace_back("wayland");
    plugins.emplace_back("xcb");
  }
  for (const std::string& plugin : plugins)
    if (reaches(plugin, args, seen)) return true;
  return false;
}

}  // namespace dns_propagation
