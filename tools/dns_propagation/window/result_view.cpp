// Drawing one lookup's outcome: the verdict box and the resolver rows.
#include <QString>

#include "quorcore/text.h"
#include "quorcore/theme.h"
#include "tools/dns_propagation/verdict.h"
#include "tools/dns_propagation/window/window.h"

namespace dns_propagation {

namespace theme = quorcore::theme;
namespace ui = quorcore::ui;
using ui::place;

namespace {

constexpr theme::Font HEADLINE{theme::SANS, 13, true};
constexpr theme::Font DOT{theme::SANS, 9, false};
constexpr int WRAP = 900;

using quorcore::text::visible;

ui::Label* named(ui::Label* label, const char* name) {
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

// A CARD frame with a 1-pixel ring, and the CARD frame inside it that holds
// the content within the given margins. The box is not placed yet: showing a
// widget in a shown window lays out the whole window again, so a box is
// filled while it is hidden and placed once, when it is complete.
struct CardBox {
  ui::Frame* box;
  ui::Frame* inside;
};

CardBox card_box(QWidget* parent, std::string_view outline, const char* name, int margin_x,
                 int margin_y) {
  ui::Frame* box = ui::frame(parent, theme::CARD);
  box->setObjectName(QString::fromLatin1(name));
  box->set_outline(outline);
  ui::Frame* inside = ui::frame(box, theme::CARD);
  place(inside).stretch_x().margin_x(margin_x).margin_y(margin_y);
  return {box, inside};
}

}  // namespace

void Propagation::paint_result(std::optional<std::vector<ResolverResult>> results,
                               std::optional<std::string> error) {
  busy_ = false;
  if (error || !results) {
    // The failure's text may quote the domain as it was typed.
    app.say(error ? visible(*error) : std::string(ui::App::UNEXPECTED_FAILURE), theme::BAD);
    return;
  }
  const Verdict judged = judge(*results);
  paint_verdict(judged);
  paint_rows(judged, *results);
  app.say(judged.summary, judged.headline_colour);
}

void Propagation::paint_verdict(const Verdict& judged) {
  const auto [box, inside] = card_box(verdict, judged.frame_colour, "verdictBox", 18, 14);

  place(named(ui::label(inside, judged.headline, judged.headline_colour, HEADLINE),
              "verdictHeadline"))
      .stretch_x();

  ui::Label* detail =
      named(ui::label(inside, judged.detail, theme::INK_2, theme::FONT_SUB), "verdictDetail");
  detail->set_wrap(WRAP);
  place(detail).stretch_x().below(4);

  if (!judged.disagreement.empty()) {
    // Every group's count and members lines in one block: a verdict over
    // many different answers is still one item to lay out.
    ui::TextBlock* groups = ui::text_block(inside);
    groups->setObjectName(QStringLiteral("verdictGroups"));
    for (const auto& [count, members] : judged.disagreement) {
      ui::add_line(groups, visible(count), theme::INK, theme::MONO_S, WRAP, 6);
      ui::add_line(groups, visible(members), theme::INK_3, theme::MONO_S);
    }
    place(groups).stretch_x();
  }
  place(box).stretch_x();
}

void Propagation::paint_rows(const Verdict& judged, const std::vector<ResolverResult>& results) {
  for (std::size_t i = 0; i < judged.rows.size(); ++i) {
    const VerdictRow& row = judged.rows[i];
    const bool answers = i < results.size() && results[i].ok && !results[i].answers.empty();

    const auto [box, inside] = card_box(rows.inner, theme::LINE, "resolverRow", 14, 10);
    ui::Frame* top = ui::frame(inside, theme::CARD);
    place(top).stretch_x();
    place(named(ui::label(top, "\u25CF", row.dot_colour, DOT), "rowDot")).left().margin_right(8);
    place(named(ui::label(top, visible(row.title), theme::INK, theme::FONT_B), "rowName")).left();
    place(named(ui::label(top, visible(row.right), theme::INK_3, theme::MONO_S), "rowAddress"))
        .right();

    if (answers) {
      // Each record on a line of its own, and each shown as what it holds: a
      // line break inside a record must not look like a second record. All
      // of a row's records are one block, so a row of hundreds of records is
      // one item to lay out.
      ui::TextBlock* block = ui::text_block(inside);
      block->setObjectName(QStringLiteral("rowAnswers"));
      for (const std::string& line : row.body)
        ui::add_line(block, visible(line), theme::CYAN, theme::MONO, WRAP, 3);
      place(block).stretch_x().indent(20);
    } else {
      for (const std::string& line : row.body) {
        place(named(ui::label(inside, visible(line), theme::INK_3, theme::MONO_S), "rowMessage"))
            .stretch_x()
            .indent(20)
            .margin_top(3);
      }
    }
    place(box).stretch_x().margin_bottom(6);
  }
}

}  // namespace dns_propagation
