// velmor_gaming: opens the main window, loads the app library data/app.so beside the program,
// hands it the platform services and the program's arguments, shows the window once the app's
// first frame is ready and runs the event loop until the window is closed.
//
// Exit status: 0 when the window was closed, or at once when the user's program already runs (its
// window is brought to the front); 1, with one line on standard error, when start-up failed (no
// data/app.so, no entry in it, the entry failing).

#include "host_window.h"
#include "link_opener.h"
#include "platform.h"
#include "platform/keychain_store.h"
#include "platform/services.h"
#include "single_instance.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>

#include <cstdio>

namespace {

int fail(const QString& line) {
  std::fprintf(stderr, "velmor_gaming: %s\n", qPrintable(line));
  return 1;
}

int run(int argc, char** argv) {
  const std::vector<std::string> arguments = velmor::host::CommandLineArguments(argc, argv);
  QApplication app(argc, argv);
  const QString dataDir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data"));

  velmor::host::SingleInstance instance;
  if (instance.askRunning()) return 0;

  velmor::host::HostWindow window;
  instance.listen([&window] {
    // Before the first frame the window is not shown yet; it comes up by itself.
    if (!window.isVisible()) return;
    if (window.isMinimized()) window.showNormal();
    window.raise();
    window.activateWindow();
  });
  // Never unloaded: the app's widgets and objects live until the process ends.
  QLibrary library(QDir(dataDir).filePath(QStringLiteral("app.so")));
  library.setLoadHints(QLibrary::PreventUnloadHint);
  if (!library.load()) return fail(QStringLiteral("cannot load data/app.so: %1").arg(library.errorString()));
  auto entry = reinterpret_cast<velmor::AppEntry>(library.resolve(velmor::kAppEntrySymbol));
  if (!entry) return fail(QStringLiteral("data/app.so has no entry %1").arg(QLatin1String(velmor::kAppEntrySymbol)));

  velmor::HostContext context;
  for (const std::string& a : arguments) context.arguments.append(QString::fromStdString(a));
  context.dataDir = dataDir;
  context.services.store = std::make_shared<velmor::KeychainStore>();
  context.services.links = std::make_shared<velmor::host::DesktopLinkOpener>();
  context.window = &window;
  context.firstFrameReady = [&window] { window.show(); };
  QString error;
  if (entry(context, error) != 0) return fail(QStringLiteral("the app did not start: %1").arg(error));
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  velmor::host::PrepareProcess();
  velmor::host::PrepareToolkit();
  const int status = run(argc, argv);
  velmor::host::ReleaseProcess();
  return status;
}
