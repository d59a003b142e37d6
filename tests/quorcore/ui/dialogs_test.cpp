/*
 * Opens the real save dialog and message boxes and answers them from a timer, since these calls
 * block until the user is finished. A Robot is created with its list of steps before the blocking
 * call; while the dialog's event loop runs, the timer finds each modal widget and hands it to the
 * next step. Afterwards the tests check the returned path or the values a step copied out, and
 * usually that no step was left over.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

#include "quorcore/ui/dialogs.h"

namespace ui = quorcore::ui;

namespace {

// Plays the part of the user: each step runs once, on the modal widget that
// is active when it comes up, and the next step waits for another one (a box
// opened over a dialog, or the dialog again once the box is gone).
class Robot {
 public:
  using Step = std::function<void(QWidget*)>;
  // The timer's callback holds this, so a Robot must stay where it was built. It polls every 10
  // milliseconds, but only while some event loop is running.
  explicit Robot(std::vector<Step> steps) : steps_(std::move(steps)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start(10);
  }
  // Counts steps handed out: next_ moves on when a step is queued, just before it runs.
  bool done() const { return next_ == steps_.size(); }

 private:
  void poll() {
    QWidget* modal = QApplication::activeModalWidget();
    // The same widget is seen again on many polls, so without the comparison with last_ one dialog
    // would use up all the steps. A box over a dialog changes the active widget twice, which gives
    // three turns: dialog, box, dialog.
    if (!modal || done() || modal == last_) return;
    last_ = modal;
    // Run the step from the dialog's own loop: a step that opens a nested box
    // must not block this timer, which Qt never fires inside its own slot.
    QTimer::singleShot(0, modal, [step = steps_[next_++], modal] { step(modal); });
  }

  std::vector<Step> steps_;
  std::size_t next_ = 0;
  // Only compared, never followed, so it may point to a widget that is already gone.
  QWidget* last_ = nullptr;
  QTimer timer_;
};

TEST(SaveDialog, ExtensionAndFileTypesFollowTheKind) {
  struct Case {
    const char* kind;
    const char* suffix;
    const char* first_filter;
  };
  // The kind is compared exactly: "PDF" gives the pdf suffix, while "pdf" falls back to txt. The
  // filter's label repeats the kind as it was given.
  const Case cases[] = {
      {"PDF", "pdf", "PDF file (*.pdf)"},
      {"pdf", "txt", "pdf file (*.txt)"},
      {"Text", "txt", "Text file (*.txt)"},
      {"CSV", "txt", "CSV file (*.txt)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto dialog = ui::detail::make_save_dialog("report", c.kind);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->defaultSuffix(), QString::fromLatin1(c.suffix));
    EXPECT_EQ(dialog->nameFilters(),
              QStringList({QString::fromLatin1(c.first_filter), "All files (*.*)"}));
    EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_FALSE(dialog->testOption(QFileDialog::DontUseNativeDialog));
  }
}

TEST(SaveDialog, CancelGivesEmptyText) {
  Robot user({[](QWidget* w) { static_cast<QDialog*>(w)->reject(); }});
  EXPECT_EQ(ui::save_dialog("report"), "");
  EXPECT_TRUE(user.done());
}

TEST(SaveDialog, NameTypedWithoutExtensionGetsTheDefaultOne) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (auto [kind, ending] : {std::pair{"PDF", ".pdf"}, std::pair{"Text", ".txt"}}) {
    SCOPED_TRACE(kind);
    // A fresh Robot for each pass, as its steps run only once.
    Robot user({[](QWidget* w) { static_cast<QDialog*>(w)->accept(); }});
    const std::string path = ui::save_dialog(dir.filePath("résumé").toStdString(), kind);
    EXPECT_EQ(path, dir.filePath(QStringLiteral("résumé") + ending).toStdString());
  }
}

TEST(SaveDialog, ReplacingAFileAsksFirst) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString existing = dir.filePath("report.pdf");
  {
    // The inner block closes the file, so it exists on disk before the dialog looks for it.
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  bool asked = false;
  // Accepting the existing name raises the question, No leads back to the dialog, and cancelling
  // that ends the call with empty text.
  Robot user({
      [](QWidget* w) { static_cast<QDialog*>(w)->accept(); },
      [&asked](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        asked = true;
        box->button(QMessageBox::No)->click();
      },
      [](QWidget* w) { static_cast<QDialog*>(w)->reject(); },
  });
  EXPECT_EQ(ui::save_dialog(existing.toStdString()), "");
  EXPECT_TRUE(asked);
  EXPECT_TRUE(user.done());
}

TEST(MessageBox, ShowsItsSignAndOneOkButtonOverTheActiveWindow) {
  struct Case {
    const char* name;
    void (*show)(std::string_view, std::string_view);
    QMessageBox::Icon icon;
  };
  const Case cases[] = {{"warn", &ui::warn, QMessageBox::Warning},
                        {"inform", &ui::inform, QMessageBox::Information}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    window.show();
    // The box is expected to take the active window as its parent, so one must be active before
    // the call.
    QApplication::setActiveWindow(&window);
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QString title, text;
    QWidget* parent = nullptr;
    // Everything is read before the click on Ok, because that ends the box.
    Robot user({[&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      icon = box->icon();
      buttons = box->standardButtons();
      title = box->windowTitle();
      text = box->text();
      parent = box->parentWidget();
      box->button(QMessageBox::Ok)->click();
    }});
    c.show("Report saved", "Written to <b>résumé.pdf</b> — done");
    EXPECT_TRUE(user.done());
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(buttons, QMessageBox::Ok);
    EXPECT_EQ(title, QStringLiteral("Report saved"));
    EXPECT_EQ(text, QStringLiteral("Written to <b>résumé.pdf</b> — done"));
    EXPECT_EQ(parent, &window);
  }
}

}  // namespace
