#include "quorcore/ui/job_relay.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace quorcore::ui {
namespace {

void destroy_list(JobRelay::Call* call) {
  while (call) {
    std::unique_ptr<JobRelay::Call> owned(call);
    call = call->next;
  }
}

}  // namespace

std::shared_ptr<JobRelay> JobRelay::make() {
  return std::shared_ptr<JobRelay>(new JobRelay, [](JobRelay* relay) {
    // A QObject is deleted on its own thread: directly there, and from a job
    // thread by a deferred delete that the window thread's queue runs later.
    if (QThread::currentThread() == relay->thread())
      delete relay;
    else
      relay->deleteLater();
  });
}

JobRelay::~JobRelay() {
  destroy_list(inbox_.exchange(nullptr, std::memory_order_acquire));
}

void JobRelay::post(std::unique_ptr<Call> call) {
  Call* node = call.release();
  node->next = inbox_.load(std::memory_order_relaxed);
  while (!inbox_.compare_exchange_weak(node->next, node, std::memory_order_release,
                                       std::memory_order_relaxed)) {
  }
  // Only a wake-up: the event carries nothing, and one event may find several
  // calls, or none when an earlier event already took them.
  QCoreApplication::postEvent(this, new QEvent(QEvent::User));
}

void JobRelay::customEvent(QEvent* /*event*/) {
  // The inbox is a stack: turn what it holds round onto the end of the
  // waiting line, then run the oldest call, one per wake-up.
  Call* taken = inbox_.exchange(nullptr, std::memory_order_acquire);
  Call* ordered = nullptr;
  while (taken) {
    Call* next = taken->next;
    taken->next = ordered;
    ordered = taken;
    taken = next;
  }
  while (ordered) {
    Call* next = ordered->next;
    waiting_.emplace_back(ordered);
    ordered = next;
  }
  if (waiting_.empty()) return;
  const std::unique_ptr<Call> call = std::move(waiting_.front());
  waiting_.pop_front();
  // The call may close the window and with it the last share of the relay:
  // nothing of the relay is touched after it.
  call->run();
}

}  // namespace quorcore::ui
