// Fakes for the window's lookup job, so window tests never touch a network:
// a scripted ask, a countable discovery, and a gate that holds every query
// until the test opens it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "quorcore/dnsq.h"
#include "quorcore/ui.h"
#include "tools/dns_propagation/window/window.h"

#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace window_test {

using dns_propagation::AskOne;
using dns_propagation::Discover;
using dns_propagation::Propagation;
using dns_propagation::ResolverResult;
using Answers = std::vector<std::string>;

// Holds every query until open() (or its destruction, so that a failing
// test never leaves a job thread stuck).
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// What the fake resolvers say, shared by the test and the job threads.
struct Script {
  // Server address -> answers; a server not listed fails with DnsError.
  std::map<std::string, Answers, std::less<>> answers;
  Answers otherwise{"192.0.2.1"};
  bool everyone_answers = true;    // servers not listed give `otherwise`
  std::string whole_job_failure;   // non-empty: ask throws std::runtime_error
  std::vector<std::string> local;  // the machine's own resolvers
  std::shared_ptr<Gate> gate;      // non-null: every ask waits on it
  std::atomic<int> discoveries{0};
  std::atomic<int> asks{0};
};

inline AskOne fake_ask(std::shared_ptr<Script> script) {
  return [script](std::string_view server, std::string_view name, std::string_view,
                  double) -> Answers {
    ++script->asks;
    if (script->gate) script->gate->pass();
    if (!script->whole_job_failure.empty()) throw std::runtime_error(script->whole_job_failure);
    if (name.size() > 253) throw quorcore::dnsq::DnsError("name too long");
    if (auto it = script->answers.find(server); it != script->answers.end()) return it->second;
    if (script->everyone_answers) return script->otherwise;
    throw quorcore::dnsq::DnsError("timed out");
  };
}

inline Discover fake_discover(std::shared_ptr<Script> script) {
  return [script] {
    ++script->discoveries;
    return script->local;
  };
}

// A window wired to `script`.
inline std::unique_ptr<Propagation> window_for(const std::shared_ptr<Script>& script) {
  return std::make_unique<Propagation>(fake_ask(script), fake_discover(script));
}

// Waits (bounded) for the job to be handed back; false if it never was.
inline bool finishes(const Propagation& p) {
  return QTest::qWaitFor([&] { return !p.busy(); }, 20000);
}

// The window's widgets are found as a test finds them, by the objectName
// that says what each is for, never through Propagation's own fields.

// The open window: the one top-level widget the kit names "root".
inline QWidget* root() {
  QWidget* found = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() != QLatin1String("root")) continue;
    if (found) ADD_FAILURE() << "more than one window is open";
    found = w;
  }
  if (!found) ADD_FAILURE() << "no window is open";
  return found;
}

// Every widget named `name` below `parent`, in the order they were made.
template <class W = quorcore::ui::Label>
QList<W*> named(const QWidget* parent, const char* name) {
  return parent->findChildren<W*>(QString::fromLatin1(name));
}

// The one widget of the window named `name`.
template <class W = QWidget>
W* the(const char* name) {
  const QWidget* top = root();
  if (!top) return nullptr;
  const QList<W*> found = named<W>(top, name);
  if (found.size() != 1) {
    ADD_FAILURE() << found.size() << " widgets named " << name;
    return nullptr;
  }
  return found.front();
}

inline QStringList texts(const QList<quorcore::ui::Label*>& labels) {
  QStringList out;
  for (const auto* l : labels) out << l->text();
  return out;
}

// The lines of every text block named `name` below `parent`, in order.
inline std::vector<quorcore::ui::TextBlock::Line> lines(const QWidget* parent, const char* name) {
  std::vector<quorcore::ui::TextBlock::Line> out;
  for (const auto* block : named<quorcore::ui::TextBlock>(parent, name))
    out.insert(out.end(), block->lines().begin(), block->lines().end());
  return out;
}
inline QStringList line_texts(const QWidget* parent, const char* name) {
  QStringList out;
  for (const auto& line : lines(parent, name)) out << line.text;
  return out;
}

// What the rows show as answers, one entry per record.
inline QStringList answers_in(const QWidget* parent) {
  return line_texts(parent, "rowAnswers");
}

// The verdict box's disagreement: each group's count line, then its
// members line.
inline QStringList counts_in(const QWidget* parent) {
  QStringList all = line_texts(parent, "verdictGroups"), out;
  for (qsizetype i = 0; i < all.size(); i += 2) out << all[i];
  return out;
}
inline QStringList members_in(const QWidget* parent) {
  QStringList all = line_texts(parent, "verdictGroups"), out;
  for (qsizetype i = 1; i < all.size(); i += 2) out << all[i];
  return out;
}

// The window's own widgets, by name.
inline quorcore::ui::Entry* domain() {
  return the<quorcore::ui::Entry>("domain");
}
inline dns_propagation::TypePicker* rtype() {
  return the<dns_propagation::TypePicker>("rtype");
}
inline QPushButton* go() {
  return the<QPushButton>("go");
}
inline quorcore::ui::Label* status() {
  return the<quorcore::ui::Label>("status");
}
inline QWidget* verdict() {
  return the("verdict");
}
inline QWidget* rows() {
  return the("scroller_inner");
}

// The text colour of a label, and a theme colour, in the same spelling.
inline QString ink(const QWidget* w) {
  return w->palette().color(QPalette::WindowText).name();
}
inline QString hex(std::string_view theme_colour) {
  return quorcore::ui::colour(theme_colour).name();
}

inline ResolverResult ok(std::string name, Answers answers) {
  return {std::move(name), "192.0.2.53", true, std::move(answers), std::nullopt};
}
inline ResolverResult failed(std::string name, std::string error) {
  return {std::move(name), "192.0.2.54", false, {}, std::move(error)};
}

}  // namespace window_test
