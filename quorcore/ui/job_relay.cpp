#include "quorcore/ui/job_relay.h"

#include <QThread>

namespace quorcore::ui {

std::shared_ptr<JobRelay> JobRelay::make() {
  return std::shared_ptr<JobRelay>(new JobRelay, [](JobRelay* relay) {
    // A QObject is deleted on its own thread: directly there, and from a job
    // thread by a deferred delete that the window thread's queue runs after
    // the calls already posted to it.
    if (QThread::currentThread() == relay->thread())
      delete relay;
    else
      relay->deleteLater();
  });
}

}  // namespace quorcore::ui
