// The signal awaiter against what breaks a naive one: several emissions before the loop runs,
// emissions after the wait, a sender that is destroyed, a time limit.

#include "core/signal_wait.h"

#include "backend/await.h"

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace velmor::test {
namespace {

using namespace std::chrono_literals;

class Beacon : public QObject {
  Q_OBJECT
 signals:
  void rang();
  void carried(int value, QString text);
};

// Waits for `rounds` emissions, one wait after another, as a guard loop does.
QCoro::Task<> waitRounds(Beacon* beacon, int rounds, int& woken) {
  for (int i = 0; i < rounds; ++i) {
    if (!co_await SignalWait(beacon, &Beacon::rang)) co_return;
    ++woken;
  }
}

TEST(SignalWait, ManyEmissionsInOneTurnWakeTheWaitOnce) {
  Beacon beacon;
  int woken = 0;
  QCoro::Task<> task = waitRounds(&beacon, 2, woken);
  for (int i = 0; i < 5; ++i) emit beacon.rang();  // all before the loop runs
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(woken, 1);
  // The second wait began after those emissions and hears only later ones.
  emit beacon.rang();
  emit beacon.rang();
  EXPECT_TRUE(QTest::qWaitFor([&] { return task.isReady(); }, 2000));
  EXPECT_EQ(woken, 2);
  // Emissions after every wait has ended reach nothing.
  emit beacon.rang();
  QCoreApplication::processEvents();
  EXPECT_EQ(woken, 2);
}

TEST(SignalWait, ResumesFromTheLoopNotInsideTheEmission) {
  Beacon beacon;
  int woken = 0;
  QCoro::Task<> task = waitRounds(&beacon, 1, woken);
  emit beacon.rang();
  EXPECT_EQ(woken, 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return task.isReady(); }, 2000));
  EXPECT_EQ(woken, 1);
}

TEST(SignalWait, SignalsWithArgumentsAndTheSenderGone) {
  auto beacon = std::make_unique<Beacon>();
  const auto wait = [](Beacon* b) -> QCoro::Task<bool> { co_return co_await SignalWait(b, &Beacon::carried); };
  QCoro::Task<bool> carried = wait(beacon.get());
  emit beacon->carried(7, QStringLiteral("x"));
  emit beacon->carried(8, QStringLiteral("y"));
  EXPECT_TRUE(await(std::move(carried)));

  QCoro::Task<bool> orphaned = wait(beacon.get());
  emit beacon->carried(1, QString());
  beacon.reset();  // destroyed after an emission and before the loop runs
  EXPECT_TRUE(await(std::move(orphaned)));

  auto doomed = std::make_unique<Beacon>();
  QCoro::Task<bool> abandoned = wait(doomed.get());
  doomed.reset();
  EXPECT_FALSE(await(std::move(abandoned)));
  EXPECT_FALSE(await(wait(nullptr)));
}

TEST(SignalWait, TimeLimitEndsTheWaitNeverEarly) {
  Beacon beacon;
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(await([](Beacon* b) -> QCoro::Task<bool> { co_return co_await SignalWait(b, &Beacon::rang, 120ms); }(&beacon)));
  EXPECT_GE(clock.elapsed(), 120);

  // The signal that comes first wins; the limit that passes later changes nothing.
  QCoro::Task<bool> quick = [](Beacon* b) -> QCoro::Task<bool> { co_return co_await SignalWait(b, &Beacon::rang, 50ms); }(&beacon);
  emit beacon.rang();
  EXPECT_TRUE(await(std::move(quick)));
  QTest::qWait(80);
}

}  // namespace
}  // namespace velmor::test

#include "test_signal_wait.moc"
