// A program that closes its window while a long job runs; it must end at
// once, quietly and with exit code 0.
#include <QTimer>
#include <chrono>
#include <thread>

#include "quorcore/ui/app.h"
#include "quorcore/ui/widgets.h"

int main() {
  quorcore::ui::App app("Close test", "closes during a job");
  QPushButton* go = quorcore::ui::button(app.body, "Look up", {});
  app.work(
      [] {
        std::this_thread::sleep_for(std::chrono::seconds(30));
        return 1;
      },
      [](std::optional<int>, std::optional<std::string>) {}, go, "Asking\u2026");
  QTimer::singleShot(300, app.root, [&app] { app.root->close(); });
  return app.run();
}
