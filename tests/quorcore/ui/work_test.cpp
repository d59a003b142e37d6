#include <gtest/gtest.h>

#include <QEventLoop>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "quorcore/ui/app.h"
#include "quorcore/ui/widgets.h"

namespace ui = quorcore::ui;

namespace {

// Holds a job on its thread until the test opens it.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// What a job's completion saw, and the button's state at that moment.
struct Outcome {
  bool ran = false;
  std::optional<int> result;
  std::optional<std::string> error;
  bool button_enabled = false;
  QString button_text;
};

class Work : public ::testing::Test {
 protected:
  ui::App app{"T", "t"};
  QPushButton* go = ui::button(app.body, "Look up", {});
  Outcome seen;

  auto completion(QPushButton* watched) {
    return [this, watched](std::optional<int> result, std::optional<std::string> error) {
      seen.ran = true;
      seen.result = result;
      seen.error = std::move(error);
      if (watched) {
        seen.button_enabled = watched->isEnabled();
        seen.button_text = watched->text();
      }
    };
  }
};

TEST_F(Work, ButtonIsBusyUntilDoneThenRestored) {
  auto gate = std::make_shared<Gate>();
  app.work(
      [gate] {
        gate->wait();
        return 42;
      },
      completion(go), go, "Asking\xE2\x80\xA6");

  EXPECT_FALSE(go->isEnabled());
  EXPECT_EQ(go->text(), "Asking\u2026");
  QTest::qWait(20);
  EXPECT_FALSE(seen.ran);

  gate->open();
  QTRY_VERIFY(seen.ran);
  EXPECT_EQ(seen.result, 42);
  EXPECT_EQ(seen.error, std::nullopt);
  // Restored before done runs.
  EXPECT_TRUE(seen.button_enabled);
  EXPECT_EQ(seen.button_text, "Look up");
}

TEST_F(Work, FailuresBecomeTheErrorAndStillRestoreTheButton) {
  struct Case {
    const char* name;
    std::function<int()> fn;
    std::string error;
  };
  const Case cases[] = {
      {"std::exception", []() -> int { throw std::runtime_error("resolver table is empty"); },
       "resolver table is empty"},
      {"anything else", []() -> int { throw 7; }, std::string(ui::App::UNEXPECTED_FAILURE)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seen = {};
    app.work(c.fn, completion(go), go);
    EXPECT_EQ(go->text(), "Working\u2026");
    QTRY_VERIFY(seen.ran);
    EXPECT_EQ(seen.result, std::nullopt);
    EXPECT_EQ(seen.error, c.error);
    EXPECT_TRUE(go->isEnabled());
    EXPECT_EQ(go->text(), "Look up");
  }
}

TEST_F(Work, WithoutAButtonTouchesNone) {
  app.work([] { return 5; }, completion(nullptr));
  EXPECT_TRUE(go->isEnabled());
  QTRY_VERIFY(seen.ran);
  EXPECT_EQ(seen.result, 5);
  EXPECT_EQ(go->text(), "Look up");
}

TEST_F(Work, ButtonDisabledBeforeIsEnabledAfter) {
  go->setEnabled(false);
  app.work([] { return 1; }, completion(go), go);
  QTRY_VERIFY(seen.ran);
  EXPECT_TRUE(go->isEnabled());
}

TEST_F(Work, ButtonDestroyedDuringTheJobIsLeftAlone) {
  auto gate = std::make_shared<Gate>();
  app.work(
      [gate] {
        gate->wait();
        return 3;
      },
      completion(nullptr), go);
  delete go;
  gate->open();
  QTRY_VERIFY(seen.ran);
  EXPECT_EQ(seen.result, 3);
}

TEST_F(Work, ResultsMayBeMoveOnly) {
  std::optional<std::unique_ptr<int>> got;
  app.work([] { return std::make_unique<int>(9); },
           [&](std::optional<std::unique_ptr<int>> r, std::optional<std::string>) {
             got = std::move(r);
           });
  QTRY_VERIFY(got.has_value());
  EXPECT_EQ(**got, 9);
}

TEST(WorkAfterClose, JobThatEndsAfterTheAppIsGoneTouchesNothing) {
  auto gate = std::make_shared<Gate>();
  auto finished = std::make_shared<Gate>();
  bool done_ran = false;
  {
    ui::App app("T", "t");
    QPushButton* go = ui::button(app.body, "Look up", {});
    app.work(
        [gate, finished] {
          gate->wait();
          finished->open();
          return 1;
        },
        [&](std::optional<int>, std::optional<std::string>) { done_ran = true; }, go);
  }
  gate->open();
  finished->wait();
  // Let the posted call (and the relay's deferred delete) come through.
  QTest::qWait(50);
  EXPECT_FALSE(done_ran);
}

// A completion may close the window; the outcomes already queued behind it
// then find no App and are dropped.
TEST(WorkAfterClose, CompletionThatDestroysTheAppDropsTheOutcomesQueuedBehindIt) {
  auto app = std::make_unique<ui::App>("T", "t");
  std::vector<int> ran;
  for (int n : {1, 2, 3}) {
    // The thread lets go of what fn captured only after posting, so the
    // token tells when this outcome is queued.
    auto token = std::make_shared<int>(n);
    app->work([token] { return *token; },
              [&ran, &app, n](std::optional<int>, std::optional<std::string>) {
                ran.push_back(n);
                if (n == 1) app.reset();
              });
    while (token.use_count() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  QTRY_VERIFY(!app);
  QTest::qWait(50);
  EXPECT_EQ(ran, std::vector<int>{1});
}

// Jobs that end while their App is being destroyed, some posting as the
// window goes: none may run its completion or touch what is gone.
TEST(WorkAfterClose, JobsEndingAsTheAppGoesNeverRunTheirCompletion) {
  auto ran = std::make_shared<std::atomic<int>>(0);
  for (int round = 0; round < 30; ++round) {
    auto app = std::make_unique<ui::App>("T", "t");
    QPushButton* go = ui::button(app->body, "Look up", {});
    for (int n = 0; n < 4; ++n) {
      app->work([n] { return n; },
                [ran](std::optional<int>, std::optional<std::string>) { ++*ran; }, go);
    }
    app.reset();
  }
  QTest::qWait(100);
  EXPECT_EQ(*ran, 0);
}

}  // namespace

namespace {

// A completion that opens a modal loop (a message box, say) sees the later
// completions run inside that loop, still in the order their jobs ended.
TEST_F(Work, CompletionsRunInOrderEvenInsideAModalLoop) {
  std::vector<int> order;
  Gate third;
  QEventLoop modal;
  const auto record = [&](int n) {
    return [&, n](std::optional<int>, std::optional<std::string>) {
      order.push_back(n);
      if (n == 1) {
        third.open();
        QTimer::singleShot(5000, &modal, &QEventLoop::quit);
        modal.exec();
      }
      if (order.size() == 3) modal.quit();
    };
  };
  // A job's thread lets go of what its fn captured only after posting the
  // outcome, so a token it holds tells when the outcome is queued. Both are
  // queued, in this order, before the window thread looks at either.
  for (int n : {1, 2}) {
    auto token = std::make_shared<int>(n);
    app.work([token] { return *token; }, record(n));
    while (token.use_count() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  app.work(
      [&] {
        third.wait();
        return 3;
      },
      record(3));
  QTRY_COMPARE_WITH_TIMEOUT(order.size(), std::size_t{3}, 10000);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
