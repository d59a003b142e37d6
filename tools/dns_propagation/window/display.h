// Whether the window has a display to open on, asked before QApplication is
// made: Qt's xcb plug-in, finding no X server, prints its own text and
// aborts the process (SIGABRT). No Qt here, so the rule is tested as text.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dns_propagation {

// The one line the program prints, with exit status 1, when there is none.
inline constexpr std::string_view NO_DISPLAY =
    "dns-propagation: no display (set DISPLAY, or run it on a desktop)";

// What the check reads of the process: environment variables (no value when
// unset) and whether a path exists.
struct DisplaySeen {
  std::function<std::optional<std::string>(const char* name)> variable;
  std::function<bool(const std::string& path)> exists;
};

// True when one of the platform plug-ins Qt would try can reach a display.
// The plug-ins are those of -platform (or --platform) among `args`, else of
// QT_QPA_PLATFORM (a list separated by ';'), else Qt's default on X11 and
// Wayland desktops: xcb, after wayland when XDG_SESSION_TYPE is "wayland".
// xcb reaches one through DISPLAY (or -display among `args`), wayland
// through the socket WAYLAND_DISPLAY names (wayland-0 when it is unset) in
// XDG_RUNTIME_DIR, or the absolute path it holds. Any other plug-in
// (offscreen, minimal, eglfs, vnc, ...) needs no display of this kind.
bool has_display(std::span<const std::string_view> args, const DisplaySeen& seen);

}  // namespace dns_propagation
