// The way a job's outcome travels from its thread to the window thread: a
// call posted with QMetaObject::invokeMethod to a context object that App
// owns, so that Qt's own event queue carries it, in posting order.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <atomic>
#include <type_traits>
#include <utility>

#ifdef QUORVEL_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace quorcore::ui {

// Shared by App and every job it started; not a QObject, so the last owner
// may let go of it on any thread.
//
// While App lives, a job posts its call to the context object; App's
// destructor destroys that object, and Qt drops every call still queued for
// it. A post must never reach the object while it is destroyed, nor
// afterwards, and a job may end at any moment: so a job announces its post
// (`posting_`) before it looks at `closed_`, and close() sets `closed_`
// before it looks at `posting_`. Both sides use sequentially consistent
// operations, so at least one of them sees the other: either the job sees
// the App closed and posts nothing, or close() sees the post under way and
// waits for it to leave invokeMethod, which takes microseconds. A job never
// waits for anything.
class Handoff {
 public:
  // `context` lives on the window thread and outlives every post, as
  // close() ensures.
  explicit Handoff(QObject* context) : context_(context) {}
  Handoff(const Handoff&) = delete;
  Handoff& operator=(const Handoff&) = delete;

  // Any thread: queues `call` to run on the context's thread, unless close()
  // has begun. A call that is not queued is destroyed here, unrun.
  template <class Call>
  void post(Call&& call);

  // The window thread, before the context goes: when this returns, no post
  // is under way and none will start.
  void close();

 private:
  // Leaves `posting_` however the post ends, a failed allocation included,
  // so close() can never wait for a post that is gone.
  struct Announce {
    explicit Announce(std::atomic<int>& count) : count_(count) { count_.fetch_add(1); }
    Announce(const Announce&) = delete;
    Announce& operator=(const Announce&) = delete;
    ~Announce() { count_.fetch_sub(1, std::memory_order_release); }
    std::atomic<int>& count_;
  };

  QObject* const context_;
  std::atomic<bool> closed_{false};
  std::atomic<int> posting_{0};
};

template <class Call>
void Handoff::post(Call&& call) {
  const Announce announce(posting_);
  if (closed_.load()) return;
  QMetaObject::invokeMethod(context_, std::forward<Call>(call), Qt::QueuedConnection);
}

// What a posted call carries across: `T` moves in on the job thread and is
// opened on the window thread.
//
// Debian's Qt is not built for ThreadSanitizer, so it cannot see the locks
// with which Qt's event queue orders the hand-over. In the tsan build each
// move tells it: the last move of a parcel, into the slot object that
// invokeMethod allocates, releases at the parcel's final address once
// everything the job wrote is in place; opening it, or destroying it unrun,
// acquires there before anything of it is read. Elsewhere both are nothing.
template <class T>
class Parcel {
 public:
  explicit Parcel(T value) : value_(std::move(value)) {}
  Parcel(Parcel&& other) noexcept(std::is_nothrow_move_constructible_v<T>)
      : value_(std::move(other.value_)) {
    released(this);
  }
  Parcel(const Parcel&) = delete;
  Parcel& operator=(const Parcel&) = delete;
  Parcel& operator=(Parcel&&) = delete;
  ~Parcel() { acquired(this); }

  T& open() {
    acquired(this);
    return value_;
  }

 private:
  static void released([[maybe_unused]] void* at) {
#ifdef QUORVEL_TSAN
    __tsan_release(at);
#endif
  }
  static void acquired([[maybe_unused]] void* at) {
#ifdef QUORVEL_TSAN
    __tsan_acquire(at);
#endif
  }

  T value_;
};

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
