/*
 * Plays a fixed script on the app's window: sign in, connect with anti-lag, silence the exit in
 * use, follow the switch, disconnect, test and pin a route, connect again. Each step acts once,
 * then polls an expectation until it holds or its limit passes, prints what the screen shows and
 * saves a numbered picture. The first failing step ends the play, because later steps rely on the
 * screen and on the exits and counts that earlier ones remembered. The screen is judged mostly by
 * its accessible texts, so the text constants must match the app's wording to the character.
 */
#include "story.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <csignal>
#include <cstdio>

namespace velmor::walkthrough {

using namespace std::chrono_literals;

namespace {

// The app's own texts that the story looks for.
const QString kConnectedPill = QStringLiteral("محافظت فعال");
const QString kNoAnswer = QStringLiteral("بدون جواب");
// Ends in a space: play() cuts this prefix off and looks for an exit's name in the rest.
const QString kSwitched = QStringLiteral("مسیر قبلی جواب نمی‌داد؛ خودکار رفتیم روی ");
const QString kPinnedMark = QStringLiteral("همین مسیر استفاده می‌شه");
const QString kUnreachable = QStringLiteral("در دسترس نیست");
// The trailing space counts here too, as the pinned route is checked as this text followed
// directly by the exit's name.
const QString kChosenRoute = QStringLiteral("مسیر انتخابی: ");
const QString kDisconnectFirst = QStringLiteral("برای تست و عوض کردن مسیر، اول اتصال رو قطع کن.");
const QString kQuick = QStringLiteral("سریع");
const QString kConnectLabel = QStringLiteral("اتصال");
// While this mark is anywhere on the live card, the story treats the card as having no sample yet.
const QString kLatestPending = QStringLiteral("…");
// The zero-width non-joiners are part of the match; without them the prefix test in shownSaved()
// would fail on a text that looks the same.
const QString kSavedChip = QStringLiteral("بسته\u200Cهای نجات\u200Cیافته: ");
constexpr int kDemoPaths = 3;

// Persian digits, and ASCII ones, as a number; none without any.
std::optional<qint64> numberIn(const QString& text) {
  // Collects every digit and skips the rest, so grouping marks do no harm: "۱٬۲۳۴" becomes "1234".
  // Two separate numbers in one text would run together, so callers pass only the part that holds
  // one.
  QString digits;
  for (const QChar c : text) {
    if (c >= QChar(0x06F0) && c <= QChar(0x06F9)) digits += QChar('0' + (c.unicode() - 0x06F0));
    else if (c.isDigit()) digits += c;
  }
  // An empty digit string or a number too large for qint64 leaves `ok` false and gives nullopt.
  bool ok = false;
  const qint64 n = digits.toLongLong(&ok);
  return ok ? std::optional<qint64>(n) : std::nullopt;
}

// With a silence file this only appends the process id on a line of its own, such as "4321", and
// leaves the stopping to whoever reads the file. Otherwise it signals the process directly, which
// is not done on Windows. Nothing is reported back; the step's expectation shows whether the exit
// went quiet.
void stopProbeListener(qint64 pid, const QString& silenceFile) {
  if (!silenceFile.isEmpty()) {
    QFile requests(silenceFile);
    if (requests.open(QIODevice::Append)) requests.write(QByteArray::number(pid) + '\n');
    return;
  }
#ifndef _WIN32
  ::kill(pid_t(pid), SIGTERM);
#endif
}

// Turns a condition into an expectation's answer: nullopt means satisfied, a text names what is
// lacking. The text is built on every poll, even when `ok` holds, so anything dereferenced in it
// must be valid by then.
std::optional<QString> missing(bool ok, const QString& what) { return ok ? std::nullopt : std::optional<QString>(what); }

// Flushed line by line, since the time limit in main ends the program without flushing buffered
// output.
void line(const QString& text) {
  std::printf("%s\n", text.toUtf8().constData());
  std::fflush(stdout);
}

}  // namespace

// Runs one numbered step and says whether its expectation held within `limit`. The report and
// picture are made on failure as well, so the last picture shows the screen on which the story
// stopped.
bool Story::step(const QString& name, const std::function<void()>& act,
                 const std::function<std::optional<QString>()>& expect, std::chrono::milliseconds limit) {
  ++count_;
  if (act) act();
  std::optional<QString> lack;
  // An empty answer ends the wait, and `lack` keeps the latest complaint for the failure line.
  // `expect` runs many times, so those that store values must cope with being called again.
  const bool ok = Screen::waitFor([&] { return !(lack = expect()); }, limit);
  Screen::settle();
  const auto exit = shownExit();
  // The four texts go in through a single arg call, so a percent sign in a screen text is not
  // taken for a place marker.
  line(QStringLiteral("[%1] %2\n     state: %3\n     ping:  %4\n     exit:  %5")
           .arg(count_, 2, 10, QLatin1Char('0'))
           .arg(name, shownState(), shownPing(), exit ? exit->name : QStringLiteral("—")));
  // The third step, "anti-lag on", is saved as 03-anti-lag-on.png, so the pictures sort in story
  // order.
  const QString file = QDir(o_.pictures).filePath(
      QStringLiteral("%1-%2.png").arg(count_, 2, 10, QLatin1Char('0')).arg(QString(name).replace(QLatin1Char(' '), QLatin1Char('-'))));
  // A picture that cannot be written is reported but does not fail the step.
  if (!screen_.save(file)) line(QStringLiteral("     picture: could not write %1").arg(file));
  if (!ok) {
    line(QStringLiteral("     FAILED after %1 s: %2").arg(limit.count() / 1000.0).arg(lack.value_or(QString())));
    return false;
  }
  return true;
}

// Collects whatever is visible among the known landmarks, so a report also makes sense in the
// middle of a screen change. A dash stands for none of them.
QString Story::shownState() const {
  QStringList parts;
  if (screen_.find(QStringLiteral("login"))) parts << QStringLiteral("login screen");
  if (QWidget* pill = screen_.find(QStringLiteral("statusPill"))) parts << Screen::said(pill);
  if (QWidget* button = screen_.find(QStringLiteral("connectButton"))) {
    parts << QStringLiteral("button \"%1\"%2").arg(Screen::name(button), Screen::enabled(button) ? QString() : QStringLiteral(" (disabled)"));
  }
  if (screen_.find(QStringLiteral("routeFinderBack"))) parts << QStringLiteral("route finder");
  if (QWidget* snack = screen_.findClass("velmor::SnackBar")) parts << QStringLiteral("snack bar \"%1\"").arg(Screen::said(snack));
  return parts.isEmpty() ? QStringLiteral("—") : parts.join(QStringLiteral(" | "));
}

// The cards are tried in order and the first visible one is reported: the live card, then the last
// session's, then the region ping.
QString Story::shownPing() const {
  if (QWidget* live = screen_.find(QStringLiteral("liveCard"))) return QStringLiteral("live: ") + Screen::said(live);
  if (QWidget* session = screen_.find(QStringLiteral("sessionCard"))) return QStringLiteral("last session: ") + Screen::said(session);
  if (QWidget* ping = screen_.find(QStringLiteral("pingCard"))) return Screen::said(ping);
  return QStringLiteral("—");
}

std::optional<Exit> Story::exitNamed(const QString& text) const {
  // The longest name first, so that "Istanbul 12" is never read as "Istanbul 1".
  std::optional<Exit> best;
  for (const Exit& e : o_.exits) {
    // On equal lengths the strict comparison keeps the exit that comes first in the profile.
    if (text.contains(e.name) && (!best || e.name.size() > best->name.size())) best = e;
  }
  return best;
}

// A visible live card settles the answer, even when it names no known exit. Without one, the route
// button counts only if it carries the chosen-route text.
std::optional<Exit> Story::shownExit() const {
  if (QWidget* live = screen_.find(QStringLiteral("liveCard"))) return exitNamed(Screen::said(live));
  if (QWidget* route = screen_.find(QStringLiteral("bestRouteButton"))) {
    const QString said = Screen::said(route);
    if (said.contains(kChosenRoute)) return exitNamed(said);
  }
  return std::nullopt;
}

// Reads the engine's report afresh on each call and sums up the exits that echoed something. Empty
// means no report was configured, it could not be read, or nothing has come back yet.
QString Story::relayTraffic() const {
  if (o_.engineReport.isEmpty()) return {};
  QFile file(o_.engineReport);
  if (!file.open(QIODevice::ReadOnly)) return {};
  // Parsing without exceptions yields a discarded value for broken JSON, which the next check
  // turns into an empty answer, so a poll that meets a half-written file simply tries again.
  const auto report = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
  if (!report.is_object() || !report.contains("exits") || !report["exits"].is_object()) return {};
  QStringList parts;
  for (const auto& [tag, counts] : report["exits"].items()) {
    const long sent = counts.value("sent", 0L);
    const long echoed = counts.value("echoed", 0L);
    // An exit that only sent is left out: 50 sent and 0 echoed adds nothing, while 48 echoed reads
    // "48 of 50".
    if (echoed > 0) parts << QStringLiteral("%1: %2 of %3 datagrams back through the relay").arg(QString::fromStdString(tag)).arg(echoed).arg(sent);
  }
  return parts.join(QStringLiteral(", "));
}

// A missing chip gives an empty text, which fails the prefix test and ends as nullopt. With the
// prefix cut off, "۱۲" is read as 12.
std::optional<qint64> Story::shownSaved() const {
  const QString chip = Screen::said(screen_.find(QStringLiteral("savedAnswers")));
  if (!chip.startsWith(kSavedChip)) return std::nullopt;
  return numberIn(chip.mid(kSavedChip.size()));
}

// Checks in two steps that the live card lists its paths and that the saved count then grows. It
// needs a connected session with anti-lag on, which play() sets up beforehand.
bool Story::antiLagSteps() {
  const auto rows = [this] {
    QStringList said;
    for (QWidget* row : screen_.findAll(QStringLiteral("pathRow-"))) said << Screen::said(row);
    return said;
  };
  if (!step(
          QStringLiteral("anti-lag paths"), nullptr,
          [this, rows] {
            // Overwritten on every poll, so it ends up holding the count from the poll that
            // passed, the baseline for the next step.
            firstSaved_ = shownSaved();
            // The picture shows the rows, below the fold of the home page.
            if (QWidget* card = screen_.find(QStringLiteral("liveCard"))) screen_.reveal(card);
            return missing(rows().size() == kDemoPaths && firstSaved_ && *firstSaved_ > 0,
                           QStringLiteral("a row per path and answers saved on the live card, not \"%1\"").arg(rows().join(QStringLiteral(" | "))));
          },
          20s))
    return false;
  for (const QString& row : rows()) line(QStringLiteral("     path:  ") + row);
  if (!step(
          QStringLiteral("anti-lag saving"), nullptr,
          [this] {
            const auto saved = shownSaved();
            // The baseline can be dereferenced because the step before passes only with a count
            // above zero. An equal count is not enough: after 12, the card must show at least 13.
            return missing(saved && *saved > *firstSaved_, QStringLiteral("the saved answers rising past %1").arg(*firstSaved_));
          },
          20s))
    return false;
  // The count is read once more after the screen settled; -1 is printed if the chip has gone by
  // then.
  line(QStringLiteral("     saved: %1, then %2").arg(*firstSaved_).arg(shownSaved().value_or(-1)));
  return true;
}

// Returns false at the first step that fails and true only after the last one. The order is fixed:
// the quick test needs the exit silenced earlier, and the steps after pinning need the winner.
bool Story::play() {
  // Looks the widget up anew on each call, because a pointer kept across steps could dangle once
  // the app replaces a page.
  const auto named = [this](const char* name) { return screen_.find(QString::fromLatin1(name)); };
  const auto said = [named](const char* name) { return Screen::said(named(name)); };
  const auto connected = [said] { return said("statusPill").contains(kConnectedPill); };
  // A button that is merely present is not enough: it must be enabled and labelled for connecting,
  // with the pill no longer claiming protection, so a disconnect still under way does not count.
  const auto idle = [named, connected] {
    QWidget* button = named("connectButton");
    return button && Screen::enabled(button) && !connected() && Screen::name(button) == kConnectLabel;
  };
  const auto latest = [said] { return said("liveCard"); };
  // Declared outside the step because its action starts the timer and its expectation reads it.
  QElapsedTimer tap;

  if (!step(QStringLiteral("login screen"), nullptr,
            [named] { return missing(named("login") && named("codeField"), QStringLiteral("the login screen with its code field")); },
            20s))
    return false;

  if (!step(
          QStringLiteral("signed in"),
          [this, named] {
            screen_.type(named("codeField"), o_.code);
            screen_.press(named("codeField"), Qt::Key_Return);
          },
          [named, said] {
            // Checked from the outside in, so a failure names the first thing missing rather than
            // a consequence of it.
            if (!named("shell")) return missing(false, QStringLiteral("the shell after signing in"));
            if (!named("connectButton")) return missing(false, QStringLiteral("the connect button on the home screen"));
            // The region pings are real round trips to the exits' probe ports.
            const QString ping = said("pingCard");
            // One Persian or ASCII digit is enough to count as a measurement; the value itself is
            // not judged.
            return missing(!ping.isEmpty() && ping.contains(QRegularExpression(QStringLiteral("[۰-۹0-9]"))),
                           QStringLiteral("a measured ping on the ping card, not \"%1\"").arg(ping));
          },
          30s))
    return false;

  if (!step(
          QStringLiteral("anti-lag on"),
          [this, named] {
            QWidget* antiLag = named("antiLagSwitch");
            // Clicked only when off, since a click on a switch that is already on would turn it
            // off. The automatic switching row below is treated the same way.
            if (antiLag && !Screen::checked(antiLag)) screen_.click(antiLag);
            QWidget* autoSwitch = named("autoSwitchRow");
            if (autoSwitch && !Screen::checked(autoSwitch)) screen_.click(autoSwitch);
          },
          [named] {
            if (!named("antiLagSwitch")) return missing(false, QStringLiteral("the anti-lag switch (the demo's exits carry relay data)"));
            if (!Screen::checked(named("antiLagSwitch"))) return missing(false, QStringLiteral("anti-lag switched on"));
            return missing(named("autoSwitchRow") && Screen::checked(named("autoSwitchRow")), QStringLiteral("automatic switching on"));
          },
          5s))
    return false;

  if (!step(
          QStringLiteral("connected"),
          [this, named, &tap] {
            // Started before the click, so the time covers the whole way from tap to pill.
            tap.start();
            screen_.click(named("connectButton"));
          },
          [this, connected, &tap] {
            if (!connected()) return missing(false, QStringLiteral("the status pill saying %1").arg(kConnectedPill));
            // A negative value means not taken yet. Polling may go on for the relay's sake, and
            // this keeps the first time: with the pill at 1800 ms and the datagrams at 2500 ms, it
            // stays 1800.
            if (connectMs_ < 0) connectMs_ = tap.elapsed();
            // Without an engine report there is nothing to read datagrams from, so the pill alone
            // decides.
            return missing(!relayTraffic().isEmpty() || o_.engineReport.isEmpty(), QStringLiteral("datagrams through the relay"));
          },
          30s))
    return false;
  line(QStringLiteral("     connect tap to connected: %1 ms").arg(connectMs_));
  if (const QString relay = relayTraffic(); !relay.isEmpty()) line(QStringLiteral("     anti-lag: ") + relay);

  if (!step(
          QStringLiteral("live samples"), nullptr,
          [this, latest] {
            const QString live = latest();
            // The exit must be recognised as well, because the next steps pick the listener to
            // stop by the exit shown here.
            return missing(!live.isEmpty() && !live.contains(kLatestPending) && !live.contains(kNoAnswer) && shownExit(),
                           QStringLiteral("a live sample and the exit's name on the live card, not \"%1\"").arg(live));
          },
          15s))
    return false;

  if (!antiLagSteps()) return false;

  // Remembered before the listener is stopped, because the screen will name another exit after the
  // switch.
  silenced_ = shownExit();
  // The process ids are keyed by host, so an exit whose host had no --probe option cannot be
  // silenced and the story ends here.
  if (!silenced_ || !o_.probePids.contains(silenced_->host)) {
    line(QStringLiteral("     FAILED: no probe listener known for the exit on screen"));
    return false;
  }
  if (!step(
          QStringLiteral("exit silent"),
          [this] {
            line(QStringLiteral("     stopping the probe listener of %1 (%2)").arg(silenced_->name, silenced_->host));
            stopProbeListener(o_.probePids.value(silenced_->host), o_.silenceFile);
          },
          [latest] { return missing(latest().contains(kNoAnswer), QStringLiteral("an unanswered live sample")); }, 15s))
    return false;

  // Has no action of its own: the app must notice the silence and switch by itself, hence the
  // longest limit of the story.
  if (!step(
          QStringLiteral("switched exit"), nullptr,
          [this, connected, latest] {
            QWidget* snack = screen_.findClass("velmor::SnackBar");
            const QString message = Screen::said(snack);
            // The message may vanish before the new connection is up, so the exit is taken once,
            // from the first poll that sees it. Only the text after the prefix is searched.
            if (!switchedTo_ && message.startsWith(kSwitched)) switchedTo_ = exitNamed(message.mid(kSwitched.size()));
            if (!switchedTo_) return missing(false, QStringLiteral("the snack bar naming the next exit"));
            if (switchedTo_->id == silenced_->id) return missing(false, QStringLiteral("a different exit than the silent one"));
            // The exit on the live card must agree with the one the message named, not merely
            // differ from the silent one.
            const auto shown = shownExit();
            // A session with no sample leaves no summary; the story wants one when it disconnects.
            return missing(connected() && shown && shown->id == switchedTo_->id && !latest().contains(kLatestPending),
                           QStringLiteral("connected again through %1, with a live sample").arg(switchedTo_->name));
          },
          45s))
    return false;

  if (!step(
          QStringLiteral("route finder while connected"), [this, named] { screen_.click(named("bestRouteButton")); },
          [named] {
            QWidget* start = named("routeFinderStart");
            if (!start) return missing(false, QStringLiteral("the route finder's start button"));
            if (Screen::enabled(start)) return missing(false, QStringLiteral("the start button disabled while connected"));
            // The warning may stand in the results area or elsewhere in the same window; either
            // place is accepted.
            return missing(Screen::said(named("routeFinderResults")).contains(kDisconnectFirst) ||
                               Screen::said(start->window()).contains(kDisconnectFirst),
                           QStringLiteral("the warning to disconnect first"));
          },
          5s))
    return false;

  if (!step(
          QStringLiteral("disconnected"),
          [this, named] {
            screen_.click(named("routeFinderBack"));
            // click() dereferences its widget, so the home page has to be back before its button
            // is pressed.
            Screen::waitFor([named] { return named("connectButton") != nullptr; }, 5s);
            // The same button ends a running session.
            screen_.click(named("connectButton"));
          },
          [named, idle] {
            // The session was on anti-lag: the summary says what it saved.
            return missing(idle() && Screen::said(named("sessionCard")).contains(kSavedChip),
                           QStringLiteral("idle with the session summary and its saved answers"));
          },
          20s))
    return false;
  line(QStringLiteral("     summary: ") + said("sessionCard"));

  if (!step(
          QStringLiteral("route finder"), [this, named] { screen_.click(named("bestRouteButton")); },
          [named] {
            QWidget* start = named("routeFinderStart");
            return missing(start && Screen::enabled(start) && named("routeFinderLocations") && named("routeFinderDepth"),
                           QStringLiteral("the route finder ready to test"));
          },
          5s))
    return false;

  if (!step(
          QStringLiteral("quick test"),
          [this, named] {
            QWidget* locations = named("routeFinderLocations");
            QWidget* tr = locations->findChild<QWidget*>(QStringLiteral("TR"));
            // The location is clicked only if it is shown, so a profile without it runs the test
            // on the selection already there.
            if (tr && tr->isVisible()) screen_.click(tr);
            if (QWidget* quick = screen_.findByName(named("routeFinderDepth"), kQuick)) screen_.click(quick);
            screen_.click(named("routeFinderStart"));
          },
          [this, named] {
            const auto rows = screen_.findAll(QStringLiteral("routeResult-"));
            QWidget* start = named("routeFinderStart");
            // The start button coming back to life marks the end of the test; rows alone could
            // still be filling in.
            if (rows.size() != qsizetype(o_.exits.size()) || !start || !Screen::enabled(start)) {
              return missing(false, QStringLiteral("one result row per exit and the test finished"));
            }
            // The exit whose probe port is gone ranks last and says so.
            QWidget* last = rows.back();
            // findAll() sorts from top to bottom, so the last row is the lowest on screen. Its
            // object name ends in the exit's id, which ties it to the exit silenced earlier.
            return missing(last->objectName() == QStringLiteral("routeResult-") + silenced_->id && Screen::said(last).contains(kUnreachable),
                           QStringLiteral("%1 last, unreachable").arg(silenced_->name));
          },
          30s))
    return false;

  if (!step(
          QStringLiteral("route pinned"),
          [this] {
            // front() needs a row to exist; the quick test passed only with one row per exit, and
            // main refuses a profile without exits.
            QWidget* first = screen_.findAll(QStringLiteral("routeResult-")).front();
            for (const Exit& e : o_.exits) {
              // The winner is noted before the click, by matching the row's full object name to an
              // exit's id.
              if (first->objectName() == QStringLiteral("routeResult-") + e.id) winner_ = e;
            }
            screen_.click(first);
          },
          [this] {
            // With no winner the row stays null and the step fails, so the steps after this one
            // can dereference `winner_`.
            QWidget* row = winner_ ? screen_.find(QStringLiteral("routeResult-") + winner_->id) : nullptr;
            return missing(row && Screen::said(row).contains(kPinnedMark), QStringLiteral("the winner's row marked as the route in use"));
          },
          5s))
    return false;

  if (!step(
          QStringLiteral("back home"), [this, named] { screen_.click(named("routeFinderBack")); },
          [this, said] {
            const QString route = said("bestRouteButton");
            // Looks for prefix and name joined together, so a name elsewhere in the button's text
            // does not pass.
            return missing(route.contains(kChosenRoute + winner_->name), QStringLiteral("the pinned route on the best-route button"));
          },
          5s))
    return false;

  if (!step(
          QStringLiteral("connected pinned"), [this, named] { screen_.click(named("connectButton")); },
          [this, connected, latest] {
            const auto shown = shownExit();
            // Compares ids, which shows that the pinned route was really used, and waits for a
            // sample so that the session leaves a summary.
            return missing(connected() && shown && shown->id == winner_->id && !latest().contains(kLatestPending),
                           QStringLiteral("connected through %1 with a live sample").arg(winner_->name));
          },
          30s))
    return false;

  if (!step(
          QStringLiteral("session summary"), [this, named] { screen_.click(named("connectButton")); },
          [named, idle] { return missing(idle() && named("sessionCard"), QStringLiteral("idle with the session summary")); }, 20s))
    return false;

  // Reached only when every step passed, so the count printed is the number of steps played.
  line(QStringLiteral("walkthrough: all %1 steps saw what they expected; connect tap to connected %2 ms").arg(count_).arg(connectMs_));
  return true;
}

}  // namespace velmor::walkthrough
