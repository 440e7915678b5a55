// velmor-walkthrough: starts the app library as velmor_gaming does (data/app.so beside the
// program, the keyring store, the engine folder beside it), shows its window and plays the demo's
// story on it with QTest input.
//
//   velmor-walkthrough --code CODE --profile FILE --pictures DIR [--probe HOST=PID]... [--silence-file FILE]
//
// --profile is the profile the backend serves (for the exits' names and hosts); each --probe names
// the process that answers an exit host's probe port, which the story stops to make that exit
// silent (or, with --silence-file, asks the script outside Wine to stop it). Exit status 0 when every step saw what it expected, 1 when one did not, 2 on bad usage.

#include "platform.h"
#include "platform/keychain_store.h"
#include "platform/services.h"
#include "screen.h"
#include "story.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>

#include <cstdio>
#include <cstdlib>
#ifdef _WIN32
#include <chrono>
#include <thread>
#else
#include <unistd.h>
#endif

namespace {

using namespace velmor;

class NoLinks final : public LinkOpener {
 public:
  bool open(const QUrl& link) override {
    std::printf("     (link not opened in the walkthrough: %s)\n", qPrintable(link.toString()));
    return true;
  }
};

int usage(const char* why) {
  std::fprintf(stderr, "velmor-walkthrough: %s\nusage: velmor-walkthrough --code CODE --profile FILE --pictures DIR [--probe HOST=PID]... [--silence-file FILE]\n", why);
  return 2;
}

bool readExits(const QString& path, std::vector<walkthrough::Exit>& exits) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const auto profile = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
  if (!profile.is_object() || !profile.contains("servers") || !profile["servers"].is_array()) return false;
  for (const auto& s : profile["servers"]) {
    if (!s.is_object()) return false;
    const std::string id = s.value("id", "");
    exits.push_back({QString::fromStdString(id), QString::fromStdString(s.value("name", id)),
                     QString::fromStdString(s.value("host", ""))});
  }
  return !exits.empty();
}

}  // namespace

int main(int argc, char** argv) {
  // Every wait of the story is bounded; this bounds the program as a whole as well.
#ifdef _WIN32
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(600));
    std::fprintf(stderr, "velmor-walkthrough: still running after 600 s\n");
    std::_Exit(1);
  }).detach();
#else
  alarm(600);
#endif
  // The same glyphs as the host draws.
  velmor::host::PrepareToolkit();
  QApplication app(argc, argv);
  walkthrough::StoryOptions options;
  QString profile;
  const QStringList args = QCoreApplication::arguments().mid(1);
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (i + 1 >= args.size()) return usage("an option without its value");
    const QString value = args[++i];
    if (a == QLatin1String("--code")) {
      options.code = value;
    } else if (a == QLatin1String("--profile")) {
      profile = value;
    } else if (a == QLatin1String("--pictures")) {
      options.pictures = value;
    } else if (a == QLatin1String("--silence-file")) {
      options.silenceFile = value;
    } else if (a == QLatin1String("--probe")) {
      const qsizetype eq = value.indexOf(QLatin1Char('='));
      bool ok = false;
      const qint64 pid = eq > 0 ? value.mid(eq + 1).toLongLong(&ok) : 0;
      if (!ok || pid <= 0) return usage("--probe needs HOST=PID");
      options.probePids.insert(value.left(eq), pid);
    } else {
      return usage("unknown option");
    }
  }
  if (options.code.isEmpty() || options.pictures.isEmpty() || profile.isEmpty()) return usage("--code, --profile and --pictures are needed");
  if (!readExits(profile, options.exits)) return usage("the profile has no readable servers");
  if (!QDir().mkpath(options.pictures)) return usage("cannot make the pictures folder");
  options.engineReport = qEnvironmentVariable("VELMOR_TEST_ENGINE_REPORT");

  const QString dataDir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data"));
  QLibrary library(QDir(dataDir).filePath(QStringLiteral("app.so")));
  library.setLoadHints(QLibrary::PreventUnloadHint);
  if (!library.load()) return std::fprintf(stderr, "velmor-walkthrough: %s\n", qPrintable(library.errorString())), 1;
  auto entry = reinterpret_cast<AppEntry>(library.resolve(kAppEntrySymbol));
  if (!entry) return std::fprintf(stderr, "velmor-walkthrough: data/app.so has no entry\n"), 1;

  QWidget window;
  window.setWindowTitle(QStringLiteral("VELMOR GAMING — walkthrough"));
  window.resize(1280, 720);
  HostContext context;
  context.dataDir = dataDir;
  context.services.store = std::make_shared<KeychainStore>();
  context.services.links = std::make_shared<NoLinks>();
  context.window = &window;
  context.firstFrameReady = [&window] { window.show(); };
  QString error;
  if (entry(context, error) != 0) return std::fprintf(stderr, "velmor-walkthrough: the app did not start: %s\n", qPrintable(error)), 1;

  walkthrough::Screen screen(window);
  if (!walkthrough::Screen::waitFor([&] { return window.isVisible(); }, std::chrono::seconds(20))) {
    std::fprintf(stderr, "velmor-walkthrough: the window never showed its first frame\n");
    return 1;
  }
  walkthrough::Story story(screen, options);
  const bool passed = story.play();
  window.close();
  return passed ? 0 : 1;
}
