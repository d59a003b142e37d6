// The save-as dialog for reports and the two message boxes.
#pragma once

#include <QFileDialog>
#include <memory>
#include <string>
#include <string_view>

namespace quorcore::ui {

// Shows the platform's save-as dialog and returns the chosen path (UTF-8),
// or "" when the user cancels. The default extension is ".pdf" when `kind`
// is exactly "PDF" and ".txt" for any other kind ("pdf" included); it is
// added to a name typed without one. The file types offered are
// "<kind> file" for that extension, then "All files (*.*)". `default_name`
// is the proposed name; the title and the starting folder are the system's.
// Replacing an existing file asks for confirmation first.
std::string save_dialog(std::string_view default_name, std::string_view kind = "PDF");

// A modal message box over the active window with `title`, `text`, the
// warning (or information) sign and a single OK button. Returns once the
// user dismisses it.
void warn(std::string_view title, std::string_view text);
void inform(std::string_view title, std::string_view text);

namespace detail {

// The configured save-as dialog behind save_dialog, not yet shown, parented
// to the active window (if any).
std::unique_ptr<QFileDialog> make_save_dialog(std::string_view default_name, std::string_view kind);

}  // namespace detail

}  // namespace quorcore::ui
