#include "quorcore/ui/app.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QIcon>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

#include "quorcore/ui/place.h"
#include "quorcore/ui/resource.h"
#include "quorcore/ui/style.h"
#include "quorcore/ui/widgets.h"

namespace quorcore::ui {

namespace {

// The top-level window: closing it ends run().
class Window : public QWidget {
 protected:
  void closeEvent(QCloseEvent* event) override {
    event->accept();
    QCoreApplication::quit();
  }
};

// Opens the website on the press of the left button, not on release, as a
// link in the family's tools always has.
class LinkPress : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      QDesktopServices::openUrl(QUrl(qstr(theme::SITE)));
      return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

std::unique_ptr<QApplication> ensure_application() {
  if (QCoreApplication::instance()) return nullptr;
  static int argc = 1;
  static char name[] = "quorvel";
  static char* argv[] = {name, nullptr};
  return std::make_unique<QApplication>(argc, argv);
}

}  // namespace

App::App(std::string_view title, std::string_view tagline, int width, int height,
         std::string_view icon)
    : own_app_(ensure_application()),
      context_(std::make_unique<QObject>()),
      handoff_(std::make_shared<Handoff>(context_.get())) {
  init();
  const QString full_title = QStringLiteral("Quorvel ") + qstr(title);

  root = new Window;
  root->setObjectName(QStringLiteral("root"));
  root->setWindowTitle(full_title);
  root->resize(width, height);
  root->setMinimumSize(880, 600);
  set_ground(root, theme::GROUND);
  {
    QIcon window_icon(QString::fromStdU16String(resource(icon).u16string()));
    if (!window_icon.availableSizes().isEmpty()) root->setWindowIcon(window_icon);
  }

  Frame* strip = frame(root, theme::GROUND);
  strip->setObjectName(QStringLiteral("title_strip"));
  place(strip).stretch_x().margins(22, 16, 22, 6);
  Label* heading_label = label(strip, full_title.toStdString(), theme::INK, theme::FONT_H);
  heading_label->setObjectName(QStringLiteral("title"));
  place(heading_label).left();
  head_right = frame(strip, theme::GROUND);
  head_right->setObjectName(QStringLiteral("head_right"));
  place(head_right).right();

  Label* tag = label(root, tagline, theme::INK_3, theme::FONT_SUB);
  tag->setObjectName(QStringLiteral("tagline"));
  place(tag).stretch_x().margins(22, 0, 22, 10);

  body = frame(root, theme::GROUND);
  body->setObjectName(QStringLiteral("body"));
  place(body).fill_both().expand().margins(22, 0, 22, 0);

  Frame* footer = frame(root, theme::GROUND);
  footer->setObjectName(QStringLiteral("footer"));
  place(footer).stretch_x().margins(22, 6, 22, 12);
  status = label(footer, "", theme::INK_3, theme::MONO);
  status->setObjectName(QStringLiteral("status"));
  place(status).left();
  Label* link = label(footer, theme::SITE_DOMAIN, theme::CYAN, theme::MONO);
  link->setObjectName(QStringLiteral("link"));
  link->setCursor(Qt::PointingHandCursor);
  link->installEventFilter(new LinkPress(link));
  place(link).right();

  // No widget has the keyboard focus when the window opens; the user clicks
  // into the field they want. Without this Qt would give it to the first
  // entry as soon as the window is activated.
  root->setFocus();
}

App::~App() {
  // First no job may post any more, then the calls already queued go with
  // the context, then the window.
  handoff_->close();
  context_.reset();
  delete root;
}

void App::say(std::string_view text, std::optional<std::string_view> colour_) {
  status->setText(qstr(text));
  set_ink(status, colour_.value_or(theme::INK_3));
  // Lay out and paint now, so the text shows before a slow step that keeps
  // the loop busy; only layout requests are handled, never input.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  if (root->isVisible()) root->repaint();
}

void App::badge(std::string_view text, std::string_view colour_) {
  Label* b = label(head_right, text, colour_, theme::MONO);
  set_ground(b, theme::GROUND);
  b->setObjectName(QStringLiteral("badge"));
  place(b).left().margin_left(14);
}

int App::run() {
  root->show();
  return QApplication::exec();
}

void App::begin_busy(QPushButton* button, std::string_view busy_label) {
  if (!button) return;
  button->setEnabled(false);
  button->setText(qstr(busy_label));
}

void App::end_busy(QPushButton* button, const QString& caption) {
  if (!button) return;
  button->setEnabled(true);
  button->setText(caption);
}

}  // namespace quorcore::ui
