// The window as assistive tools find it through Qt's accessibility interface (no bus needed): each
// thing a player reads or presses by its role, name, value and state, and nothing unnamed.
#include "controls/accessible.h"
#include "controls/connect_button.h"
#include "controls/headline.h"
#include "controls/modal_dialog.h"
#include "controls/snack_bar.h"
#include "controls/status_text.h"
#include "controls/text_label.h"
#include "screens/account/account_screen.h"
#include "screens/home/home_screen.h"
#include "screens/home/info_card.h"
#include "screens/home/live_card.h"
#include "screens/home/ping_graph.h"
#include "screens/home/stat_chip.h"
#include "screens/home/status_pill.h"
#include "screens/nav_bar.h"
#include "screens/route_finder/route_finder_screen.h"
#include "screens/shell.h"
#include "support/connect_harness.h"
#include "support/ui_harness.h"

#include <QAccessible>
#include <QPushButton>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

namespace velmor::test {
namespace {

// Qt answers null for a null object, so callers assert on the result or hand it to walk(), which
// accepts null.
QAccessibleInterface* face(QObject* o) { return QAccessible::queryAccessibleInterface(o); }

// Every node under `root` that shows, with its depth.
void walk(QAccessibleInterface* a, const std::function<void(QAccessibleInterface*)>& visit) {
  // An invisible node ends the walk for its whole subtree, so children of a hidden panel are not
  // visited even if their own state says they show.
  if (!a || a->state().invisible) return;
  visit(a);
  for (int i = 0; i < a->childCount(); ++i) walk(a->child(i), visit);
}

HomeScreen* home(UiApp& app) { return homeOf(app); }
// The cast gives null if tab 2 is another kind of screen. The shell itself is not checked, so call
// this only once the app is signed in.
AccountScreen* account(UiApp& app) { return qobject_cast<AccountScreen*>(shellOf(app)->tab(2)); }

// One thing a player finds: its role, its name and, where it has one, its value.
struct Spoken {
  const char* what;
  // Lookups run against the app at check time, so a table holds no widget pointers that a rebuilt
  // screen could leave dangling.
  std::function<QObject*(UiApp&)> find;
  QAccessible::Role role;
  // A function too, so that a row can compare with the text a widget shows at that moment instead
  // of a fixed string.
  std::function<QString(UiApp&)> name;
  // Left empty, the value is not checked at all; a row cannot demand an empty value.
  QString value = {};
};

QString fixed(const char16_t* text) { return QString::fromUtf16(text); }

void expectSpoken(UiApp& app, const QList<Spoken>& table) {
  for (const Spoken& s : table) {
    // Puts the row's label in every failure message below, since all rows fail on the same lines.
    SCOPED_TRACE(s.what);
    QObject* o = s.find(app);
    // ASSERT returns from this helper only: a missing object skips the remaining rows, while the
    // calling test carries on after expectSpoken().
    ASSERT_TRUE(o);
    QAccessibleInterface* a = face(o);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->role(), s.role);
    EXPECT_EQ(a->text(QAccessible::Name), s.name(app)) << a->text(QAccessible::Name).toStdString();
    if (!s.value.isEmpty()) {
      EXPECT_EQ(a->text(QAccessible::Value), s.value) << a->text(QAccessible::Value).toStdString();
    }
    EXPECT_FALSE(a->state().invisible);
  }
}

auto named(const char16_t* text) {
  // The text is converted once and captured by value, so the returned function ignores the app and
  // can outlive this call.
  return [t = fixed(text)](UiApp&) { return t; };
}

TEST(Spoken, TheIdleHomeScreenAndTheBar) {
  UiApp app;
  // The 20 passed here is what the days row below expects, in Persian digits.
  ASSERT_TRUE(signIn(app, profileWithRelay(20)));
  expectSpoken(app, {
      {"connect button", [](UiApp& a) -> QObject* { return home(a)->connectButton(); }, QAccessible::Button,
       named(u"اتصال")},
      // The first tab shares the button's name and is told apart by its role, selected while visible.
      {"first tab", [](UiApp& a) -> QObject* { return shellOf(a)->navBar()->cells()[0]; }, QAccessible::PageTab,
       named(u"اتصال")},
      {"headline", [](UiApp& a) -> QObject* { return home(a)->statusText()->headline(); }, QAccessible::StaticText,
       [](UiApp& a) { return home(a)->statusText()->headline()->lines().headline; }},
      {"status pill", [](UiApp& a) -> QObject* { return home(a)->statusPill(); }, QAccessible::StaticText,
       named(u"غیرفعال")},
      {"server value", [](UiApp& a) -> QObject* { return home(a)->serverCard()->value(); }, QAccessible::StaticText,
       [](UiApp& a) { return home(a)->serverCard()->value()->text(); }},
      {"days value", [](UiApp& a) -> QObject* { return home(a)->subscriptionCard()->value(); },
       QAccessible::StaticText, named(u"۲۰")},
      {"best-route row", [](UiApp& a) -> QObject* { return home(a)->bestRouteButton(); }, QAccessible::Button,
       named(u"پیدا کردن بهترین مسیر")},
  });
  // Since the first tab and the connect button have the same name, the selected state is checked
  // as well as the role, and on a second tab for contrast.
  EXPECT_TRUE(face(shellOf(app)->navBar()->cells()[0])->state().selected);
  EXPECT_FALSE(face(shellOf(app)->navBar()->cells()[1])->state().selected);
  EXPECT_FALSE(face(home(app)->connectButton())->state().disabled);
}

TEST(Spoken, TheLiveCardWhileConnected) {
  UiApp app;
  ScriptedProbe probe;
  ASSERT_TRUE(signIn(app, profileWithRelay(), probe));
  app.state->setAutoSwitch(false);
  ASSERT_TRUE(reach(app, VpnState::connected));
  // Three of four samples were answered: the average is (40 + 50 + 44) / 3 = 44.7, spoken as 45,
  // the loss is 1 of 4, or 25 percent, and the last ping is 44. The rows below all follow from
  // these numbers.
  feed(app, probe, {40, std::nullopt, 50, 44});
  LiveCard* card = home(app)->liveCard();
  ASSERT_TRUE(card);
  expectSpoken(app, {
      {"graph", [](UiApp& a) -> QObject* { return home(a)->liveCard()->graph(); }, QAccessible::Chart,
       named(u"نمودار پینگ زنده"),
       fixed(u"آخرین پینگ ۴۴ میلی\u200cثانیه، میانگین ۴۵ میلی\u200cثانیه، افت ۲۵ درصد")},
      // The figure and its unit as one text.
      {"figure", [](UiApp& a) -> QObject* { return home(a)->liveCard()->figure(); }, QAccessible::StaticText,
       named(u"۴۴ ms")},
      {"average chip", [](UiApp& a) -> QObject* { return home(a)->liveCard()->chips()[0]; }, QAccessible::StaticText,
       named(u"میانگین: ۴۵")},
      {"loss chip", [](UiApp& a) -> QObject* { return home(a)->liveCard()->chips()[2]; }, QAccessible::StaticText,
       named(u"افت: ۲۵ درصد")},
      {"status pill", [](UiApp& a) -> QObject* { return home(a)->statusPill(); }, QAccessible::StaticText,
       named(u"محافظت فعال")},
      {"connect button", [](UiApp& a) -> QObject* { return home(a)->connectButton(); }, QAccessible::Button,
       named(u"قطع اتصال")},
  });
  // The unit label is not a node of its own.
  bool unitListed = false;
  // The flag is gathered over the whole walk with |=, so one match anywhere under the card is
  // enough to fail. The figure's own name already ends in "ms", and a listed unit would be read
  // twice.
  walk(face(card), [&](QAccessibleInterface* a) { unitListed |= a->object() == card->figureUnit(); });
  EXPECT_FALSE(unitListed);
}

TEST(Spoken, TheGraphSaysTheLastPingTheAverageAndTheLoss) {
  const struct {
    QList<std::optional<int>> samples;
    QString spoken;
  } cases[] = {
      {{}, fixed(u"هنوز پینگی ثبت نشده")},
      {{std::nullopt, std::nullopt}, fixed(u"آخرین پینگ بدون جواب، افت ۱۰۰ درصد")},
      {{40, std::nullopt}, fixed(u"آخرین پینگ بدون جواب، میانگین ۴۰ میلی\u200cثانیه، افت ۵۰ درصد")},
      {{121}, fixed(u"آخرین پینگ ۱۲۱ میلی\u200cثانیه، میانگین ۱۲۱ میلی\u200cثانیه، افت ۰ درصد")},
  };
  // The average covers answered pings alone and is left out when there are none, whereas the loss
  // counts every sample: 40 and a miss give an average of 40 and a loss of 50 percent.
  for (const auto& c : cases) EXPECT_EQ(pingGraphSpoken(c.samples), c.spoken) << c.spoken.toStdString();
  // A new sample changes what the graph says.
  PingGraph graph({}, 60);
  // The graph starts without samples, so a value fixed at construction would still say that no
  // ping was recorded.
  graph.setSamples({70});
  EXPECT_EQ(face(&graph)->text(QAccessible::Value), pingGraphSpoken({70}));
}

TEST(Spoken, TheConfirmationIsADialog) {
  UiApp app;
  ASSERT_TRUE(signIn(app, profileWithRelay()));
  // The account tab has to be selected before its last item is tapped; that tap is what opens the
  // confirmation.
  shellOf(app)->select(2);
  account(app)->items().last()->tap();
  ModalDialog* dialog = account(app)->dialog();
  ASSERT_TRUE(dialog);
  QAccessibleInterface* a = face(dialog->card());
  EXPECT_EQ(a->role(), QAccessible::Dialog);
  // Compared with the dialog's own labels rather than literal text, so rewording the dialog does
  // not break the test, but a name that differs from what is shown does.
  EXPECT_EQ(a->text(QAccessible::Name), dialog->titleLabel()->plainText());
  EXPECT_EQ(a->text(QAccessible::Description), dialog->textLabel()->plainText());
  EXPECT_EQ(face(dialog->buttons()[0])->role(), QAccessible::Button);
  dialog->finish(std::nullopt);
}

// Everything that shows, on every face: each leaf has a name (scroll bars have their role and value),
// and no decoration (icon, badge, logo, the button's halo, the plan's bar) is listed.
TEST(Tree, EveryLeafIsNamedAndNoDecorationIsListed) {
  const struct {
    const char* face;
    std::function<void(UiApp&)> open;
  } faces[] = {
      {"login", [](UiApp& app) {
         // No session is stored first, so the root is expected to settle on the login face.
         app.show();
         UiApp::waitFor([&] { return app.root->faceName() == QLatin1String("login"); });
       }},
      {"home", [](UiApp& app) { signIn(app, profileWithRelay()); }},
      {"home connected",
       [](UiApp& app) {
         signIn(app, profileWithRelay());
         reach(app, VpnState::connected);
       }},
      {"games", [](UiApp& app) { signIn(app, profileWithRelay()), shellOf(app)->select(1); }},
      {"account", [](UiApp& app) { signIn(app, profileWithRelay()), shellOf(app)->select(2); }},
      {"dialog",
       [](UiApp& app) {
         signIn(app, profileWithRelay());
         shellOf(app)->select(2);
         account(app)->items().last()->tap();
       }},
      {"route finder",
       [](UiApp& app) {
         signIn(app, profileWithRelay());
         home(app)->openRouteFinder();
       }},
  };
  for (const auto& f : faces) {
    SCOPED_TRACE(f.face);
    UiApp app;
    // Each face gets a fresh app, so that nothing opened for one row is still there for the next.
    f.open(app);
    // After the faces' cross-fade.
    UiApp::waitFor([&] { return app.root->fade().state() != QAbstractAnimation::Running; });
    int nodes = 0;
    walk(face(app.root.get()), [&](QAccessibleInterface* a) {
      ++nodes;
      // A node's object need not be a widget. The cast then gives null, which leaves the location
      // text empty and skips the decoration check, but the name check still applies.
      auto* w = qobject_cast<QWidget*>(a->object());
      const std::string where = w ? std::string(w->metaObject()->className()) + " " + w->objectName().toStdString() : "";
      EXPECT_FALSE(w && hiddenFromAssistiveTools(w)) << where;
      // Only leaves need a name; a container may go without one, as its children speak for it.
      if (a->childCount() == 0 && a->role() != QAccessible::ScrollBar) {
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << where << " role " << int(a->role());
      }
    });
    // Guards against an empty pass: if the root were invisible, the walk would visit nothing and
    // no check above would run.
    EXPECT_GE(nodes, 5);
  }
}

}  // namespace
}  // namespace velmor::test
