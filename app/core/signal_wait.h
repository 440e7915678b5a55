#pragma once
// Awaiting one emission of a Qt signal from a coroutine, safely under any number of emissions.
//
//   co_await SignalWait(sender, &Sender::signal);               // true: it came
//   if (!co_await SignalWait(job, &Job::finished, 2s)) ...      // false: time out, or sender gone
//
// The wait owns its receiver, which hears each emission as it happens and schedules at most one
// resumption; the receiver dies with the wait, taking anything still queued for it along. So a
// signal that fires twice in one turn of the event loop, or fires again after the wait has ended,
// reaches nothing that is gone. The waiting coroutine resumes from the event loop, never inside
// the emitter's call.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <utility>

namespace velmor {

namespace detail {

// What one wait hears; lives exactly as long as its SignalWait.
class SignalWaitReceiver : public QObject {
 public:
  enum class Outcome { pending, signalled, timedOut, senderGone };

  void fire(Outcome outcome) {
    // The first word stands: a time out after the signal, or a second emission, changes nothing.
    if (outcome_ != Outcome::pending) return;
    outcome_ = outcome;
    if (limit_) limit_->stop();
    resumeLater();
  }

  void suspend(std::coroutine_handle<> waiting, std::chrono::milliseconds limit) {
    waiting_ = waiting;
    if (outcome_ != Outcome::pending) {
      resumeLater();
      return;
    }
    if (limit.count() < 0) return;
    limit_ = std::make_unique<QTimer>();
    limit_->setSingleShot(true);
    // A coarse timer may fire a little early; a time limit must never be cut short.
    limit_->setTimerType(Qt::PreciseTimer);
    QObject::connect(limit_.get(), &QTimer::timeout, this, [this] { fire(Outcome::timedOut); });
    limit_->start(limit);
  }

  Outcome outcome() const { return outcome_; }

 private:
  void resumeLater() {
    if (!waiting_ || resumeQueued_) return;
    resumeQueued_ = true;
    // Queued on this object: should the wait end otherwise first, the call dies with it.
    QMetaObject::invokeMethod(
        this,
        [this] {
          resumeQueued_ = false;
          // The coroutine usually destroys this object as it goes on; nothing of it is touched after.
          if (auto waiting = std::exchange(waiting_, {})) waiting.resume();
        },
        Qt::QueuedConnection);
  }

  Outcome outcome_ = Outcome::pending;
  std::coroutine_handle<> waiting_;
  bool resumeQueued_ = false;
  std::unique_ptr<QTimer> limit_;
};

}  // namespace detail

class SignalWait {
 public:
  static constexpr std::chrono::milliseconds noLimit{-1};

  // Emissions count from here on. A null or destroyed sender ends the wait with false.
  template <typename Sender, typename Signal>
  SignalWait(const Sender* sender, Signal signal, std::chrono::milliseconds limit = noLimit)
      : receiver_(std::make_unique<detail::SignalWaitReceiver>()), limit_(limit) {
    using Outcome = detail::SignalWaitReceiver::Outcome;
    detail::SignalWaitReceiver* r = receiver_.get();
    if (!sender) {
      r->fire(Outcome::senderGone);
      return;
    }
    QObject::connect(sender, signal, r, [r](auto&&...) { r->fire(Outcome::signalled); }, Qt::DirectConnection);
    QObject::connect(sender, &QObject::destroyed, r, [r] { r->fire(Outcome::senderGone); }, Qt::DirectConnection);
  }
  SignalWait(const SignalWait&) = delete;
  SignalWait& operator=(const SignalWait&) = delete;
  SignalWait(SignalWait&&) = default;
  ~SignalWait() = default;

  bool await_ready() const noexcept { return receiver_->outcome() != detail::SignalWaitReceiver::Outcome::pending; }
  void await_suspend(std::coroutine_handle<> waiting) { receiver_->suspend(waiting, limit_); }
  // True when the signal came; false when the limit passed first or the sender was destroyed.
  bool await_resume() const noexcept { return receiver_->outcome() == detail::SignalWaitReceiver::Outcome::signalled; }

 private:
  std::unique_ptr<detail::SignalWaitReceiver> receiver_;
  std::chrono::milliseconds limit_;
};

}  // namespace velmor
