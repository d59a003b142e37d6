// Factories for the common form widgets. Each makes one styled widget inside
// `parent` and returns it unplaced (the caller places it), except `field`,
// which places its caption and entry in `parent` itself.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "quorcore/theme.h"
#include "quorcore/ui/entry.h"
#include "quorcore/ui/frame.h"
#include "quorcore/ui/label.h"

class QCheckBox;
class QPushButton;
class QWidget;

namespace quorcore::ui {

// A frame on CARD with a 1-pixel outline in LINE. Its children do not size
// it: it is as large as its placement or a fixed size makes it, and takes no
// room otherwise.
Frame* card(QWidget* parent);

// Bold "Segoe UI" at `points`, INK, on the parent's background as it is now,
// aligned left; lines of a multi-line text are centred on one another.
Label* heading(QWidget* parent, std::string_view text, int points = 11);

// `text` in `colour` (INK_2 when none) and `font` (FONT when none), on the
// parent's background as it is now, aligned left, lines justified left.
Label* label(QWidget* parent, std::string_view text,
             std::optional<std::string_view> colour = std::nullopt,
             std::optional<theme::Font> font = std::nullopt);

// A flat single-line entry `width` characters wide: INK text and cursor on
// CARD_2, font MONO, a 1-pixel outline in LINE that turns the platform's
// focus colour (the palette's highlight) while the entry has the focus.
// With `show`, every character is displayed as the first character of `show`
// while text() still gives the real text.
Entry* entry(QWidget* parent, int width = 32, std::optional<std::string_view> show = std::nullopt);

// Places in `parent` a caption (INK_2, FONT_SUB, stretched across, 8 pixels
// above and 2 below) and then an entry holding `value` (stretched across,
// 4 pixels of padding above and below its text). Returns the entry.
Entry* field(QWidget* parent, std::string_view caption, std::string_view value = "", int width = 32,
             std::optional<std::string_view> show = std::nullopt);

// A flat push button in FONT_B with 16 x 7 pixels of padding and the hand
// pointer, calling `command` when clicked.
//   background  BLUE (primary), "#7A2020" (danger, also when primary), else CARD
//   text        white for primary or danger, else INK; white while pressed
//   pressed     CYAN for primary (also when danger), else LINE
//   disabled    text INK_3; background and pointer stay
QPushButton* button(QWidget* parent, std::string_view text, std::function<void()> command,
                    bool primary = false, bool danger = false);

// A check box, off: `text` in INK_2 and FONT on the parent's background as it
// is now, its box on CARD_2 with the tick in INK, and the hand pointer.
// `toggled(on)` is called when the user turns it on or off, not when the
// program sets it.
QCheckBox* check_box(QWidget* parent, std::string_view text, std::function<void(bool)> toggled);

// The danger background, which has no name in the palette.
inline constexpr std::string_view DANGER = "#7A2020";

}  // namespace quorcore::ui
