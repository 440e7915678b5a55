// velmor-screenshots: renders every screen in its significant states through the real widgets,
// offscreen, with fixed data, a fixed clock, the fake tunnel controller and an in-memory store, as
// one PNG per state in the folder given as the first argument.
//
// usage: velmor-screenshots OUTPUT_DIR

#include "controls/backdrop.h"
#include "controls/game_card.h"
#include "controls/modal_dialog.h"
#include "controls/snack_bar.h"
#include "controls/text_field.h"
#include "controls/ui.h"
#include "screens/account/account_screen.h"
#include "screens/games/games_screen.h"
#include "screens/login/login_screen.h"
#include "screens/shell.h"
#include "screenshots.h"
#include "support/ui_harness.h"
#include "toolkit.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QTest>

#include <cstdio>
#include <functional>

using namespace velmor;
using namespace velmor::test;

namespace velmor::test {

QString outDir;
int failures = 0;

// Lets animations (fades, the error line, the button's opacity) reach their ends.
void settle() { QTest::qWait(450); }

void saveImage(const QImage& image, const QString& name) {
  const QString path = QDir(outDir).filePath(name + QStringLiteral(".png"));
  if (!image.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    ++failures;
    return;
  }
  std::printf("%s\n", qPrintable(path));
}

void save(UiApp& app, const QString& name) {
  settle();
  saveImage(app.root->grab().toImage(), name);
}

bool check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "state not reached: %s\n", what);
    ++failures;
  }
  return ok;
}

}  // namespace velmor::test

namespace {

const std::map<QString, std::optional<int>> kPings{
    {QStringLiteral("127.0.0.1"), 48}, {QStringLiteral("127.0.0.3"), 96}};

// A signed-in app on `tab`, with pings measured.
void signedIn(UiApp& app, std::optional<Json> profile, int tab) {
  app.setPings(kPings);
  app.storeSession(profile);
  app.show();
  check(UiApp::waitFor([&] { return app.root->faceName() == QLatin1String("shell"); }), "shell");
  // The offline refresh raises its message; these pictures are about the tab, so its bar goes below.
  UiApp::waitFor([&] { return !app.state->refreshing(); }, 500);
  if (profile) {
    app.state->measurePings();
    UiApp::waitFor([&] { return !app.state->pings().isEmpty(); }, 2000);
  }
  auto* shell = static_cast<Shell*>(app.root->face());
  shell->select(tab);
  shell->snackBar()->dismiss();
}

LoginScreen* login(UiApp& app) { return static_cast<LoginScreen*>(app.root->face()); }

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: velmor-screenshots OUTPUT_DIR\n");
    return 2;
  }
  outDir = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(outDir);
  const QString error = prepareToolkit(QString::fromUtf8(VELMOR_DATA_DIR));
  if (!error.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }

  {
    UiApp app;
    app.show(false);
    save(app, QStringLiteral("splash"));
  }
  {
    UiApp app;
    app.show();
    check(UiApp::waitFor([&] { return app.root->faceName() == QLatin1String("login"); }), "login");
    save(app, QStringLiteral("login-empty"));
    QTest::mouseClick(login(app)->submitButton(), Qt::LeftButton);
    save(app, QStringLiteral("login-local-error"));
  }
  {
    UiApp app;
    app.show();
    check(UiApp::waitFor([&] { return app.root->faceName() == QLatin1String("login"); }), "login");
    QTest::keyClicks(login(app)->codeField(), QStringLiteral("VLM-7F3K-92QX"));
    SignalWait told = nextMessage(*app.state);
    QTest::keyClick(login(app)->codeField(), Qt::Key_Return);
    check(awaitSignal(std::move(told)) && !app.state->busy(), "login message");
    save(app, QStringLiteral("login-state-message"));
  }
  {
    UiApp app;
    app.kv->held.insert(QStringLiteral("device_id"));
    app.show();
    check(UiApp::waitFor([&] { return app.root->faceName() == QLatin1String("login"); }), "login");
    QTest::keyClicks(login(app)->codeField(), QStringLiteral("VLM-7F3K-92QX"));
    QTest::keyClick(login(app)->codeField(), Qt::Key_Return);
    check(UiApp::waitFor([&] { return app.state->busy(); }), "busy");
    settle();
    login(app)->submitButton()->spinAnimation().pause();
    login(app)->submitButton()->spinAnimation().setCurrentTime(0);
    save(app, QStringLiteral("login-busy"));
    app.kv->held.clear();
    app.kv->gate.open();
    // The sign-in ends before the state goes.
    UiApp::waitFor([&] { return !app.state->busy(); });
  }
  {
    UiApp app;
    app.setPings(kPings);
    app.storeSession(profileJson(21, 30, 37.5));
    app.show();
    check(UiApp::waitFor([&] {
            auto* shell = qobject_cast<Shell*>(app.root->face());
            return shell && shell->snackBar()->isVisible();
          }),
          "snack bar");
    save(app, QStringLiteral("shell-snack-bar"));
  }
  {
    UiApp app;
    signedIn(app, profileJson(21, 30, 37.5), 1);
    save(app, QStringLiteral("games-full-list"));
    auto* games = static_cast<GamesScreen*>(static_cast<Shell*>(app.root->face())->tab(1));
    QTest::keyClicks(games->searchField(), QStringLiteral("valo"));
    save(app, QStringLiteral("games-search"));
    games->searchField()->clear();
    QTest::keyClicks(games->searchField(), QStringLiteral("pubg"));
    save(app, QStringLiteral("games-empty"));
  }
  const struct {
    const char* name;
    std::optional<Json> profile;
  } accounts[] = {
      {"account-active-with-gb", profileJson(21, 30, 37.46)},
      {"account-active-without-gb", profileJson(21, 30, std::nullopt)},
      {"account-running-out", profileJson(4, 30, 3)},
      {"account-expired", profileJson(0, 30, 12.34)},
      {"account-no-profile", std::nullopt},
  };
  for (const auto& a : accounts) {
    UiApp app;
    signedIn(app, a.profile, 2);
    save(app, QString::fromLatin1(a.name));
  }
  {
    UiApp app;
    signedIn(app, profileJson(21, 30, 37.46), 2);
    auto* account = static_cast<AccountScreen*>(static_cast<Shell*>(app.root->face())->tab(2));
    // The dialog keeps a picture of what it covers: the shell's fade-in ends first.
    settle();
    account->items().last()->tap();
    check(account->dialog() != nullptr, "logout dialog");
    save(app, QStringLiteral("account-logout-dialog"));
    account->dialog()->finish(std::nullopt);
  }
  {
    // The home screen's game cards, on their own until the home screen shows them.
    Backdrop page;
    page.setLayoutDirection(Qt::RightToLeft);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setSpacing(12);
    layout->addStretch(1);
    const QList<std::pair<Game, std::optional<int>>> cards{
        {games().at(0), 48}, {games().at(3), 96}, {games().at(5), 150}, {Game{QStringLiteral("other"), QStringLiteral("بازی تازه با اسمی خیلی بلند برای دو خط"), QStringLiteral("iran"), {}, {}, false, {}}, std::nullopt}};
    for (const auto& [game, ping] : cards) layout->addWidget(new GameCard(game, ping, [] {}));
    layout->addStretch(1);
    page.setChild(row);
    page.resize(700, 240);
    page.show();
    settle();
    const QString path = QDir(outDir).filePath(QStringLiteral("kit-game-cards.png"));
    if (!page.grab().save(path)) ++failures;
    std::printf("%s\n", qPrintable(path));
  }
  {
    // Taller than the home page: it stands at the top, the games strip and its link in view.
    UiApp app;
    signedIn(app, profileJson(21, 30, 37.5), 0);
    app.root->resize(1280, 1300);
    save(app, QStringLiteral("home-tall"));
  }
  // The same screens at the text scale the platform itself gives, not a forced 1.0.
  for (const auto& [tab, name] : {std::pair{0, "platform-scale-home"}, std::pair{1, "platform-scale-games"},
                                  std::pair{2, "platform-scale-account"}}) {
    UiApp app;
    app.textScale = std::nullopt;
    signedIn(app, profileJson(21, 30, 37.5), tab);
    save(app, QString::fromLatin1(name));
  }
  connectScreenshots();
  inputScreenshots();
  return failures == 0 ? 0 : 1;
}
