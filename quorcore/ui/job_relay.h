// The hand-over point between job threads and the window thread.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <utility>

namespace quorcore::ui {

// Lives on the window thread and receives the calls that job threads post.
// App and every running job share it (std::shared_ptr), so it is still alive
// whenever a job posts. `alive` is read and written only on the window
// thread: App clears it when it goes, and posted calls then do nothing. The
// last owner to let go deletes it on the window thread: at once if that is
// the window thread, otherwise through the window thread's event queue, after
// any call still waiting there.
class JobRelay : public QObject {
 public:
  bool alive = true;

  static std::shared_ptr<JobRelay> make();
};

// Queues `call` to run on the relay's thread; safe from any thread while
// the caller holds a share of the relay.
template <class Call>
void post_to_window(JobRelay* relay, Call&& call) {
  QMetaObject::invokeMethod(relay, std::forward<Call>(call), Qt::QueuedConnection);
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
