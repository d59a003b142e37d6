/*
 * Builds modal dialogs over the active window and waits for the user's answer. The two message
 * boxes share one helper, while the save dialog is configured in a separate step, so it can be
 * examined without being shown.
 */
#include "quorcore/ui/dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringList>

#include "quorcore/ui/style.h"

namespace quorcore::ui {

namespace {

void message(QMessageBox::Icon icon, std::string_view title, std::string_view text) {
  QMessageBox box(icon, qstr(title), qstr(text), QMessageBox::Ok, QApplication::activeWindow());
  // Left to itself, Qt guesses the format and would render text that looks like HTML as markup.
  box.setTextFormat(Qt::PlainText);
  // This runs a nested event loop, so queued job outcomes can still arrive while the box is open.
  box.exec();
}

}  // namespace

namespace detail {

std::unique_ptr<QFileDialog> make_save_dialog(std::string_view default_name,
                                              std::string_view kind) {
  const QString suffix = kind == "PDF" ? QStringLiteral("pdf") : QStringLiteral("txt");
  auto dialog = std::make_unique<QFileDialog>(QApplication::activeWindow());
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setDefaultSuffix(suffix);
  dialog->setNameFilters({qstr(kind) + QStringLiteral(" file (*.") + suffix + QLatin1Char(')'),
                          QStringLiteral("All files (*.*)")});
  dialog->selectFile(qstr(default_name));
  // The dialog may also have a parent widget; deleting it through this pointer first removes it
  // from that parent, so it is not deleted twice.
  return dialog;
}

}  // namespace detail

std::string save_dialog(std::string_view default_name, std::string_view kind) {
  const auto dialog = detail::make_save_dialog(default_name, kind);
  if (dialog->exec() != QDialog::Accepted) return {};
  const QStringList chosen = dialog->selectedFiles();
  return chosen.isEmpty() ? std::string() : chosen.front().toStdString();
}

void warn(std::string_view title, std::string_view text) {
  message(QMessageBox::Warning, title, text);
}

void inform(std::string_view title, std::string_view text) {
  message(QMessageBox::Information, title, text);
}

}  // namespace quorcore::ui
