#pragma once
// Shared pieces of the widget tests and the screenshot tool: a store that can hold operations back,
// a link opener that records, profiles, and the whole root over a fake tunnel controller.

#include "core/app_state.h"
#include "fake_vpn_bridge.h"
#include "message_log.h"
#include "core/models.h"
#include "core/signal_wait.h"
#include "platform/services.h"
#include "velmor_app.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTest>
#include <QUrl>

#include <map>
#include <memory>
#include <optional>

namespace velmor {
class Shell;
}

namespace velmor::test {

// Opens when told to; store operations held back wait for it.
class Gate : public QObject {
  Q_OBJECT
 public:
  void open() { emit opened(); }
 signals:
  void opened();
};

// Entries in memory. Operations on `held` keys wait until the gate opens.
class GateStore final : public KeyValueStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override {
    ++reads[key];
    if (held.contains(key)) co_await SignalWait(&gate, &Gate::opened);
    const auto it = entries.find(key);
    if (it == entries.end()) co_return std::nullopt;
    co_return std::optional<QString>(it->second);
  }
  QCoro::Task<> write(QString key, QString value) override {
    if (held.contains(key)) co_await SignalWait(&gate, &Gate::opened);
    entries[key] = value;
  }
  QCoro::Task<> remove(QString key) override {
    if (held.contains(key)) co_await SignalWait(&gate, &Gate::opened);
    entries.erase(key);
  }

  std::map<QString, QString> entries;
  std::map<QString, int> reads;
  QSet<QString> held;
  Gate gate;
};

class RecordingLinks final : public LinkOpener {
 public:
  bool open(const QUrl& link) override {
    opened.append(link);
    return true;
  }
  QList<QUrl> opened;
};

// A profile of two regions and three exits; `gbLeft` none leaves the figure out.
inline Json profileJson(int daysLeft, int totalDays, std::optional<double> gbLeft, const std::string& name = "Pro Gamer") {
  auto server = [](const char* id, const char* exitName, const char* region, const char* host, Json rtt) {
    return Json{{"id", id},
                {"name", exitName},
                {"region", region},
                {"host", host},
                {"port", 443},
                {"outbound", {{"type", "vless"}, {"server", host}, {"server_port", 443}}},
                {"probe_port", 443},
                {"rtt", rtt}};
  };
  Json j = {{"name", name},
            {"days_left", daysLeft},
            {"total_days", totalDays},
            {"servers",
             {server("tr-1", "Istanbul 1", "turkey", "127.0.0.1", {{"TR", 14}, {"DE", 48}}),
              server("tr-2", "Istanbul 2", "turkey", "127.0.0.2", {{"TR", 18}, {"DE", 52}}),
              server("me-1", "Dubai 1", "mideast", "127.0.0.3", {{"AE", 9}, {"SA", 31}})}}};
  if (gbLeft) j["gb_left"] = *gbLeft;
  return j;
}

// Region pings by exit host, for states that show pings without measuring anything.
inline AppState::Probe fixedPings(std::map<QString, std::optional<int>> byHost) {
  return [byHost](QString host, int) -> QCoro::Task<std::optional<int>> {
    const auto it = byHost.find(host);
    co_return it == byHost.end() ? std::nullopt : it->second;
  };
}

// Types `text` into `widget` key by key, also characters that have no key of their own.
inline void typeText(QWidget* widget, const QString& text) {
  for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// The root over a state with a fake tunnel controller, an in-memory store and a clock that stands
// still unless a test steps it.
// The backend client has no address unless one is given, so nothing leaves the machine.
struct UiApp {
  explicit UiApp(std::optional<ApiSettings> api = std::nullopt) {
    ApiSettings offline;
    offline.baseAddress.clear();
    auto fake = std::make_unique<FakeVpnBridge>();
    vpn = fake.get();
    state = std::make_unique<AppState>(std::make_unique<ApiClient>(api.value_or(offline)),
                                       std::make_unique<SecureStore>(kv), std::move(fake), [this] { return now; });
    messages = std::make_unique<MessageLog>(*state);
  }
  ~UiApp() {
    // The root's faces read the state while they go.
    root.reset();
    state.reset();
  }

  // Region pings without measuring anything.
  void setPings(std::map<QString, std::optional<int>> byHost) { AppStateTuning(*state).setRegionPing(fixedPings(std::move(byHost))); }

  void storeSession(std::optional<Json> profile) {
    kv->entries[QStringLiteral("session")] = QStringLiteral("s-1");
    if (profile) kv->entries[QStringLiteral("profile_json")] = QString::fromStdString(profile->dump());
  }

  // Builds and shows the root at the window's size; `init` starts the state.
  void show(bool init = true) {
    root = std::make_unique<VelmorApp>(*state, links, nullptr, textScale);
    root->resize(1280, 720);
    root->show();
    if (init) state->init();
  }

  template <typename Pred>
  static bool waitFor(Pred done, int ms = 5000) {
    return QTest::qWaitFor(done, ms);
  }

  // The desktop's text scale the root is built with; none reads the platform's.
  std::optional<qreal> textScale = 1.0;
  // The state's clock; tests step it.
  AppState::TimePoint now{std::chrono::hours(1000)};
  std::shared_ptr<GateStore> kv = std::make_shared<GateStore>();
  FakeVpnBridge* vpn = nullptr;  // owned by the state
  std::unique_ptr<AppState> state;
  // Every sentence the state raised.
  std::unique_ptr<MessageLog> messages;
  RecordingLinks links;
  std::unique_ptr<VelmorApp> root;
};

// The shell of `app`'s root, when it shows one.
Shell* shellOf(UiApp& app);
// Signs `app` in from a stored session and waits until the offline refresh's message has been shown
// and cleared.
void showSignedIn(UiApp& app);

}  // namespace velmor::test
