/*
 * Builds the propagation window, keeps its one setting and sends lookups to a background job. A
 * button press or Enter goes through lookup(), and the timer's re-check enters directly at
 * start_lookup(); both end in the same job, whose outcome comes back through paint_run(). The
 * shared state is busy_, shown_ and countdowns_: start_lookup() empties the last two before it
 * hands the job over, and busy_ holds off a second lookup until the outcome is painted.
 */
#include "tools/dns_propagation/window/window.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <exception>
#include <utility>

#include "quorcore/store.h"
#include "quorcore/text.h"
#include "quorcore/theme.h"
#include "tools/dns_propagation/authority/root_hints.h"

namespace dns_propagation {

namespace theme = quorcore::theme;
namespace ui = quorcore::ui;
using ui::place;

namespace {

constexpr std::string_view TITLE = "DNS Propagation";
constexpr std::string_view TAGLINE = "Eight public resolvers plus your own \u2014 side by side.";
constexpr std::string_view IDLE = "Enter a domain and a record type.";
constexpr std::string_view BUSY_LABEL = "Asking\u2026";
constexpr std::string_view ASKING_SERVERS = "Asking the zone's name servers\u2026";
constexpr std::string_view CHECK_AGAIN = "Check again when due";

constexpr std::string_view SETTINGS_PRODUCT = "dns-propagation";
constexpr std::string_view SETTINGS_FILE = "window.json";
// Renaming this key makes a saved choice read as off and leaves the old entry behind in the
// document.
constexpr std::string_view CHECK_AGAIN_KEY = "check_again_when_due";

// The returned maker keeps its own ask_one and wraps it afresh on each call, so lookups share the
// function but not an engine. The clock stays empty here and is filled in by the constructor.
WindowNetwork through_ask(AskOne ask_one) {
  WindowNetwork network;
  network.engine = [ask_one = std::move(ask_one)] {
    return blocking_engine(query_through(ask_one));
  };
  return network;
}

}  // namespace

WindowNetwork network_window() {
  WindowNetwork network;
  network.engine = network_engine;
  // Worked out once per window; each lookup then gets a copy of these options.
  network.view = window_view_options(machine_root_servers());
  return network;
}

std::filesystem::path window_settings_path() {
  return quorcore::store_folder(SETTINGS_PRODUCT) /
         std::filesystem::path(std::string(SETTINGS_FILE));
}

bool load_check_again() {
  try {
    const nlohmann::ordered_json doc = quorcore::load_json(window_settings_path());
    // A document that is not an object, a missing key and a value of another type, such as the
    // string "true", all read as off.
    const auto it = doc.is_object() ? doc.find(CHECK_AGAIN_KEY) : doc.end();
    return it != doc.end() && it->is_boolean() && it->get<bool>();
  } catch (const std::exception&) {
    // No folder to read from: the box starts off, as on a first run.
    return false;
  }
}

// Lets a failure to read or write reach the caller; the check box's handler turns it into a status
// line.
void save_check_again(bool on) {
  const std::filesystem::path path =
      quorcore::store(SETTINGS_PRODUCT) / std::filesystem::path(std::string(SETTINGS_FILE));
  // Other settings the document may hold later are kept as they are.
  nlohmann::ordered_json doc = quorcore::load_json(path);
  // Setting a string key on an array or a plain value would throw, so such a document is replaced
  // by an empty object.
  if (!doc.is_object()) doc = nlohmann::ordered_json::object();
  doc[std::string(CHECK_AGAIN_KEY)] = on;
  quorcore::save_json(path, doc);
}

Propagation::Propagation(AskOne ask_one, Discover discover)
    : Propagation(ask_one ? through_ask(std::move(ask_one)) : network_window(),
                  std::move(discover)) {}

Propagation::Propagation(WindowNetwork network, Discover discover)
    : app(TITLE, TAGLINE, 1080, 760),
      rows(app.body),
      network_(std::move(network)),
      discover_(discover ? std::move(discover) : Discover(local_resolvers)) {
  // Must come before any painting or tick: those call the clock without testing it, and an empty
  // std::function throws.
  if (!network_.now) network_.now = [] { return WallClock::now(); };
  build();
}

void Propagation::build() {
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

  check_again = ui::check_box(bar, CHECK_AGAIN, [this](bool on) {
    try {
      save_check_again(on);
    } catch (const std::exception& e) {
      app.say("The setting could not be kept: " + quorcore::text::visible(e.what()), theme::WARN);
      // Leaves before the summary is repeated, which would overwrite the warning at once.
      return;
    }
    // Makes the note about the next check appear or vanish with the tick mark. While a lookup
    // runs, its progress text stays.
    if (shown_ && !busy_) app.say(shown_->verdict.summary + due_note(), summary_colour_);
  });
  check_again->setObjectName(QStringLiteral("checkAgain"));
  check_again->setChecked(load_check_again());
  place(check_again).left().margin_left(12);

  verdict = ui::frame(app.body, theme::GROUND);
  verdict->setObjectName(QStringLiteral("verdict"));
  place(verdict).stretch_x();

  rows.pack(ui::Placement().fill_both().expand().below(12));

  // app.root owns the timer and is also the connection's context, so the ticks end with the
  // window.
  ticker_ = new QTimer(app.root);
  ticker_->setInterval(1000);
  QObject::connect(ticker_, &QTimer::timeout, app.root, [this] { tick(); });
  ticker_->start();

  app.say(IDLE);
  // The user clicks into the field before typing: the window itself holds
  // the focus when it opens, so Qt does not hand it to the entry.
  app.root->setFocus();
}

void Propagation::lookup() {
  if (busy_) return;
  std::string name = normalise_domain(domain->text().toStdString());
  if (name.empty()) return;
  start_lookup(std::move(name), rtype->current());
}

// Both strings are taken by value because tick() passes them out of shown_, which is reset below;
// references would dangle.
void Propagation::start_lookup(std::string name, std::string type) {
  // Direct children only: deleting one deletes its descendants too, so a recursive list would hold
  // pointers already freed.
  for (QWidget* child : verdict->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
  rows.clear();
  shown_.reset();
  // Drops the pointers to the labels and the block that have just been deleted.
  countdowns_ = {};
  // The domain as typed, so shown with its hidden characters made visible.
  app.say("Asking " + std::to_string(RESOLVERS.size()) + " resolvers for " +
              quorcore::text::visible(name) + " " + type + "\u2026",
          theme::CYAN);

  // The job captures copies and not the window, so its thread touches no member; only the two
  // callbacks after it use this.
  app.work_with_progress<std::string>(
      [name = std::move(name), type = std::move(type), network = network_,
       discover = discover_](const ui::Progress<std::string>& progress) {
        LookupPlan plan = window_plan(name, type, discover, network.view);
        // The same clock as the countdowns, so a forecast and the tick that waits for it agree on
        // the time.
        plan.currency.now = network.now;
        plan.hooks.on_view = [progress] { progress(std::string(ASKING_SERVERS)); };
        const std::unique_ptr<Engine> engine = network.engine();
        return window_lookup(*engine, plan);
      },
      [this](const std::string& text) { app.say(text, theme::CYAN); },
      [this](std::optional<Run> run, std::optional<std::string> error) {
        paint_run(std::move(run), std::move(error));
      },
      go, BUSY_LABEL);
  // After work returns: the outcome is handled on this thread only later, and
  // a job that could not start leaves the window idle.
  busy_ = true;
}

}  // namespace dns_propagation
