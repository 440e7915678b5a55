/*
 * Plays scripted tunnel events in place of a real tunnel. A start or stop picks a queued script or
 * a default, takes a new generation number and hands both to the step runner, which publishes
 * undelayed steps within the call and leaves later ones to timers. A newer generation silences the
 * older script. A stop with events still to come is also marked as due, and starts and quiet stops
 * wait for that mark to clear.
 */
#include "fake_vpn_bridge.h"

#include "core/signal_wait.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QTimer>

#include <stdexcept>

namespace velmor {

FakeVpnBridge::FakeVpnBridge(QObject* parent) : VpnBridge(parent) {}

FakeVpnBridge::StartScript FakeVpnBridge::connects(std::chrono::milliseconds delay) {
  StartScript s;
  s.events = {Step{{}, VpnEvent{VpnState::connecting, {}}}, Step{delay, VpnEvent{VpnState::connected, {}}}};
  return s;
}

FakeVpnBridge::StartScript FakeVpnBridge::refuses() {
  StartScript s;
  s.outcome = StartScript::Outcome::refused;
  return s;
}

FakeVpnBridge::StartScript FakeVpnBridge::throwsPlatformError(QString code, QString message) {
  StartScript s;
  s.outcome = StartScript::Outcome::platformError;
  s.errorCode = std::move(code);
  s.errorMessage = std::move(message);
  s.events = {Step{{}, VpnEvent{VpnState::connecting, {}}}};
  return s;
}

FakeVpnBridge::StartScript FakeVpnBridge::throwsOther(QString what) {
  StartScript s;
  s.outcome = StartScript::Outcome::otherFailure;
  s.errorMessage = std::move(what);
  s.events = {Step{{}, VpnEvent{VpnState::connecting, {}}}};
  return s;
}

void FakeVpnBridge::send(const VpnEvent& event) {
  // Disconnecting keeps the flag as it was: after connected it stays true until disconnected, but
  // from idle it stays false.
  up_ = event.state == VpnState::connecting || event.state == VpnState::connected ||
        (up_ && event.state == VpnState::disconnecting);
  publish(event);
}

void FakeVpnBridge::run(QList<Step> steps, quint64 generation) {
  // Only the stop that is still marked as due clears the mark; the end of a start's script, or of
  // a superseded stop, changes nothing here.
  const auto settled = [this, generation] {
    if (stopDue_ != generation) return;
    stopDue_ = 0;
    emit stopSettled();
  };
  while (!steps.isEmpty() && generation == generation_) {
    Step step = steps.takeFirst();
    if (step.delay.count() > 0) {
      // Each delay counts from the step before, so delays of 10 and 20 ms publish at 10 and 30 ms.
      QTimer::singleShot(step.delay, this, [this, step, rest = std::move(steps), generation]() mutable {
        if (generation != generation_) return;
        send(step.event);
        run(std::move(rest), generation);
      });
      return;
    }
    send(step.event);
  }
  settled();
}

QCoro::Task<> FakeVpnBridge::stopFinished() {
  // Checked before each read of the mark, since the bridge may be destroyed during the wait; the
  // loop also covers another stop falling due before this one resumes.
  const QPointer<FakeVpnBridge> self(this);
  while (self && stopDue_ != 0) co_await SignalWait(this, &FakeVpnBridge::stopSettled);
}

quint64 FakeVpnBridge::nextGeneration() {
  // Whatever is still due from an earlier call is dropped, a stop's events too.
  if (stopDue_ != 0) {
    // Cleared before the signal, so that a woken waiter finds no stop due.
    stopDue_ = 0;
    emit stopSettled();
  }
  return ++generation_;
}

void FakeVpnBridge::emitState(VpnState state, std::optional<QString> message) {
  nextGeneration();
  send(VpnEvent{state, std::move(message)});
}

QCoro::Task<bool> FakeVpnBridge::start(QString config) {
  startConfigs_.append(std::move(config));
  const QPointer<FakeVpnBridge> self(this);
  co_await stopFinished();
  if (!self) co_return false;
  // Chosen after the wait, so a script queued meanwhile still counts.
  StartScript script = defaultStart_;
  if (!starts_.empty()) {
    script = std::move(starts_.front());
    starts_.pop_front();
  }
  run(script.events, nextGeneration());
  if (script.duration.count() > 0) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(script.duration);
    co_await timer;
    if (!self) co_return false;
  }
  switch (script.outcome) {
    case StartScript::Outcome::started: co_return true;
    case StartScript::Outcome::refused: co_return false;
    case StartScript::Outcome::platformError: throw PlatformError(script.errorCode, script.errorMessage);
    case StartScript::Outcome::otherFailure: throw std::runtime_error(script.errorMessage.toStdString());
  }
  co_return true;
}

QCoro::Task<> FakeVpnBridge::stop(bool quiet) {
  stopCalls_.append(quiet);
  if (quiet) {
    const QPointer<FakeVpnBridge> self(this);
    co_await stopFinished();
    if (!self) co_return;
  }
  StopScript script;
  if (!stops_.empty()) {
    script = std::move(stops_.front());
    stops_.pop_front();
  } else if (!quiet) {
    if (up_) {
      script.events = {Step{{}, VpnEvent{VpnState::disconnecting, {}}},
                       Step{stopDelay_, VpnEvent{VpnState::disconnected, {}}}};
    } else {
      script.events = {Step{{}, VpnEvent{VpnState::disconnected, {}}}};
    }
  }
  // A quiet stop without a script publishes nothing that would lower the flag.
  if (quiet) up_ = false;
  const quint64 generation = nextGeneration();
  // Marked before the run, because a script without delays finishes inside it and must find its
  // own generation to clear.
  if (!script.events.isEmpty()) stopDue_ = generation;
  run(script.events, generation);
  // Delayed events still follow the exception, and the stop stays due until the last.
  if (script.fail) throw std::runtime_error("fake stop failure");
  co_return;
}

QCoro::Task<std::optional<VpnStats>> FakeVpnBridge::stats() {
  ++statsCalls_;
  co_return std::optional<VpnStats>(stats_);  // QCoro 0.8 moves from any returned lvalue
}

}  // namespace velmor
