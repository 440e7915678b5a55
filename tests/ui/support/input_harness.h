#pragma once
// The signed-in window for the input tests: the pointer and the keyboard reach it as a user's do.

#include "controls/snack_bar.h"
#include "screens/account/account_screen.h"
#include "screens/home/home_screen.h"
#include "screens/route_finder/route_finder_screen.h"
#include "screens/shell.h"
#include "support/ui_harness.h"

#include <QTest>

#include <gtest/gtest.h>

namespace velmor::test {

// Signed in, at tab 0, in the active window.
inline void signedInApp(UiApp& app) {
  showSignedIn(app);
  ASSERT_TRUE(shellOf(app) && shellOf(app)->shownCount() == 1);
  // The offline refresh's message would lie over the rows for its 4 seconds.
  shellOf(app)->snackBar()->dismiss();
  app.root->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(app.root.get()));
}

inline HomeScreen* homeOf(UiApp& app) { return qobject_cast<HomeScreen*>(shellOf(app)->tab(0)); }
inline AccountScreen* accountOf(UiApp& app) { return qobject_cast<AccountScreen*>(shellOf(app)->tab(2)); }
inline RouteFinderScreen* finderOf(UiApp& app) { return qobject_cast<RouteFinderScreen*>(shellOf(app)->page()); }

}  // namespace velmor::test
