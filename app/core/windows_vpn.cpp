#include "core/windows_vpn.h"

#include "core/models.h"
#include "core/process_platform.h"
#include "core/user_messages.h"
#include "core/wakeup.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <utility>

namespace velmor {

namespace {

using json = nlohmann::ordered_json;
namespace pp = process_platform;

const QString kEngineMissing = QStringLiteral("فایل‌های اتصال پیدا نشدن. اپ رو دوباره نصب کن.");
const QString kRelayFailed = QStringLiteral("ضد لگ راه نیفتاد. یه بار بدون ضد لگ وصل شو.");
const QString kRunAsAdmin = QStringLiteral("اپ رو با «Run as administrator» باز کن.");
const QString kAdapterFailed = QStringLiteral("کارت شبکه‌ی مجازی ساخته نشد. ویندوز رو یه بار ری‌استارت کن.");

const QString kEngineName = QStringLiteral("sing-box");
const QString kRelayName = QStringLiteral("velmor-mpath");

// Start directories are named after this prefix and six characters chosen by QTemporaryDir.
const QString kDirectoryPrefix = QStringLiteral("velmor-tunnel-");
// Holds the id of the process whose start the directory is.
const QString kOwnerFile = QStringLiteral("owner");

// A value of the document as text: strings as they are, anything else in its JSON form.
std::string asText(const json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

json& requireList(json& doc, const char* key, const char* what) {
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_array()) throw std::invalid_argument(std::string("configuration: ") + what + " is not a list");
  return *it;
}

// The relay key file is named after the entry's tag, which comes from the backend: only a name that
// stays a single file inside the temporary directory, on either platform, is taken.
bool isPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    return c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20;
  });
}

bool isLeadingAction(const json& rule) {
  if (!rule.is_object()) return false;
  auto it = rule.find("action");
  return it != rule.end() && it->is_string() && (*it == "sniff" || *it == "hijack-dns");
}

void prepareChild(QProcess& process, const QString& program, const QStringList& arguments, const QString& workingDirectory) {
  process.setProgram(program);
  process.setArguments(arguments);
  process.setWorkingDirectory(workingDirectory);
  process.setStandardInputFile(QProcess::nullDevice());
  pp::bindToParent(process);
}

}  // namespace

namespace {

constexpr std::chrono::milliseconds kNoLimit{-1};

// Completes with true once the process has exited, false when the limit passed first.
QCoro::Task<bool> waitForExit(QPointer<QProcess> process, std::chrono::milliseconds limit) {
  if (!process || process->state() == QProcess::NotRunning) co_return true;
  Wakeup wake;
  QObject::connect(process, &QProcess::finished, &wake, &Wakeup::fired);
  co_await wake.within(limit);
  co_return !process || process->state() == QProcess::NotRunning;
}

// A start whose controller was destroyed while it waited fails with this.
[[noreturn]] void throwDestroyed() { throw std::runtime_error("the tunnel controller was destroyed during the start"); }

// A stop came in while the start waited for a relay client; the stop has taken what was launched.
struct StoppedMeanwhile {};

// Completes with false when the program could not be started at all. QCoro's own wait sleeps
// through a failed start until its time limit.
QCoro::Task<bool> waitForStart(QPointer<QProcess> process) {
  const auto failed = [&process] { return !process || process->error() == QProcess::FailedToStart; };
  if (failed()) co_return false;
  if (process->state() == QProcess::Starting) {
    Wakeup wake;
    QObject::connect(process, &QProcess::started, &wake, &Wakeup::fired);
    QObject::connect(process, &QProcess::errorOccurred, &wake, &Wakeup::fired);
    co_await wake.within(std::chrono::seconds(30));
  }
  co_return !failed() && process->state() != QProcess::Starting;
}

}  // namespace

struct WindowsVpn::EngineRun {
  QProcess* process = nullptr;
  QString errors;
  QStringDecoder decoder{QStringDecoder::Utf8};
  // A stop that announces itself was asked for: the exit publishes `disconnected`.
  bool announceStop = false;
  // `connected` was published: an end without a stop is a dropped connection, not a failed start.
  bool confirmed = false;
  // Why the controller ended the engine itself (a relay client died); shown instead of its output.
  std::optional<QString> endedFor;
};

WindowsVpn::WindowsVpn(QObject* parent)
    : WindowsVpn(pp::joinPath(QCoreApplication::applicationDirPath(), QStringLiteral("engine")), QString(), parent) {}

WindowsVpn::WindowsVpn(QString engineDirectory, QString temporaryRoot, QObject* parent)
    : VpnBridge(parent), engineDirectory_(std::move(engineDirectory)), temporaryRoot_(std::move(temporaryRoot)) {
  if (auto* app = QCoreApplication::instance()) {
    connect(app, &QCoreApplication::aboutToQuit, this, &WindowsVpn::shutdownNow);
  }
}

WindowsVpn::~WindowsVpn() { shutdownNow(); }

QCoro::Task<std::optional<VpnStats>> WindowsVpn::stats() { co_return std::nullopt; }

void WindowsVpn::emitState(VpnState state, std::optional<QString> message) { publish(VpnEvent{state, std::move(message)}); }

QString WindowsVpn::friendly(const QString& errorOutput) {
  const QString text = errorOutput.toLower();
  const auto has = [&text](const char* needle) { return text.contains(QLatin1String(needle)); };
  // Without the rights for the adapter the engine says so in the platform's words; on Linux that
  // text usually mentions the tun device too, so it must win over the adapter row.
  if (has("access is denied") || has("administrator") || has("elevat") || pp::saysMissingPrivileges(text)) {
    return kRunAsAdmin;
  }
  if (has("wintun") || has("tun")) return kAdapterFailed;
  return messages::connectFailed;
}

quint16 WindowsVpn::freeUdpPort() {
  QUdpSocket socket;
  if (!socket.bind(QHostAddress(QHostAddress::LocalHost), 0)) {
    throw std::runtime_error("no free UDP port on 127.0.0.1: " + socket.errorString().toStdString());
  }
  const quint16 port = socket.localPort();
  socket.close();
  return port;
}

QString WindowsVpn::temporaryRoot() const { return temporaryRoot_.isEmpty() ? QDir::tempPath() : temporaryRoot_; }

void WindowsVpn::createTemporaryDirectory() {
  QTemporaryDir dir(pp::joinPath(temporaryRoot(), kDirectoryPrefix + QStringLiteral("XXXXXX")));
  if (!dir.isValid()) throw std::runtime_error("cannot create a temporary directory: " + dir.errorString().toStdString());
  dir.setAutoRemove(false);
  // It holds the relay keys for a moment.
  QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  temporaryDirectory_ = QDir::toNativeSeparators(dir.path());
  QFile owner(pp::joinPath(*temporaryDirectory_, kOwnerFile));
  const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
  if (!owner.open(QIODevice::WriteOnly | QIODevice::NewOnly) || owner.write(pid) != pid.size() || !owner.flush()) {
    throw std::runtime_error("cannot mark the temporary directory: " + owner.errorString().toStdString());
  }
}

void WindowsVpn::removeLeftovers() {
  static const QRegularExpression name(QStringLiteral("^%1[A-Za-z0-9_-]{6}$").arg(QRegularExpression::escape(kDirectoryPrefix)));
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const QFileInfoList entries =
      QDir(temporaryRoot()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
  for (const QFileInfo& entry : entries) {
    if (!name.match(entry.fileName()).hasMatch()) continue;
    // Never follow a link: only a real directory of this user's is taken apart.
    if (entry.isSymLink() || entry.isJunction() || !entry.isDir() || !pp::ownedByCurrentUser(entry)) continue;
    const QString path = QDir::toNativeSeparators(entry.absoluteFilePath());
    if (path == temporaryDirectory_ || std::find(endingDirectories_.begin(), endingDirectories_.end(), path) != endingDirectories_.end()) {
      continue;
    }
    QFile owner(pp::joinPath(path, kOwnerFile));
    if (owner.open(QIODevice::ReadOnly)) {
      bool number = false;
      const qint64 pid = owner.read(32).trimmed().toLongLong(&number);
      if (number && pp::processRunning(pid)) continue;
    } else if (qAbs(entry.lastModified().toUTC().secsTo(now)) < 60) {
      continue;  // not marked yet: perhaps another instance is creating it this moment
    }
    owner.close();
    QDir(path).removeRecursively();
  }
}

void WindowsVpn::endProcess(QProcess* process) {
  if (!process || process->state() == QProcess::NotRunning) return;
  if (process->property("velmorEnding").toBool()) return;
  process->setProperty("velmorEnding", true);
  pp::requestTermination(*process);
  if (!pp::terminationIsImmediate()) {
    // The engine removes its routes on SIGTERM, which can take seconds; past the grace it is killed.
    QTimer::singleShot(stopGrace_, process, [process] {
      if (process->state() != QProcess::NotRunning) process->kill();
    });
  }
}

void WindowsVpn::retireRelays() {
  for (const QPointer<QProcess>& relay : std::exchange(relays_, {})) {
    QProcess* process = relay;
    if (!process) continue;
    if (process->state() == QProcess::NotRunning) {
      process->deleteLater();
      continue;
    }
    ending_.emplace_back(process);
    connect(process, &QProcess::finished, this, [this, process] {
      std::erase_if(ending_, [process](const QPointer<QProcess>& p) { return !p || p == process; });
      process->deleteLater();
    });
    endProcess(process);
  }
}

QCoro::Task<> WindowsVpn::awaitEnded() {
  // The controller may be destroyed during a wait; shutdownNow has then ended everything.
  const QPointer<WindowsVpn> self(this);
  while (self && !ending_.empty()) {
    QPointer<QProcess> next = ending_.front();
    if (!next || next->state() == QProcess::NotRunning) {
      ending_.erase(ending_.begin());
      continue;
    }
    co_await waitForExit(next, kNoLimit);
  }
}

QCoro::Task<> WindowsVpn::cleanup() {
  // Everything is taken now, before any wait, so that a start that follows keeps its own.
  retireRelays();
  const std::optional<QString> dir = std::exchange(temporaryDirectory_, std::nullopt);
  if (!dir) {
    co_await awaitEnded();
    co_return;
  }
  // A directory still in use as a child's working directory cannot be deleted everywhere. Until
  // then it is listed, so that a controller destroyed meanwhile still removes it.
  endingDirectories_.push_back(*dir);
  const QPointer<WindowsVpn> self(this);
  co_await awaitEnded();
  if (!self) co_return;
  std::erase(endingDirectories_, *dir);
  QDir(*dir).removeRecursively();
}

QCoro::Task<QString> WindowsVpn::firstLine(QProcess* process) {
  QPointer<QProcess> relay = process;
  Wakeup wake;
  connect(process, &QProcess::readyReadStandardOutput, &wake, &Wakeup::fired);
  connect(process, &QProcess::finished, &wake, &Wakeup::fired);
  connect(process, &QProcess::errorOccurred, &wake, &Wakeup::fired);
  QByteArray buffer;
  const auto deadline = std::chrono::steady_clock::now() + relayStartupLimit_;
  for (;;) {
    if (!relay) co_return QString();
    buffer += relay->readAllStandardOutput();
    if (const auto end = buffer.indexOf('\n'); end >= 0) {
      QByteArray line = buffer.left(end);
      if (line.endsWith('\r')) line.chop(1);
      co_return QString::fromUtf8(line);
    }
    if (relay->state() == QProcess::NotRunning) co_return QString();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) co_return QString();
    co_await wake.within(left);
  }
}

QCoro::Task<QString> WindowsVpn::prepare(QString config) {
  if (!temporaryDirectory_) throw std::logic_error("prepare needs the start's temporary directory");
  const QString tempDir = *temporaryDirectory_;
  const QPointer<WindowsVpn> self(this);

  json doc = json::parse(config.toStdString());
  if (!doc.is_object()) throw std::invalid_argument("configuration: not a JSON object");
  doc.erase("velmor_dual");
  json entries;
  if (auto it = doc.find("velmor_multipath"); it != doc.end()) {
    entries = std::move(*it);
    doc.erase(it);
  }
  if (!entries.is_null() && !entries.is_array()) throw std::invalid_argument("configuration: velmor_multipath is not a list");
  auto route = doc.find("route");
  if (route == doc.end() || !route->is_object()) throw std::invalid_argument("configuration: route is not an object");
  json& rules = requireList(*route, "rules", "route.rules");
  json& outbounds = requireList(doc, "outbounds", "outbounds");

  const QString appName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  json bypass = json::array();
  bypass.push_back(json{{"process_name", json::array({pp::programFileName(kRelayName).toStdString(),
                                                      pp::programFileName(kEngineName).toStdString(),
                                                      appName.toStdString()})},
                        {"outbound", "direct"}});
  json relayAddresses = json::array();

  for (const json& entry : entries.is_array() ? entries : json::array()) {
    if (!entry.is_object()) throw std::invalid_argument("configuration: relay entry is not an object");
    std::vector<std::string> paths;
    if (auto p = entry.find("paths"); p != entry.end() && !p->is_null()) {
      if (!p->is_array()) throw std::invalid_argument("configuration: relay paths are not a list");
      for (const json& path : *p) {
        if (paths.size() == 3) break;
        paths.push_back(asText(path));
      }
    }
    if (paths.empty()) continue;
    for (const std::string& path : paths) {
      const auto colon = path.rfind(':');
      if (colon == std::string::npos) throw std::out_of_range("relay path without a port: " + path);
      std::string host = path.substr(0, colon);
      std::erase(host, '[');
      std::erase(host, ']');
      if (isDottedIPv4(QString::fromStdString(host))) relayAddresses.push_back(host + "/32");
    }

    const quint16 port = freeUdpPort();
    const std::string tag = asText(entry.at("tag"));
    if (!isPlainFileName(tag)) throw std::invalid_argument("configuration: relay tag is not a plain name: " + tag);
    const QString keyPath = pp::joinPath(tempDir, QString::fromStdString(tag) + QStringLiteral(".key"));
    {
      QFile key(keyPath);
      if (!key.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        throw std::runtime_error("cannot write the relay key file: " + key.errorString().toStdString());
      }
      const QByteArray text = QByteArray::fromStdString(asText(entry.at("key")));
      if (key.write(text) != text.size() || !key.flush()) {
        throw std::runtime_error("cannot write the relay key file: " + key.errorString().toStdString());
      }
    }

    QStringList joined;
    for (const std::string& path : paths) joined << QString::fromStdString(path);
    auto* relay = new QProcess(this);
    prepareChild(*relay, pp::joinPath(engineDirectory_, pp::programFileName(kRelayName)),
                 {QStringLiteral("client"), QStringLiteral("-local"), QStringLiteral("127.0.0.1:%1").arg(port),
                  QStringLiteral("-paths"), joined.join(QLatin1Char(',')), QStringLiteral("-keyfile"), keyPath},
                 tempDir);
    relay->setStandardErrorFile(QProcess::nullDevice());
    relays_.emplace_back(relay);
    relay->start();
    const bool started = co_await waitForStart(relay);
    if (!self) throwDestroyed();
    if (stopping_) throw StoppedMeanwhile{};
    if (!started) throw ProcessStartError("cannot start the relay client: " + relay->errorString().toStdString());
    pp::adoptStarted(*relay);

    const QString answer = co_await firstLine(relay);
    QFile::remove(keyPath);
    if (!self) throwDestroyed();
    if (stopping_) throw StoppedMeanwhile{};
    if (!answer.contains(QLatin1String("client on"))) throw RelayFailed(kRelayFailed);
    connect(relay, &QProcess::readyReadStandardOutput, relay, [relay] { relay->readAllStandardOutput(); });
    connect(relay, &QProcess::finished, this, [this, relay] { onRelayExit(relay); });
    relay->readAllStandardOutput();

    for (json& outbound : outbounds) {
      if (!outbound.is_object()) continue;
      auto t = outbound.find("tag");
      if (t == outbound.end() || !t->is_string() || t->get<std::string>() != tag) continue;
      outbound["server"] = "127.0.0.1";
      outbound["server_port"] = port;
    }
  }

  if (!relayAddresses.empty()) bypass.push_back(json{{"ip_cidr", relayAddresses}, {"outbound", "direct"}});
  const auto at = std::find_if_not(rules.begin(), rules.end(), isLeadingAction);
  rules.insert(at, bypass.begin(), bypass.end());

  co_return QString::fromStdString(doc.dump());
}

QCoro::Task<bool> WindowsVpn::start(QString config) {
  // The controller may be destroyed during any wait; nothing of it is touched after that.
  const QPointer<WindowsVpn> self(this);
  co_await stop(true);
  if (!self) throwDestroyed();
  stopping_ = false;
  lostRelay_ = false;
  emitState(VpnState::connecting);

  std::exception_ptr failure;
  QPointer<QProcess> process;
  try {
    createTemporaryDirectory();
    const QString prepared = co_await prepare(std::move(config));
    if (lostRelay_) throw RelayFailed(kRelayFailed);
    const QString dir = *temporaryDirectory_;
    const QString configPath = pp::joinPath(dir, QStringLiteral("config.json"));
    {
      QFile file(configPath);
      const QByteArray bytes = prepared.toUtf8();
      if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
        throw std::runtime_error("cannot write the engine configuration: " + file.errorString().toStdString());
      }
    }

    auto run = std::make_shared<EngineRun>();
    auto* engine = new QProcess(this);
    run->process = engine;
    prepareChild(*engine, pp::joinPath(engineDirectory_, pp::programFileName(kEngineName)),
                 {QStringLiteral("run"), QStringLiteral("-c"), configPath, QStringLiteral("--disable-color")}, dir);
    connect(engine, &QProcess::readyReadStandardError, engine, [engine, weak = std::weak_ptr<EngineRun>(run)] {
      if (auto r = weak.lock()) r->errors += r->decoder(engine->readAllStandardError());
    });
    connect(engine, &QProcess::readyReadStandardOutput, engine, [engine] { engine->readAllStandardOutput(); });
    connect(engine, &QProcess::finished, this, [this, engine] { onEngineExit(engine); });
    engine_ = std::move(run);
    engine->start();
    const bool started = co_await waitForStart(engine);
    if (!self) throwDestroyed();
    if (!started) {
      const std::string why = engine->errorString().toStdString();
      if (engine_ && engine_->process == engine) engine_.reset();
      engine->deleteLater();
      throw ProcessStartError("cannot start the tunnel engine: " + why);
    }
    pp::adoptStarted(*engine);
    process = engine;
  } catch (const ProcessStartError&) {
    failure = std::make_exception_ptr(PlatformError(QStringLiteral("engine"), kEngineMissing));
  } catch (const RelayFailed& e) {
    failure = std::make_exception_ptr(PlatformError(QStringLiteral("relay"), e.message));
  } catch (const StoppedMeanwhile&) {
    // The stop owns the outcome and has published it.
    co_return true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure && engine_ && engine_->process == process && engine_->endedFor) {
    // A relay client died before the engine ran; it is ended at once, and its exit tells why.
    endProcess(process);
  }
  if (failure) {
    // Whatever the failure, nothing this start launched or created outlives it.
    if (self) co_await stop(true);
    std::rethrow_exception(failure);
  }

  if (co_await waitForExit(process, confirmation)) co_return true;
  // A stop that came in meanwhile owns the outcome.
  if (engine_ && engine_->process == process && !stopping_ && !engine_->endedFor) {
    engine_->confirmed = true;
    emitState(VpnState::connected);
  }
  co_return true;
}

void WindowsVpn::onRelayExit(QProcess* relay) {
  // A retired relay client is one the controller ended itself; it is no longer in the list.
  const bool current = std::any_of(relays_.begin(), relays_.end(), [relay](const QPointer<QProcess>& p) { return p == relay; });
  if (!current || stopping_) return;
  // The engine would go on sending into a closed port: the tunnel ends, with the relay's sentence.
  if (!engine_) {
    lostRelay_ = true;  // the engine of this start is not running yet; the start sees it
    return;
  }
  if (engine_->endedFor) return;
  engine_->endedFor = kRelayFailed;
  // One still starting is ended by the start, once it runs.
  if (engine_->process->state() == QProcess::Running) endProcess(engine_->process);
}

void WindowsVpn::onEngineExit(QProcess* process) {
  process->deleteLater();
  if (!engine_ || engine_->process != process) return;
  std::shared_ptr<EngineRun> run = std::move(engine_);
  run->errors += run->decoder(process->readAllStandardError());
  cleanup();
  if (stopping_) {
    if (run->announceStop) emitState(VpnState::disconnected);
  } else if (run->endedFor) {
    emitState(VpnState::error, *run->endedFor);
  } else {
    emitState(VpnState::error, run->confirmed ? messages::connectionDropped : friendly(run->errors));
  }
}

QCoro::Task<> WindowsVpn::stop(bool quiet) {
  stopping_ = true;
  QPointer<QProcess> engine = engine_ ? engine_->process : nullptr;
  if (engine && !quiet) {
    engine_->announceStop = true;
    emitState(VpnState::disconnecting);
  }
  endProcess(engine);
  retireRelays();
  const QPointer<WindowsVpn> self(this);
  if (!engine) {
    co_await cleanup();
    if (self && !quiet) emitState(VpnState::disconnected);
    co_return;
  }
  if (quiet) {
    // The older engine's exit is handled here, before a new start can register anything of its own.
    if (engine_ && engine_->process == engine) co_await waitForExit(engine, kNoLimit);
    if (self) co_await awaitEnded();
  }
}

void WindowsVpn::shutdownNow() {
  std::vector<QPointer<QProcess>> all;
  if (engine_) all.emplace_back(std::exchange(engine_, nullptr)->process);
  for (auto& p : std::exchange(relays_, {})) all.push_back(p);
  for (auto& p : ending_) all.push_back(p);
  for (auto& p : all) {
    if (p && p->state() != QProcess::NotRunning) pp::requestTermination(*p);
  }
  for (auto& p : all) {
    if (!p || p->state() == QProcess::NotRunning) continue;
    if (!p->waitForFinished(int(stopGrace_.count()))) {
      p->kill();
      p->waitForFinished(2000);
    }
  }
  if (const auto dir = std::exchange(temporaryDirectory_, std::nullopt)) QDir(*dir).removeRecursively();
  for (const QString& dir : std::exchange(endingDirectories_, {})) QDir(dir).removeRecursively();
}

}  // namespace velmor
