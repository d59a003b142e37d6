/*
 * Checks the search for a display against a table of made-up environments, so the outcome does not
 * depend on the machine that runs the test. A row fills in variables, existing paths and
 * command-line arguments. Its displayed() wraps the first two in callbacks and hands them to
 * has_display with the arguments, and the one test compares each result with the row's expected
 * value.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tools/dns_propagation/window/display.h"

namespace {

using dns_propagation::DisplaySeen;
using dns_propagation::has_display;

// An aggregate, so a row gives its fields in this order and may leave off the later ones: {{}, {},
// {...}} changes the arguments alone.
struct Process {
  std::map<std::string, std::string> variables = {};
  std::set<std::string> paths = {};
  // Views of string literals, which outlive every copy of a row. A row with arguments replaces the
  // whole list, so it repeats the program name first.
  std::vector<std::string_view> args{"dns-propagation"};

  bool displayed() const {
    // Both callbacks point back at this Process, which holds because seen lives only for this
    // call.
    const DisplaySeen seen{[this](const char* name) -> std::optional<std::string> {
                             const auto it = variables.find(name);
                             // An unset variable gives nullopt and an empty one an empty string,
                             // so has_display can tell them apart.
                             if (it == variables.end()) return std::nullopt;
                             return it->second;
                           },
                           [this](const std::string& path) { return paths.count(path) > 0; }};
    return has_display(args, seen);
  }
};

// As Qt's platform plug-ins find a display, so that the window never starts
// where xcb would abort it, and never refuses to where Qt would open.
TEST(HasDisplay, FindsOneAsQtsPluginsWould) {
  struct Row {
    const char* name;
    Process process;
    bool displayed;
  };
  const std::vector<Row> rows = {
      {"nothing at all", {}, false},
      {"an X display", {{{"DISPLAY", ":0"}}}, true},
      {"an empty DISPLAY", {{{"DISPLAY", ""}}}, false},
      {"-display on the command line", {{}, {}, {"dns-propagation", "-display", ":1"}}, true},
      {"a Wayland session's socket",
       {{{"XDG_SESSION_TYPE", "wayland"},
         {"XDG_RUNTIME_DIR", "/run/user/1000"},
         {"WAYLAND_DISPLAY", "wayland-1"}},
        {"/run/user/1000/wayland-1"}},
       true},
      {"a Wayland session's default socket",
       {{{"XDG_SESSION_TYPE", "wayland"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}},
        {"/run/user/1000/wayland-0"}},
       true},
      {"a Wayland socket that is not there",
       {{{"XDG_SESSION_TYPE", "wayland"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}}},
       false},
      // Without XDG_SESSION_TYPE Qt takes xcb alone.
      {"Wayland outside a Wayland session",
       {{{"XDG_RUNTIME_DIR", "/run/user/1000"}}, {"/run/user/1000/wayland-0"}},
       false},
      {"wayland asked for, by an absolute path",
       {{{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "/tmp/w"}}, {"/tmp/w"}},
       true},
      {"offscreen needs none", {{{"QT_QPA_PLATFORM", "offscreen"}}}, true},
      {"a list falls back", {{{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ":0"}}}, true},
      {"xcb with options, no X", {{{"QT_QPA_PLATFORM", "xcb:nograb"}}}, false},
      {"-platform outranks the variable",
       {{{"QT_QPA_PLATFORM", "offscreen"}}, {}, {"dns-propagation", "-platform", "xcb"}},
       false},
      {"--platform too", {{}, {}, {"dns-propagation", "--platform", "minimal"}}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.process.displayed(), row.displayed);
  }
}

}  // namespace
