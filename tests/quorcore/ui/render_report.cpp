// Renders a column of finding rows of every severity, with and without
// evidence and fix, and a mono_box holding a long text to a PNG, to look at.
// Usage: ui_render_report [out.png]
#include <QApplication>
#include <QPlainTextEdit>
#include <cstdio>
#include <string>

#include "quorcore/ui.h"
#include "tests/quorcore/ui/render.h"

namespace ui = quorcore::ui;
namespace theme = quorcore::theme;

int main(int argc, char** argv) {
  // Must come before the QApplication, which chooses its platform plugin while it is constructed.
  // A platform already named in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ui::init();
  const QString out =
      argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/ui-report.png");

  QWidget top;
  ui::set_ground(&top, theme::GROUND);
  top.resize(1000, 1400);
  ui::Frame* column = ui::frame(&top, theme::GROUND);
  ui::place(column).fill_both().expand().margins(16, 16, 16, 16);

  // The last entry repeats medium with a capital letter, so the picture shows both spellings of
  // one severity.
  const char* severities[] = {"critical", "high",    "medium", "low", "info",    "good",
                              "expired",  "warning", "notice", "ok",  "unknown", "Medium"};
  int n = 0;
  for (const char* severity : severities) {
    const std::string title = std::string("Finding of severity ") + severity;
    // Even rows get a fix and evidence, odd rows neither: critical (0) has both, high (1) has
    // none, and so on for six of the twelve.
    const bool extras = n % 2 == 0;
    ui::finding_row(
        column, severity, title,
        "The record was found on every resolver, but its policy leaves room for improvement; this "
        "detail line is long enough to wrap at seven hundred and sixty pixels on a wide window.",
        extras ? std::optional<std::string_view>("Publish a stricter policy and wait a day.")
               : std::nullopt,
        extras ? std::optional<std::string_view>(
                     "v=DMARC1; p=none; rua=mailto:reports@example.com; "
                     "ruf=mailto:forensic@example.com; fo=1; adkim=r; aspf=r")
               : std::nullopt);
    ++n;
  }

  auto [box, text] = ui::mono_box(column, 10, "word");
  ui::place(box).stretch_x().below(12);
  QString long_text;
  // Forty lines go into a box asked for with 10, and the times run 0, 3, 6 up to 117 ms.
  for (int i = 0; i < 40; ++i)
    long_text +=
        QStringLiteral("%1  resolver answered 93.184.216.34 in %2 ms; TTL 300 — consistent\n")
            .arg(i)
            .arg(i * 3);
  // The text so far ends in a newline, so this word starts a line of its own and has no space to
  // break at.
  text->setPlainText(long_text + QStringLiteral("aVeryLongWordThatMustBreakBetweenItsCharactersBeca"
                                                "useItIsWiderThanTheBoxItselfAndMoreStillToCome"));

  // Placed without stretch_x, unlike the box above, so it keeps its own width. Its single line has
  // 55 characters of words and 60 dashes, 115 in all, more than the 80 it names.
  auto [narrow, narrow_text] = ui::mono_box(column, 4);
  ui::place(narrow).below(12);
  narrow_text->setPlainText(
      QStringLiteral("not stretched: 80 characters wide, four lines, no wrap ") +
      QString(60, QLatin1Char('-')));

  if (!ui::testing::render_png(&top, out)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
    return 1;
  }
  return 0;
}
