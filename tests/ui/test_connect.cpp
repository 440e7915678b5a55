// The connect button, the status line, the live and session cards and the ping graph's geometry.
#include "controls/connect_button.h"
#include "controls/status_text.h"
#include "screens/home/live_card.h"
#include "screens/home/session_card.h"
#include "controls/text_field.h"
#include "support/connect_harness.h"

#include <QAccessible>
#include <QPaintEvent>
#include <QTest>

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace velmor::test {
namespace {

using namespace std::chrono_literals;

QAccessibleInterface* accessible(QWidget* w) { return QAccessible::queryAccessibleInterface(w); }

TEST(ConnectButton, WhileBusyTapsAreIgnoredNothingPressesAndItIsAnnouncedDisabled) {
  UiApp app;
  ASSERT_TRUE(signIn(app, profileWithRelay()));
  ConnectButton* button = homeOf(app)->connectButton();
  EXPECT_TRUE(accessible(button)->role() == QAccessible::Button || accessible(button)->role() == QAccessible::PushButton);
  EXPECT_FALSE(accessible(button)->state().disabled);
  EXPECT_EQ(accessible(button)->text(QAccessible::Name), QStringLiteral("اتصال"));

  // A start that takes a while keeps the state busy.
  FakeVpnBridge::StartScript slow = FakeVpnBridge::connects(1h);
  // The start has to last long enough for the test to see the busy state and to press the button
  // during it.
  slow.duration = 400ms;
  app.vpn->queueStart(slow);
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(UiApp::waitFor([&] { return app.state->busy(); }));
  EXPECT_TRUE(accessible(button)->state().disabled);
  // Press and release are sent separately so that the pressed look can be checked in between: the
  // button must not go down, and its scale must still be heading for 1.0.
  QTest::mousePress(button, Qt::LeftButton);
  EXPECT_FALSE(button->isDown());
  EXPECT_DOUBLE_EQ(button->scaleAnimation().endValue().toReal(), 1.0);
  QTest::mouseRelease(button, Qt::LeftButton);
  // The ignored tap led neither to a second start nor to a stop; the one start is from the first
  // click.
  EXPECT_EQ(app.vpn->startConfigs().size(), 1);
  EXPECT_TRUE(app.vpn->stopCalls().isEmpty());

  // Connecting and no longer busy: the engine's confirmation is awaited, and a tap disconnects.
  ASSERT_TRUE(UiApp::waitFor([&] { return !app.state->busy(); }));
  // The start script was made with an hour, so the state is still connecting here although the
  // start call has returned.
  EXPECT_EQ(app.state->vpnState(), VpnState::connecting);
  EXPECT_FALSE(accessible(button)->state().disabled);
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(UiApp::waitFor([&] { return app.state->vpnState() == VpnState::disconnected && !app.state->busy(); }));
  // The tap while connecting counts as a stop and not as a new start: one stop, and still the one
  // start from before.
  EXPECT_EQ(app.vpn->stopCalls().size(), 1);
  EXPECT_EQ(app.vpn->startConfigs().size(), 1);
}

TEST(ConnectButton, PressScalesTo95PercentOver120MsAndHapticsFollowTapsAndConnecting) {
  QList<ConnectButton::Haptic> felt;
  int taps = 0;
  ConnectButton button(VpnState::disconnected, [&] { ++taps; });
  button.setHaptics([&](ConnectButton::Haptic h) { felt.append(h); });
  button.show();
  QTest::mousePress(&button, Qt::LeftButton);
  EXPECT_EQ(button.scaleAnimation().duration(), 120);
  EXPECT_DOUBLE_EQ(button.scaleAnimation().endValue().toReal(), 0.95);
  // Moves the animation to its end by hand, so the final scale can be read without waiting 120 ms.
  button.scaleAnimation().setCurrentTime(120);
  EXPECT_DOUBLE_EQ(button.scale(), 0.95);
  QTest::mouseRelease(&button, Qt::LeftButton);
  button.scaleAnimation().setCurrentTime(120);
  EXPECT_DOUBLE_EQ(button.scale(), 1.0);
  EXPECT_EQ(taps, 1);
  // The state is set directly, without a tap, so the second haptic below can only come from the
  // change to connected; the first came from the tap.
  button.setState(VpnState::connected);
  EXPECT_EQ(felt, (QList<ConnectButton::Haptic>{ConnectButton::Haptic::medium, ConnectButton::Haptic::light}));
  EXPECT_EQ(accessible(&button)->text(QAccessible::Name), QStringLiteral("قطع اتصال"));
}

TEST(ConnectButton, TheRingTurnsPerStateAndStandsStillAtItsAngle) {
  ConnectButton button(VpnState::disconnected, [] {});
  EXPECT_NE(button.spin().state(), QAbstractAnimation::Running);

  const struct {
    VpnState state;
    std::optional<int> periodMs;
  } cases[] = {{VpnState::connecting, 1100}, {VpnState::connected, 4000}, {VpnState::disconnecting, 1100},
               {VpnState::error, std::nullopt}, {VpnState::disconnected, std::nullopt}};
  for (const auto& c : cases) {
    // One button goes through all the cases in order, so error, following disconnecting, also
    // shows that a running turn is stopped.
    button.setState(c.state);
    if (c.periodMs) {
      EXPECT_EQ(button.spin().state(), QAbstractAnimation::Running) << int(c.state);
      EXPECT_EQ(button.spin().duration(), *c.periodMs) << int(c.state);
      // Half a period is half a turn.
      button.spin().setCurrentTime(*c.periodMs / 2);
      // The angle is the current time's share of the period and is not added to the angle of the
      // state before: connected takes over at half a turn, and 2000 of 4000 ms still gives pi.
      EXPECT_NEAR(button.angle(), std::numbers::pi, 1e-3) << int(c.state);
    } else {
      EXPECT_NE(button.spin().state(), QAbstractAnimation::Running) << int(c.state);
    }
  }
  // Stopping keeps the angle; starting again goes on from it.
  button.setState(VpnState::connecting);
  // 275 of 1100 ms is a quarter of the period, hence pi / 2 below.
  button.spin().setCurrentTime(275);  // a quarter turn
  button.setState(VpnState::error);
  EXPECT_NEAR(button.angle(), std::numbers::pi / 2, 1e-3);
  // Lets the event loop run so that a turn still going would show: at 1100 ms a turn, 30 ms is
  // about 0.17 rad, far over the tolerance of 0.001.
  QTest::qWait(30);
  EXPECT_NEAR(button.angle(), std::numbers::pi / 2, 1e-3);
  button.setState(VpnState::connected);
  // The turn is running again, so the tolerance allows for time passed since the change: 0.05 rad
  // is about 32 ms of a 4000 ms turn.
  EXPECT_NEAR(button.angle(), std::numbers::pi / 2, 0.05);
}

// Every paint in the application while it runs: which widget, and the region.
struct PaintLog : QObject {
  // A filter on the application sees events before the objects they are meant for, so paints of
  // widgets the test does not know are logged too. It needs a living QApplication.
  PaintLog() { qApp->installEventFilter(this); }
  ~PaintLog() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint) paints.append({static_cast<QWidget*>(o), static_cast<QPaintEvent*>(e)->region()});
    // False passes the event on, so painting goes ahead as usual while it is logged.
    return false;
  }
  QList<std::pair<QWidget*, QRegion>> paints;
};

TEST(ConnectButton, OnANarrowWindowTheHaloIsCutOnlyByTheWindowsSides) {
  UiApp app;
  ASSERT_TRUE(signIn(app, profileWithRelay()));
  ASSERT_TRUE(reach(app, VpnState::connected));
  app.root->resize(theme::mainWindow::minWidth, 720);
  // Lets the resize reach the layouts before any geometry is read.
  QCoreApplication::processEvents();
  HomeScreen* home = homeOf(app);
  QWidget* halo = home->connectButton()->haloLayer();
  QWidget* viewport = home->scrollArea()->viewport();
  // Wider than the column, the halo reaches the window's sides; only the viewport may cut it.
  const QRect own(halo->mapTo(viewport, QPoint(0, 0)), halo->size());
  // A halo narrower than the column could not be cut by it, and the checks below would prove
  // nothing.
  ASSERT_GT(own.width(), home->connectButton()->parentWidget()->width());
  QRect shown = own;
  // Qt clips a child to each of its ancestors, so intersecting their rectangles leaves the part of
  // the halo that can show. The loop stops short of the viewport, whose own cut is put into the
  // expected values.
  for (QWidget* w = halo->parentWidget(); w != viewport; w = w->parentWidget())
    shown &= QRect(w->mapTo(viewport, QPoint(0, 0)), w->size());
  // If the halo starts at -30, it must be cut exactly at 0; if it starts at 12, it must not be cut
  // at all.
  EXPECT_EQ(shown.left(), std::max(own.left(), 0));
  // QRect::right() is the last column inside the rectangle, hence the - 1: a viewport 360 wide
  // ends at 359.
  EXPECT_EQ(shown.right(), std::min(own.right(), viewport->width() - 1));
  // And it stays centred under the button.
  const QPoint centre = home->connectButton()->mapTo(viewport, home->connectButton()->rect().center());
  // One pixel of slack, because QRect::center() rounds to whole pixels when a side is even.
  EXPECT_LE(std::abs(own.center().x() - centre.x()), 1);
  EXPECT_LE(std::abs(own.center().y() - centre.y()), 1);
}

TEST(ConnectButton, AFrameOfTheTurnRepaintsTheRingsSquareAndNothingElse) {
  UiApp app;
  ASSERT_TRUE(signIn(app, profileWithRelay()));
  ASSERT_TRUE(reach(app, VpnState::connected));
  ConnectButton* button = homeOf(app)->connectButton();
  // Changes of look over, the turn stepped by hand.
  QTest::qWait(500);
  // A paused animation still takes setCurrentTime(), so each frame comes from the loop below and
  // not from the timer.
  button->spin().pause();
  // Repaints already asked for are painted here, before the log exists to record them.
  QTest::qWait(50);
  PaintLog log;
  for (int frame = 1; frame <= 5; ++frame) {
    // Each step is 200 of 4000 ms, or 18 degrees. The wait after it lets that frame be painted, as
    // Qt would otherwise merge several updates into one paint.
    button->spin().setCurrentTime(frame * 200);
    QTest::qWait(20);
  }
  // Without a paint the loop below would pass having checked nothing.
  ASSERT_FALSE(log.paints.isEmpty());
  for (const auto& [widget, region] : log.paints) {
    // Qt paints what lies behind a widget that is not opaque, so a paint of any other widget here
    // would mean that a frame costs more than the button.
    EXPECT_EQ(widget, button) << widget->metaObject()->className() << " " << widget->objectName().toStdString();
    EXPECT_TRUE(QRegion(button->ringSquare()).contains(region.boundingRect()))
        << region.boundingRect().x() << "," << region.boundingRect().y() << " " << region.boundingRect().width() << "x"
        << region.boundingRect().height();
  }
  // What a frame shows is the whole button still: the backdrop and the halo under the ring.
  const QImage shot = button->grab().toImage();
  EXPECT_NE(shot.pixelColor(2, 2), QColor(Qt::black));
  // With no parent painting beneath it, the button has to fill its own corners; a transparent
  // pixel here would mean that the backdrop is missing.
  EXPECT_EQ(shot.pixelColor(2, 2).alpha(), 255);
}

TEST(ConnectButton, LayersFollowTheState) {
  // The look is computed from the state alone, so the layers can be checked without building or
  // painting a button.
  const ConnectButtonLook off = connectButtonLook(VpnState::disconnected);
  EXPECT_TRUE(off.halo.isEmpty());
  EXPECT_DOUBLE_EQ(off.ringOpacity, 0.35);
  EXPECT_EQ(off.ring, ConnectButtonLook::Ring::fullSweep);
  EXPECT_EQ(off.symbol, ConnectButtonLook::Symbol::gradient);
  const ConnectButtonLook busy = connectButtonLook(VpnState::connecting);
  ASSERT_EQ(busy.halo.size(), 1);
  // QColor keeps alpha as an integer, so 0.25 need not come back exactly; in 8 bits it would be 64
  // / 255, about 0.251.
  EXPECT_NEAR(busy.halo[0].color.alphaF(), 0.25, 0.01);
  EXPECT_EQ(busy.ring, ConnectButtonLook::Ring::arc);
  EXPECT_EQ(busy.ringStops.size(), 5);
  // The arc's first stop is fully transparent, so one end of it fades out.
  EXPECT_EQ(busy.ringStops.first().second.alpha(), 0);
  const ConnectButtonLook on = connectButtonLook(VpnState::connected);
  ASSERT_EQ(on.halo.size(), 2);
  EXPECT_NEAR(on.halo[0].color.alphaF(), 0.45, 0.01);
  EXPECT_DOUBLE_EQ(on.halo[1].blur, 110);
  EXPECT_TRUE(on.coreGradient);
  EXPECT_EQ(on.symbol, ConnectButtonLook::Symbol::background);
  const ConnectButtonLook error = connectButtonLook(VpnState::error);
  EXPECT_EQ(error.ring, ConnectButtonLook::Ring::solid);
  EXPECT_DOUBLE_EQ(error.ringOpacity, 0.9);
  EXPECT_EQ(error.symbol, ConnectButtonLook::Symbol::bad);
}

TEST(StatusText, ClockTexts) {
  EXPECT_EQ(statusClock(5min + 7s), QStringLiteral("۰۰:۰۵:۰۷"));
  // Hours do not roll over into days: 25 hours stay 25, and 100 hours take a third digit.
  EXPECT_EQ(statusClock(25h), QStringLiteral("۲۵:۰۰:۰۰"));
  EXPECT_EQ(statusClock(100h), QStringLiteral("۱۰۰:۰۰:۰۰"));
  // The fraction is cut, not rounded: 999 ms past 45 seconds still reads 45.
  EXPECT_EQ(statusClock(1h + 23min + 45s + 999ms), QStringLiteral("۰۱:۲۳:۴۵"));
}

TEST(StatusText, TheClockTicksOnceASecondWhileConnectedAndGoesWithTheConnection) {
  StatusText::TimePoint now{1000h};
  const StatusText::TimePoint since = now;
  // The line reads the time through the function it is given, so the test moves the clock by
  // changing `now`. With `since` equal to `now` it starts at zero.
  StatusText line(VpnState::connected, since, QStringLiteral("qatar"), [&] { return now; });
  line.show();
  // A region key without a Persian name shows as it is.
  EXPECT_EQ(line.subline()->plainText(), QStringLiteral("مسیر اختصاصی qatar  ·  ۰۰:۰۰:۰۰"));
  ASSERT_NE(line.timer(), nullptr);
  EXPECT_EQ(line.timer()->interval(), 1000);
  EXPECT_TRUE(line.headline()->lines().gradient);
  // Changing the clock does not change the text by itself; the line shows the 307 seconds only
  // when its timer next fires.
  now += 5min + 7s;
  // The next tick, at once rather than a second later.
  line.timer()->start(0);
  EXPECT_TRUE(UiApp::waitFor([&] { return line.subline()->plainText() == QStringLiteral("مسیر اختصاصی qatar  ·  ۰۰:۰۵:۰۷"); }));

  // Disconnecting: the clock goes at once and the subline is empty; the headline cross-fades.
  line.setInputs(VpnState::disconnecting, std::nullopt, QStringLiteral("qatar"));
  // The timer is gone rather than merely stopped, so a null pointer is how callers tell that no
  // clock is running.
  EXPECT_EQ(line.timer(), nullptr);
  EXPECT_EQ(line.subline()->plainText(), QString());
  EXPECT_EQ(line.headline()->lines().headline, QStringLiteral("در حال قطع اتصال…"));
  EXPECT_EQ(line.headline()->fade().duration(), 220);
  EXPECT_EQ(line.headline()->fade().state(), QAbstractAnimation::Running);
  // The same text again starts no new fade.
  line.headline()->fade().setCurrentTime(220);
  // The region changes but the state does not, and while disconnecting the region is not part of
  // the text.
  line.setInputs(VpnState::disconnecting, std::nullopt, QStringLiteral("turkey"));
  EXPECT_NE(line.headline()->fade().state(), QAbstractAnimation::Running);
  EXPECT_EQ(statusLines(VpnState::error, std::nullopt, {}).headlineColor, theme::bad);
}

TEST(PingGraph, GeometryAgainstTheNumbers) {
  const QSizeF box(590, 64);
  QList<std::optional<int>> ten;
  for (int i = 0; i < 10; ++i) ten.append(30);
  // Sixty samples span the width with 59 steps between them, so one step is 590 / 59 = 10. The
  // newest sits on the right edge, and the first of ten is nine steps back, at 500.
  PingGraphGeometry g = pingGraphGeometry(ten, 60, box);
  ASSERT_EQ(g.x.size(), 10);
  EXPECT_DOUBLE_EQ(g.x.last(), 590);
  EXPECT_DOUBLE_EQ(g.x.first(), 500);
  EXPECT_EQ(g.gridY, (QList<qreal>{64.0 / 3, 128.0 / 3}));
  // The top of the scale is 1.25 times the highest ping but at least 60: for 30 that would be
  // 37.5, so the minimum applies.
  EXPECT_DOUBLE_EQ(*g.top, 60);  // not 37.5

  // The scale is capped at 600, where 1.25 * 700 would give 875. A ping of 700 then lies above the
  // box, at 64 - 700 / 600 * 64, about -10.7.
  EXPECT_DOUBLE_EQ(*pingGraphGeometry({700, 100}, 60, box).top, 600);
  EXPECT_LT(pingGraphGeometry({700, 100}, 60, box).lines[0][0].y(), 0);  // leaves the box at the top
  // With samples but no answer the scale falls back to 100; with no samples there is no scale at
  // all.
  EXPECT_DOUBLE_EQ(*pingGraphGeometry({std::nullopt, std::nullopt}, 60, box).top, 100);
  EXPECT_FALSE(pingGraphGeometry({}, 60, box).top.has_value());

  // The four samples stand at 560, 570, 580 and 590. The miss at 570 becomes a dot 3 above the
  // bottom.
  g = pingGraphGeometry({40, std::nullopt, 50, 44}, 60, box);
  ASSERT_EQ(g.dots.size(), 1);
  EXPECT_EQ(g.dots[0], QPointF(570, 61));
  // A miss breaks the line, and the lone 40 before it has no neighbour to join, so only 50 and 44
  // form a line.
  ASSERT_EQ(g.lines.size(), 1);
  const qreal top = 1.25 * 50;
  // With the top at 62.5, 50 lands at 12.8 and 44 at about 18.9; a smaller y is a higher ping.
  EXPECT_EQ(g.lines[0], QPolygonF({QPointF(580, 64 - 50 / top * 64), QPointF(590, 64 - 44 / top * 64)}));

  g = pingGraphGeometry({std::nullopt, std::nullopt, std::nullopt}, 60, box);
  EXPECT_EQ(g.dots.size(), 3);
  EXPECT_TRUE(g.lines.isEmpty());
}

TEST(LiveTexts, ChipsAndDurations) {
  const QString none = QStringLiteral("—");
  // The average is 134 / 3, shown as 45. Jitter is the mean step between successive answers,
  // passing over the miss: 10 and 6 give 8.
  EXPECT_EQ(liveChips({40, std::nullopt, 50, 44}),
            (QList<ChipText>{{QStringLiteral("میانگین"), QStringLiteral("۴۵")},
                             {QStringLiteral("نوسان"), QStringLiteral("۸")},
                             {QStringLiteral("افت"), QStringLiteral("۲۵ درصد")}}));
  EXPECT_EQ(liveChips({std::nullopt, std::nullopt}),
            (QList<ChipText>{{QStringLiteral("میانگین"), none}, {QStringLiteral("نوسان"), none},
                             {QStringLiteral("افت"), QStringLiteral("۱۰۰ درصد")}}));
  // One answer makes no step, so the live chip shows a dash for jitter, whereas the session chip
  // below shows 0.
  EXPECT_EQ(liveChips({std::nullopt, 61})[1].value, none);
  // No samples count as no loss, so an empty list does not end in a division by zero.
  EXPECT_EQ(liveChips({})[2].value, QStringLiteral("۰ درصد"));

  auto session = [](std::chrono::milliseconds d, QList<std::optional<int>> samples) {
    return sessionChips(SessionSummary::from(samples, d));
  };
  EXPECT_EQ(session(59s, {40})[0].value, QStringLiteral("کمتر از یک دقیقه"));
  // Minutes are cut, not rounded: 119 seconds count as one.
  EXPECT_EQ(session(119s, {40})[0].value, QStringLiteral("۱ دقیقه"));
  EXPECT_EQ(session(60s, {std::nullopt, 61})[2].value, QStringLiteral("۰"));  // one answer: jitter 0 here
  EXPECT_EQ(session(60s, {std::nullopt})[1].value, none);
  EXPECT_EQ(session(60s, {std::nullopt})[2].value, QStringLiteral("۰"));

  EXPECT_EQ(liveFigure({}).text, QStringLiteral("…"));
  // The figure follows the newest sample alone: a miss replaces the earlier 40 instead of leaving
  // it on show.
  EXPECT_EQ(liveFigure({40, std::nullopt}).text, QStringLiteral("بدون جواب"));
  EXPECT_EQ(liveFigure({121}).text, QStringLiteral("۱۲۱"));
  EXPECT_EQ(liveFigure({121}).color, theme::bad);
}

TEST(LiveCard, FollowsTheSamplesAndTheSessionCardFollowsTheEnd) {
  UiApp app;
  ScriptedProbe probe;
  ASSERT_TRUE(signIn(app, profileWithRelay(), probe));
  app.state->setAutoSwitch(false);
  ASSERT_TRUE(reach(app, VpnState::connected));
  HomeScreen* home = homeOf(app);
  LiveCard* card = home->liveCard();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->objectName(), QStringLiteral("liveCard"));
  EXPECT_EQ(card->figure()->plainText(), QStringLiteral("…"));
  EXPECT_EQ(card->exitLabel()->plainText(), QStringLiteral("تا Istanbul 1"));
  EXPECT_EQ(card->chips()[0]->value(), QStringLiteral("—"));
  // Without a current exit the figure stands where it does beside the exit's name.
  {
    UiApp signedOut;
    // Declared after the app whose state it reads, so it is destroyed first.
    LiveCard bare(*signedOut.state);
    ASSERT_FALSE(signedOut.state->currentServer().has_value());
    // The bare card has no parent to inherit a direction from, so it is set here; with the size
    // also copied, the positions can be compared.
    bare.setLayoutDirection(Qt::RightToLeft);
    bare.resize(card->size());
    bare.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(bare.exitLabel()->isVisible());
    EXPECT_EQ(bare.figure()->x(), card->figure()->x());
    EXPECT_EQ(bare.figure()->width(), card->figure()->width());
  }
  // A tick reaches the live card alone: the rest of the screen is not set again.
  const QString untouched = QStringLiteral("untouched");
  // Marker texts: if a tick set these widgets again, their real texts would replace the markers
  // and the checks after the feed would fail.
  home->bestRouteButton()->subtitle()->setPlainText(untouched);
  home->serverCard()->caption()->setPlainText(untouched);
  feed(app, probe, {40, std::nullopt, std::nullopt});
  EXPECT_EQ(card->figure()->plainText(), QStringLiteral("بدون جواب"));
  EXPECT_EQ(home->bestRouteButton()->subtitle()->plainText(), untouched);
  EXPECT_EQ(home->serverCard()->caption()->plainText(), untouched);
  // The unit goes when the figure is words and not a number, and it returns with the next answer.
  EXPECT_FALSE(card->figureUnit()->isVisibleTo(card));
  feed(app, probe, {50, 44});
  EXPECT_EQ(card->figure()->plainText(), QStringLiteral("۴۴"));
  EXPECT_TRUE(card->figureUnit()->isVisibleTo(card));
  // The second feed adds to the first: two misses among 40, miss, miss, 50, 44 are 40 percent.
  EXPECT_EQ(card->chips()[2]->value(), QStringLiteral("۴۰ درصد"));
  EXPECT_EQ(home->sessionCard(), nullptr);

  // The session's length comes from the app's clock, which moves only here, so the time the test
  // really takes does not count. 119 seconds show as one minute.
  app.now += 119s;
  app.state->toggle();
  ASSERT_TRUE(UiApp::waitFor([&] { return home->sessionCard() != nullptr; }));
  EXPECT_EQ(home->liveCard(), nullptr);
  SessionCard* summary = home->sessionCard();
  EXPECT_EQ(summary->chips()[0]->value(), QStringLiteral("۱ دقیقه"));
  EXPECT_EQ(summary->closeButton()->toolTip(), QStringLiteral("بستن"));
  QTest::mouseClick(summary->closeButton(), Qt::LeftButton);
  ASSERT_TRUE(UiApp::waitFor([&] { return home->sessionCard() == nullptr; }));
  // Closing the card also clears the session from the state, so the summary is not kept behind the
  // hidden card.
  EXPECT_FALSE(app.state->lastSession().has_value());
}

// Anti-lag's block on the live card follows the relay clients' figures and leaves nothing behind
// without them; the session card then adds what anti-lag saved over the session.
TEST(LiveCard, AntiLagRowsPerPathAndTheSavedAnswersInTheSummary) {
  const QString zwnj = QStringLiteral("\u200C");
  // The right-to-left marks on both sides of the dot are part of the expected text, though they
  // cannot be seen in a failure message.
  const QString sep = QStringLiteral("\u200F · \u200F");
  const auto row = [&](const char* number, const char* first, const char* missing) {
    return QStringLiteral("مسیر ") + QString::fromUtf8(number) + sep + QString::fromUtf8(first) +
           QStringLiteral("٪ زودتر رسید") + sep + QString::fromUtf8(missing) + QStringLiteral("٪ گم شد");
  };
  UiApp app;
  ScriptedProbe probe;
  ASSERT_TRUE(signIn(app, profileWithRelay(), probe));
  app.state->setAutoSwitch(false);
  ASSERT_TRUE(reach(app, VpnState::connected));
  LiveCard* card = homeOf(app)->liveCard();
  feed(app, probe, {40});
  EXPECT_FALSE(card->pathRows()->isVisibleTo(card));
  // Kept as the card's height without path rows, to measure what three paths add.
  const int plainHeight = card->sizeHint().height();

  // Over the window: path 1 carried 39 of 64 answers first, path 2 the rest and missed 2 of 64;
  // path 3 carried nothing. Over the session path 1 missed the fewest (7): that is what was saved.
  const RelayPathFigures one{"198.51.100.7:9443", {60, 39, 4, 0u}, {900, 610, 7, 0u}};
  const RelayPathFigures two{"203.0.113.9:9443", {62, 25, 2, 0u}, {880, 297, 27, 900u}};
  // This path missed all 64 answers of the window, so its row below says that it is cut off and
  // gives no percentages.
  const RelayPathFigures three{"192.0.2.44:9443", {0, 0, 64, std::nullopt}, {100, 10, 807, 2000u}};
  // The other region's exit carries only its own games: the card is about the exit it names.
  app.vpn->setExitPaths({ExitPaths{"exit-mideast", {two}, false}, ExitPaths{"exit-turkey", {one, two, three}, false}});
  ASSERT_TRUE(UiApp::waitFor([&] { return card->pathRows()->isVisibleTo(card); }));
  PathRows* rows = card->pathRows();
  EXPECT_EQ(rows->saved()->label(), QStringLiteral("بسته") + zwnj + QStringLiteral("های نجات") + zwnj + QStringLiteral("یافته"));
  EXPECT_EQ(rows->saved()->value(), QStringLiteral("۷"));
  ASSERT_EQ(rows->rows().size(), 3);
  // Shares are of the window's 64 answers and rounded: 39 is 60.9 percent, shown as 61, and 4
  // missed is 6.25, shown as 6.
  EXPECT_EQ(rows->rows()[0]->plainText(), row("۱", "۶۱", "۶"));
  EXPECT_EQ(rows->rows()[1]->plainText(), row("۲", "۳۹", "۳"));
  EXPECT_EQ(rows->rows()[2]->plainText(), QStringLiteral("مسیر ۳") + sep + QStringLiteral("قطع"));
  EXPECT_EQ(rows->addresses()[2]->plainText(), QStringLiteral("192.0.2.44:9443"));
  EXPECT_LT(card->sizeHint().height(), plainHeight + 140) << "three paths keep the card within reason";

  // A client gone quiet: every path says so; one path less: one row less.
  app.vpn->setExitPaths({ExitPaths{"exit-turkey", {one, two}, true}});
  // `rows` was fetched before the figures changed and is read again here, so this relies on the
  // block being updated in place and not replaced.
  ASSERT_TRUE(UiApp::waitFor([&] { return rows->rows().size() == 2; }));
  EXPECT_EQ(rows->rows()[1]->plainText(), QStringLiteral("مسیر ۲") + sep + QStringLiteral("متوقف"));

  // All three paths are reported again before the session ends, since the summary is expected to
  // count the third path's answers too.
  app.vpn->setExitPaths({ExitPaths{"exit-turkey", {one, two, three}, false}});
  ASSERT_TRUE(UiApp::waitFor([&] { return rows->rows().size() == 3; }));
  app.state->toggle();
  ASSERT_TRUE(UiApp::waitFor([&] { return homeOf(app)->sessionCard() != nullptr; }));
  const auto chips = homeOf(app)->sessionCard()->chips();
  // Four plain chips and two for anti-lag; the count is asserted before indexes 4 and 5 are used.
  ASSERT_EQ(chips.size(), 6);
  EXPECT_EQ(chips[4]->value(), QStringLiteral("۷"));
  // 297 + 10 of 917 answers came first over another path than the best.
  EXPECT_EQ(chips[5]->label(), QStringLiteral("زودتر از مسیرهای دیگر"));
  // 307 of 917 is 33.48 percent, shown as 33.
  EXPECT_EQ(chips[5]->value(), QStringLiteral("۳۳٪"));
  EXPECT_TRUE(chips[5]->isVisibleTo(homeOf(app)->sessionCard()));
  // The next session without anti-lag figures shows the four plain chips only.
  ASSERT_TRUE(app.state->lastSession()->antiLag);
  EXPECT_EQ(app.state->lastSession()->antiLag->saved, 7u);
  // The same card takes a summary without anti-lag. Its extra chips are hidden rather than
  // deleted, so the pointers in `chips` can still be asked.
  homeOf(app)->sessionCard()->setSummary(SessionSummary::from({40}, 60s));
  EXPECT_FALSE(chips[4]->isVisibleTo(homeOf(app)->sessionCard()));
}

}  // namespace
}  // namespace velmor::test
