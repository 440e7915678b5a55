/*
 * Brings a UiApp to a signed-in shell by storing the session before show() starts the state, then
 * polling until things settle.
 */
#include "support/ui_harness.h"

#include "screens/shell.h"

namespace velmor::test {

Shell* shellOf(UiApp& app) { return app.root ? qobject_cast<Shell*>(app.root->face()) : nullptr; }

void showSignedIn(UiApp& app) {
  app.storeSession(profileJson(20, 30, 12.5));
  app.show();
  UiApp::waitFor([&] { return shellOf(app) && shellOf(app)->shownCount() == 1 && app.root->isActiveWindow(); });
}

}  // namespace velmor::test
