// The app library's entry: makes the toolkit ready, constructs the one AppState with the host's
// services, puts the root of the user interface into the host's window and starts the state.

#include "core/app_state.h"
#include "platform/services.h"
#include "toolkit.h"
#include "velmor_app.h"

#include <QFile>
#include <QGuiApplication>
#include <QVBoxLayout>
#include <QWidget>

#ifdef VELMOR_DEMO_ROOT
// Outside any namespace: the resource's registration function is a global one.
static void initDemoRoot() { Q_INIT_RESOURCE(velmor_demo_root); }
#endif

namespace velmor {

namespace {

// The backend client's trust: the shipped roots, and in a demo build the demo's own root too.
ApiSettings apiSettings() {
  ApiSettings settings;
  QList<QSslCertificate> roots = ApiSettings::shippedRoots();
#ifdef VELMOR_DEMO_ROOT
  initDemoRoot();
  QFile demo(QStringLiteral(":/demo/root.pem"));
  if (demo.open(QIODevice::ReadOnly)) roots += QSslCertificate::fromData(demo.readAll(), QSsl::Pem);
#endif
  settings.roots = roots;
  return settings;
}

}  // namespace

}  // namespace velmor

extern "C" VELMOR_APP_EXPORT int velmor_app_entry(velmor::HostContext& context, QString& error) {
  using namespace velmor;
  if (!context.window || !context.services.store || !context.services.links) {
    error = QStringLiteral("the host gave no window or no platform services");
    return 1;
  }
  // 1. The toolkit.
  error = prepareToolkit(context.dataDir);
  if (!error.isEmpty()) return 1;

  // 2. The one state; it lives as long as the root.
  auto* state = AppState::create(context.services.store, apiSettings()).release();

  // 3. The root, in the host's window.
  auto links = context.services.links;
  auto* root = new VelmorApp(*state, *links, context.window);
  QObject::connect(root, &QObject::destroyed, [state, links] { delete state; });
  if (!context.window->layout()) {
    auto* layout = new QVBoxLayout(context.window);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  context.window->layout()->addWidget(root);
  if (context.firstFrameReady) QObject::connect(root, &VelmorApp::firstFrameReady, context.window, context.firstFrameReady);

  // A window that comes back to the front after a long while shows a current profile.
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, state, [state](Qt::ApplicationState s) {
    if (s == Qt::ApplicationActive) state->refreshIfStale();
  });

  // 4. Start-up: preferences, tunnel events, the stored session. It reports through the state.
  state->init();
  return 0;
}
