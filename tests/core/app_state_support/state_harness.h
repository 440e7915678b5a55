#pragma once
// Shared pieces of the application state's tests: a stepped clock, loopback TCP listeners that
// stand in for exits' probe ports, profile documents and a state built around a fake bridge.

#include "core/app_state.h"
#include "fake_vpn_bridge.h"
#include "message_log.h"
#include "core/models.h"
#include "core/secure_store.h"
#include "backend/await.h"
#include "ports.h"

#include <QHostAddress>
#include <QSet>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace velmor::test {

using namespace std::chrono_literals;

// A monotonic clock that moves only when told to.
class SteppedClock {
 public:
  AppState::Clock clock() const {
    return [t = time_] { return *t; };
  }
  AppState::TimePoint now() const { return *time_; }
  void advance(std::chrono::milliseconds d) { *time_ += d; }

 private:
  std::shared_ptr<AppState::TimePoint> time_ = std::make_shared<AppState::TimePoint>(std::chrono::hours(1000));
};

// A probe port on 127.0.0.1. While closed, connects to it are refused; reopening takes the same port
// (one outside the system's automatic range, so that no other socket is given it meanwhile).
class Listener {
 public:
  Listener() {
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        s->disconnectFromHost();
        s->deleteLater();
      }
    });
    // Another test may take the port found between the check and the listen: then another one.
    for (int attempt = 0; attempt < 10 && !server_.isListening(); ++attempt)
      server_.listen(QHostAddress::LocalHost, fixtures::portOutsideAutomaticRange(SOCK_STREAM));
    if (!server_.isListening()) throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = server_.serverPort();
  }
  quint16 port() const { return port_; }
  void close() { server_.close(); }
  void reopen() {
    if (!server_.listen(QHostAddress::LocalHost, port_)) throw std::runtime_error("cannot listen again");
  }

 private:
  QTcpServer server_;
  quint16 port_ = 0;
};

inline Json serverJson(const QString& id, const QString& region, int probePort, bool relay = false) {
  Json s = {{"id", id.toStdString()},
            {"name", ("Exit " + id).toStdString()},
            {"region", region.toStdString()},
            {"host", "127.0.0.1"},
            {"port", 443},
            {"outbound", {{"type", "vless"}, {"server", "127.0.0.1"}, {"server_port", 443}}},
            {"probe_port", probePort}};
  if (relay) s["multipath"] = {{"key", "MDEyMzQ1Njc4OWFiY2RlZg=="}, {"paths", {"127.0.0.1:9443"}}};
  return s;
}

inline Json profileJson(std::vector<Json> servers, const std::string& name = "Pro") {
  return {{"name", name}, {"days_left", 20}, {"total_days", 30}, {"servers", std::move(servers)}};
}

inline QString text(const Json& json) { return QString::fromStdString(json.dump()); }

// Entries in memory; reads and writes of chosen keys fail the way an unavailable keyring does.
class TestStore final : public KeyValueStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override {
    if (failReads.contains(key)) throw SecureStoreError(QStringLiteral("unreadable"));
    co_return get(key);
  }
  QCoro::Task<> write(QString key, QString value) override {
    attempted.append(key);
    if (failWrites.contains(key)) throw SecureStoreError(QStringLiteral("unwritable"));
    if (valueLimit > 0 && value.toUtf8().size() > valueLimit) throw SecureStoreError(QStringLiteral("too large"));
    entries[key] = value;
    co_return;
  }
  QCoro::Task<> remove(QString key) override {
    if (failRemoves.contains(key)) throw SecureStoreError(QStringLiteral("undeletable"));
    entries.erase(key);
    co_return;
  }

  std::optional<QString> get(const QString& key) const {
    const auto it = entries.find(key);
    if (it == entries.end()) return std::nullopt;
    return it->second;
  }
  void put(const QString& key, const QString& value) { entries[key] = value; }

  std::map<QString, QString> entries;
  QSet<QString> failReads;
  QSet<QString> failWrites;
  QSet<QString> failRemoves;
  QStringList attempted;  // every key a write was asked for, the failing ones too
  qsizetype valueLimit = 0;  // in UTF-8 bytes, as the Windows Credential Manager counts; 0: none
};

// Runs the event loop until `done` holds; fails the test after `limit`.
template <typename Pred>
bool waitUntil(Pred done, std::chrono::milliseconds limit = 5s) {
  return QTest::qWaitFor(done, int(limit.count()));
}

// A signed-in state with the given profile and a fake bridge; the backend is not reachable (the
// build has no base address), so nothing leaves the machine.
struct StateHarness {
  explicit StateHarness(const Json& profile) {
    auto fake = std::make_unique<FakeVpnBridge>();
    vpn = fake.get();
    ApiSettings offline;
    offline.baseAddress.clear();
    state = std::make_unique<AppState>(std::make_unique<ApiClient>(offline), std::make_unique<SecureStore>(kv),
                                       std::move(fake), clock.clock());
    AppState::Timing timing;
    timing.tickPeriod = std::chrono::hours(1);  // ticks are driven by the tests
    timing.settleInterval = 20ms;
    AppStateTuning(*state).setTiming(timing);
    kv->put(QStringLiteral("session"), QStringLiteral("s-1"));
    kv->put(QStringLiteral("profile_json"), text(profile));
    await(state->init());
    messages = std::make_unique<MessageLog>(*state);
  }

  // The user's connect, up to the controller's `connected`.
  void connectNow() {
    await(state->toggle());
    ASSERT_TRUE(waitUntil([&] { return state->vpnState() == VpnState::connected; }));
  }
  void disconnectNow() {
    await(state->toggle());
    ASSERT_TRUE(waitUntil([&] { return state->vpnState() == VpnState::disconnected; }));
  }

  std::shared_ptr<TestStore> kv = std::make_shared<TestStore>();
  SteppedClock clock;
  FakeVpnBridge* vpn = nullptr;  // owned by the state
  std::unique_ptr<AppState> state;
  // The sentences raised after start-up.
  std::unique_ptr<MessageLog> messages;
};

}  // namespace velmor::test
