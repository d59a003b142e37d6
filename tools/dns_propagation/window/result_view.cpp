// Drawing one lookup's outcome: the verdict box and the resolver rows.
#include <QCheckBox>
#include <QDateTime>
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
// Between a group's count line and its current or stale marker.
constexpr int MARK_GAP = 12;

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

// The local time of day of `when`, as the forecast gives it: "14:05:12".
std::string time_of_day(WallClock::time_point when) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
  return QDateTime::fromMSecsSinceEpoch(ms.count())
      .toString(QStringLiteral("HH:mm:ss"))
      .toStdString();
}

std::string_view mark_colour(const Standing& standing) {
  return standing.kind == Standing::Kind::current ? theme::GOOD : theme::WARN;
}

}  // namespace

void Propagation::paint_result(std::optional<std::vector<ResolverResult>> results,
                               std::optional<std::string> error) {
  if (error || !results) {
    paint_run(std::nullopt, std::move(error));
    return;
  }
  // Results without the servers' view: judged as they stand.
  Run run;
  run.outcomes.reserve(results->size());
  for (ResolverResult& r : *results) {
    Outcome outcome;
    outcome.result = std::move(r);
    run.outcomes.push_back(std::move(outcome));
  }
  run.finished = network_.now();
  judge_run(run);
  paint_run(std::move(run), std::nullopt);
}

void Propagation::paint_run(std::optional<Run> run, std::optional<std::string> error) {
  busy_ = false;
  if (error || !run) {
    // The failure's text may quote the domain as it was typed.
    app.say(error ? visible(*error) : std::string(ui::App::UNEXPECTED_FAILURE), theme::BAD);
    return;
  }
  shown_ = std::move(run);
  currency_ = currency_lines(*shown_);
  rechecked_ = false;
  const std::string by =
      currency_.all_current_by ? time_of_day(*currency_.all_current_by) : std::string();
  const Verdict judged = window_verdict(*shown_, by);
  paint_verdict(judged, currency_);
  paint_rows(judged, *shown_, currency_);
  summary_colour_ = judged.headline_colour;
  app.say(judged.summary + due_note(), summary_colour_);
}

std::string Propagation::forecast_now() const {
  if (!shown_) return {};
  const std::string by =
      currency_.all_current_by ? time_of_day(*currency_.all_current_by) : std::string();
  return forecast_line(*shown_, currency_, by, network_.now());
}

std::string Propagation::due_note() const {
  if (!check_again->isChecked() || !currency_.all_current_by) return {};
  return " Next check at " + time_of_day(*currency_.all_current_by) + ".";
}

void Propagation::tick() {
  if (busy_ || !shown_) return;
  const WallClock::time_point now = network_.now();
  if (countdowns_.block && countdowns_.forecast)
    countdowns_.block->set_text(*countdowns_.forecast, ui::qstr(visible(forecast_now())));
  for (const auto& [label, i] : countdowns_.rows)
    label->setText(ui::qstr(row_line(currency_.rows.at(i), shown_->finished, now)));
  if (check_again->isChecked() && !rechecked_ && currency_.all_current_by &&
      now >= *currency_.all_current_by) {
    rechecked_ = true;
    start_lookup(shown_->query.domain, shown_->query.type);
  }
}

void Propagation::paint_verdict(const Verdict& judged, const CurrencyLines& currency) {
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
    for (std::size_t g = 0; g < judged.disagreement.size(); ++g) {
      const auto& [count, members] = judged.disagreement[g];
      ui::TextBlock::Line line{ui::qstr(visible(count)), ui::colour(theme::INK),
                               ui::font(theme::MONO_S), WRAP, 6};
      // The count line's own text stays as the verdict has it; which group
      // is current is a marker after it.
      if (g < currency.groups.size() && currency.groups[g].kind != Standing::Kind::none) {
        line.tail = ui::qstr(group_mark(currency.groups[g]));
        line.tail_ink = ui::colour(mark_colour(currency.groups[g]));
        line.tail_gap = MARK_GAP;
      }
      groups->add(std::move(line));
      ui::add_line(groups, visible(members), theme::INK_3, theme::MONO_S);
    }
    place(groups).stretch_x();
  }

  // What the zone's servers say is current, below the verdict's own lines;
  // or, without their answer, the one line that says why not.
  ui::TextBlock* current = ui::text_block(inside);
  current->setObjectName(QStringLiteral("verdictCurrency"));
  countdowns_.block = current;
  if (currency.state != ViewState::available) {
    ui::add_line(current, visible(currency.quiet), theme::INK_3, theme::FONT_SUB, WRAP, 8);
  } else {
    ui::add_line(current, visible(currency.source), theme::INK_2, theme::FONT_SUB, WRAP, 8);
    for (const std::string& note : currency.notes)
      ui::add_line(current, visible(note), theme::INK_2, theme::FONT_SUB, WRAP, 2);
    if (const std::string forecast = forecast_now(); !forecast.empty()) {
      countdowns_.forecast = current->lines().size();
      ui::add_line(current, visible(forecast), theme::INK, theme::FONT_SUB, WRAP, 6);
    }
  }
  place(current).stretch_x();
  place(box).stretch_x();
}

void Propagation::paint_rows(const Verdict& judged, const Run& run, const CurrencyLines& currency) {
  const bool viewed = currency.state == ViewState::available;
  for (std::size_t i = 0; i < judged.rows.size(); ++i) {
    const VerdictRow& row = judged.rows[i];
    const ResolverResult* result = i < run.outcomes.size() ? &run.outcomes[i].result : nullptr;
    const bool answers = result != nullptr && result->ok && !result->answers.empty();

    const auto [box, inside] = card_box(rows.inner, theme::LINE, "resolverRow", 14, 10);
    ui::Frame* top = ui::frame(inside, theme::CARD);
    place(top).stretch_x();
    place(named(ui::label(top, "\u25CF", row.dot_colour, DOT), "rowDot")).left().margin_right(8);
    place(named(ui::label(top, visible(row.title), theme::INK, theme::FONT_B), "rowName")).left();
    place(named(ui::label(top, visible(row.right), theme::INK_3, theme::MONO_S), "rowAddress"))
        .right();
    if (const std::optional<std::uint32_t> ttl =
            viewed && answers ? min_ttl(run.outcomes[i]) : std::nullopt) {
      place(named(ui::label(top, "ttl " + std::to_string(*ttl), theme::INK_3, theme::MONO_S),
                  "rowTtl"))
          .right()
          .margin_right(12);
    }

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
    if (viewed && i < currency.rows.size() && currency.rows[i].kind != Standing::Kind::none) {
      ui::Label* line =
          named(ui::label(inside, row_line(currency.rows[i], run.finished, network_.now()),
                          theme::INK_3, theme::MONO_S),
                "rowCurrency");
      place(line).stretch_x().indent(20).margin_top(3);
      if (currency.rows[i].kind == Standing::Kind::stale) countdowns_.rows.emplace_back(line, i);
    }
    place(box).stretch_x().margin_bottom(6);
  }
}

}  // namespace dns_propagation
