// The hand-over point between job threads and the window thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <atomic>
#include <deque>
#include <memory>
#include <type_traits>
#include <utility>

class QEvent;

namespace quorcore::ui {

// Lives on the window thread and runs the calls that job threads post.
// App and every running job share it (std::shared_ptr), so it is still alive
// whenever a job posts. `alive` is read and written only on the window
// thread: App clears it when it goes, and posted calls then do nothing. The
// last owner to let go deletes it on the window thread: at once if that is
// the window thread, otherwise through the window thread's event queue.
//
// A posted call travels in the relay's own inbox, a lock-free list that a job
// thread pushes with release and the window thread takes with acquire; Qt's
// event queue only wakes the window thread, once per call, and each wake-up
// runs the oldest call waiting: calls run in posting order even when one of
// them opens a modal dialog whose loop delivers the next wake-ups. The
// captures of a call therefore cross threads through an ordering that every
// tool can see, ThreadSanitizer included, rather than through Qt's futexes.
class JobRelay : public QObject {
 public:
  struct Call {
    virtual ~Call() = default;
    virtual void run() = 0;
    Call* next = nullptr;
  };

  bool alive = true;

  static std::shared_ptr<JobRelay> make();
  ~JobRelay() override;

  // Queues `call` to run on the window thread; safe from any thread while the
  // caller holds a share of the relay. Takes ownership.
  void post(std::unique_ptr<Call> call);

 protected:
  void customEvent(QEvent* event) override;

 private:
  JobRelay() = default;
  std::atomic<Call*> inbox_{nullptr};
  std::deque<std::unique_ptr<Call>> waiting_;  // window thread only
};

// Queues `call` to run on the relay's thread; safe from any thread while the
// caller holds a share of the relay.
template <class Fn>
void post_to_window(JobRelay* relay, Fn&& call) {
  struct Posted final : JobRelay::Call {
    explicit Posted(std::decay_t<Fn>&& f) : fn(std::move(f)) {}
    void run() override { fn(); }
    std::decay_t<Fn> fn;
  };
  relay->post(std::make_unique<Posted>(std::forward<Fn>(call)));
}

// The busy button of a job, as a weak reference that only the window thread
// dereferences; a button destroyed during the job is left alone.
class ButtonGuard {
 public:
  explicit ButtonGuard(QPushButton* button) : button_(button) {}
  QPushButton* get() const { return button_.data(); }

 private:
  QPointer<QPushButton> button_;
};

}  // namespace quorcore::ui
