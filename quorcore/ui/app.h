// The main window of a tool: title strip with badges, tagline, body, footer
// with status line and website link; and the job runner for slow work.
#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include "quorcore/ui/frame.h"
#include "quorcore/ui/handoff.h"
#include "quorcore/ui/label.h"

class QApplication;
class QPushButton;
class QWidget;

namespace quorcore::ui {

// A job's way to say how it is getting on: each call posts `value` through
// the hand-over of the App that started the job, and the job's `show` gets
// it on the window thread, in the order posted and before the job's
// outcome. Once the App has gone nothing is posted. Any thread may call it.
template <class T>
class Progress {
 public:
  using Show = std::function<void(T)>;
  Progress(std::shared_ptr<Handoff> handoff, std::shared_ptr<const Show> show)
      : handoff_(std::move(handoff)), show_(std::move(show)) {}

  void operator()(T value) const {
    handoff_->post([parcel = Parcel<Posted>(Posted{show_, std::move(value)})]() mutable {
      Posted& posted = parcel.open();
      (*posted.show)(std::move(posted.value));
    });
  }

 private:
  struct Posted {
    std::shared_ptr<const Show> show;
    T value;
  };
  std::shared_ptr<Handoff> handoff_;
  std::shared_ptr<const Show> show_;
};

class App {
 public:
  // Builds the window "Quorvel <title>", width x height pixels, no smaller
  // than 880 x 600, on GROUND. The icon is read from resource(icon) if it
  // can be; otherwise the window keeps the default icon, silently. Makes the
  // QApplication too when the program has none yet.
  App(std::string_view title, std::string_view tagline, int width = 1040, int height = 740,
      std::string_view icon = "icon.ico");
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  // Destroys the window. A job still running is abandoned: its done never
  // runs, not even when its outcome is already queued, and it touches
  // nothing of this App when it ends.
  ~App();

  QWidget* root;      // the top-level window; owns every widget below
  Frame* head_right;  // right end of the title strip, for badges
  Frame* body;        // the tool's own content, stretched both ways
  Label* status;      // the status line (INK_3, MONO, empty at first)

  // Sets the status line's text and colour (INK_3 when none) and lays out
  // and repaints the window at once, without handling any input.
  void say(std::string_view text, std::optional<std::string_view> colour = std::nullopt);

  // Adds `text` in `colour` (MONO, on GROUND) to head_right after the
  // badges already there, 14 pixels from the one before.
  void badge(std::string_view text, std::string_view colour);

  // Shows the window and runs the event loop until the window is closed.
  // Returns the loop's exit code (0 after a close).
  int run();

  // Runs `fn()` on a new detached thread and hands its outcome to
  // `done(result, error)` on the window thread; exactly one of the two holds
  // a value. Any exception from fn becomes the error: what() of a
  // std::exception, a fixed text for anything else. With a `button`, its
  // caption is kept, it is disabled and shows `busy_label` until the job
  // ends; then it is enabled (whatever its state before) with the kept
  // caption, just before `done` runs. Returns at once. fn must not touch
  // widgets: it runs on the job thread with what it captured.
  template <class Fn, class Done>
  void work(Fn fn, Done done, QPushButton* button = nullptr,
            std::string_view busy_label = "Working…");

  // The same for a job that says how it is getting on: `fn(progress)` runs
  // on the job thread, and each `progress(value)` reaches `show(value)` on
  // the window thread before `done`. `show` must not outlive what it
  // touches; it is dropped, unrun, once the App has gone.
  template <class T, class Fn, class Done>
  void work_with_progress(Fn fn, std::function<void(T)> show, Done done,
                          QPushButton* button = nullptr, std::string_view busy_label = "Working…");

  // The error text for a job that threw something that is not a
  // std::exception.
  static constexpr std::string_view UNEXPECTED_FAILURE = "unexpected failure";

 private:
  static void begin_busy(QPushButton* button, std::string_view busy_label);
  static void end_busy(QPushButton* button, const QString& caption);

  std::unique_ptr<QApplication> own_app_;
  // The object the jobs' outcomes are posted to, on the window thread;
  // destroying it drops every outcome still queued.
  std::unique_ptr<QObject> context_;
  std::shared_ptr<Handoff> handoff_;
};

template <class Fn, class Done>
void App::work(Fn fn, Done done, QPushButton* button, std::string_view busy_label) {
  using T = std::invoke_result_t<Fn&>;
  static_assert(!std::is_void_v<T>, "a job returns the value its completion receives");
  using Result = std::optional<std::decay_t<T>>;
  using Error = std::optional<std::string>;

  // Everything the window thread needs once the job is over.
  struct Outcome {
    Done done;
    ButtonGuard guard;
    QString caption;
    Result result;
    Error error;
  };
  Outcome outcome{
      std::move(done), ButtonGuard(button), button ? button->text() : QString(), {}, {}};

  // The thread co-owns the hand-over, never the window: once the App has
  // gone, its outcome is dropped on the thread itself.
  std::thread([handoff = handoff_, fn = std::move(fn), outcome = std::move(outcome)]() mutable {
    try {
      outcome.result.emplace(fn());
    } catch (const std::exception& e) {
      outcome.error.emplace(e.what());
    } catch (...) {
      outcome.error.emplace(UNEXPECTED_FAILURE);
    }
    handoff->post([parcel = Parcel<Outcome>(std::move(outcome))]() mutable {
      Outcome& o = parcel.open();
      end_busy(o.guard.get(), o.caption);
      o.done(std::move(o.result), std::move(o.error));
    });
  }).detach();
  // Only once the thread runs: a thread that cannot start throws from here and
  // leaves the button as it was. The outcome cannot overtake this, since it
  // is handled on this thread after work returns.
  begin_busy(button, busy_label);
}

template <class T, class Fn, class Done>
void App::work_with_progress(Fn fn, std::function<void(T)> show, Done done, QPushButton* button,
                             std::string_view busy_label) {
  const Progress<T> progress(handoff_,
                             std::make_shared<const typename Progress<T>::Show>(std::move(show)));
  work([fn = std::move(fn), progress]() mutable { return fn(progress); }, std::move(done), button,
       busy_label);
}

}  // namespace quorcore::ui
