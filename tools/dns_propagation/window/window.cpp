#include "tools/dns_propagation/window/window.h"

#include <QPushButton>
#include <utility>

#include "quorcore/text.h"
#include "quorcore/theme.h"

namespace dns_propagation {

namespace theme = quorcore::theme;
namespace ui = quorcore::ui;
using ui::place;

namespace {

constexpr std::string_view TITLE = "DNS Propagation";
constexpr std::string_view TAGLINE = "Eight public resolvers plus your own \u2014 side by side.";
constexpr std::string_view IDLE = "Enter a domain and a record type.";
constexpr std::string_view BUSY_LABEL = "Asking\u2026";

}  // namespace

Propagation::Propagation(AskOne ask_one, Discover discover)
    : app(TITLE, TAGLINE, 1080, 760),
      rows(app.body),
      ask_one_(std::move(ask_one)),
      discover_(discover ? std::move(discover) : Discover(local_resolvers)) {
  app.badge("Free", theme::GOOD);

  ui::Frame* bar = ui::frame(app.body, theme::GROUND);
  bar->setObjectName(QStringLiteral("inputBar"));
  place(bar).stretch_x().margin_bottom(12);

  domain = ui::entry(bar, 34);
  domain->setObjectName(QStringLiteral("domain"));
  domain->setText(ui::qstr(theme::SITE_DOMAIN));
  ui::pad(domain, 0, 5);
  QObject::connect(domain, &QLineEdit::returnPressed, domain, [this] { lookup(); });
  place(domain).left();

  rtype = new TypePicker(bar);
  rtype->setObjectName(QStringLiteral("rtype"));
  place(rtype).left().margin_x(8);

  go = ui::button(
      bar, "Look up", [this] { lookup(); }, true);
  go->setObjectName(QStringLiteral("go"));
  place(go).left();

  verdict = ui::frame(app.body, theme::GROUND);
  verdict->setObjectName(QStringLiteral("verdict"));
  place(verdict).stretch_x();

  rows.pack(ui::Placement().fill_both().expand().below(12));

  app.say(IDLE);
  // The user clicks into the field before typing: the window itself holds
  // the focus when it opens, so Qt does not hand it to the entry.
  app.root->setFocus();
}

void Propagation::lookup() {
  if (busy_) return;
  std::string name = normalise_domain(domain->text().toStdString());
  if (name.empty()) return;
  std::string type = rtype->current();

  for (QWidget* child : verdict->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
  rows.clear();
  // The domain as typed, so shown with its hidden characters made visible.
  app.say("Asking " + std::to_string(RESOLVERS.size()) + " resolvers for " +
              quorcore::text::visible(name) + " " + type + "\u2026",
          theme::CYAN);

  app.work(
      [name = std::move(name), type = std::move(type), ask_one = ask_one_, discover = discover_] {
        return ask_one ? dns_propagation::lookup(name, type, ask_one, discover)
                       : lookup_on_network(name, type, discover);
      },
      [this](std::optional<std::vector<ResolverResult>> results, std::optional<std::string> error) {
        paint_result(std::move(results), std::move(error));
      },
      go, BUSY_LABEL);
  // After work returns: the outcome is handled on this thread only later, and
  // a job that could not start leaves the window idle.
  busy_ = true;
}

}  // namespace dns_propagation
