// The little the program needs from the console it runs in. One file per
// platform implements it; nothing else sees the difference.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace dns_propagation::cli {

enum class Stream { out, err };

// Readies the standard streams: on Windows, std::cout and std::cerr then
// write through a ConsoleWriter (console_writer.h), so em dashes, ellipses
// and colours reach a console as such, a pipe gets the console's code page
// (output_encoding.h) and a file UTF-8, and standard input reads bytes
// unchanged (no CR LF folding, no end at Ctrl-Z); the console modes that
// enable_ansi changes are put back when the program ends. Elsewhere SIGPIPE
// is ignored, so that a closed pipe is a failed write the program handles
// instead of its death.
void prepare_console();

// --utf8: on Windows, a pipe gets UTF-8 from now on, whatever the console's
// code page. Nothing changes elsewhere, where the output is always UTF-8.
void use_utf8_output(bool utf8);

// Asked after a write to standard output failed: true when the failure was
// its reader going away (EPIPE, a closed pipe).
bool output_closed();

// True when `stream` is an interactive terminal.
bool is_terminal(Stream stream);

// Makes `stream` understand ANSI colour sequences where that takes a step
// (a Windows console); false when it cannot.
bool enable_ansi(Stream stream);

// The command line after the program's name, as UTF-8.
std::vector<std::string> arguments(int argc, char** argv);

// Turns Ctrl-C and SIGTERM (on Windows Ctrl-C, Ctrl-Break and the console
// window closing) into a request to stop that `stop_requested` reports; a
// second Ctrl-C ends the program at once.
void catch_interrupts();
bool stop_requested();

// What the console tells a Windows program, by SetConsoleCtrlHandler.
enum class ConsoleEvent { ctrl_c, ctrl_break, close, logoff, shutdown, other };
// What to do about it: ask the run to stop and carry on (the run ends
// itself with 130); leave it to the system, which ends the program at
// once; or ask the run to stop and hold the system off while it finishes,
// since the program ends as soon as the handler returns.
enum class ConsoleAction { stop, end_now, stop_and_hold };
// `stopping`: a stop was asked for already.
ConsoleAction console_action(ConsoleEvent event, bool stopping);
// How long the handler holds a closing console off: under the five seconds
// the system grants before it ends the program anyway.
inline constexpr std::chrono::milliseconds CLOSE_GRACE{4000};

// The local time of day, "HH:MM:SS": now, or at `when`.
std::string clock_text();
std::string clock_text(std::chrono::system_clock::time_point when);
// The local date and time at `when`, "YYYY-MM-DD HH:MM:SS".
std::string date_time_text(std::chrono::system_clock::time_point when);

// The width of `stream` in columns when it is a terminal that tells it; no
// value for a pipe or a file.
std::optional<std::size_t> terminal_columns(Stream stream);

}  // namespace dns_propagation::cli
