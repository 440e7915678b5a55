#include "core/windows_vpn.h"

#include "core/child_process.h"
#include "core/engine_document.h"
#include "core/models.h"
#include "core/process_platform.h"
#include "core/user_messages.h"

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
using namespace engine_document;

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

void writeEngineConfig(const QString& path, const QString& text) {
  QFile file(path);
  const QByteArray bytes = text.toUtf8();
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
    throw std::runtime_error("cannot write the engine configuration: " + file.errorString().toStdString());
  }
}

}  // namespace

namespace {

// A start whose controller was destroyed while it waited fails with this.
[[noreturn]] void throwDestroyed() { throw std::runtime_error("the tunnel controller was destroyed during the start"); }

// A stop came in while the start waited for a relay client; the stop has taken what was launched.
struct StoppedMeanwhile {};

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
  relays_.setProgram(pp::joinPath(engineDirectory_, pp::programFileName(kRelayName)));
  connect(&relays_, &RelayClients::lost, this, &WindowsVpn::onRelayExit);
  connect(&relays_, &RelayClients::figuresChanged, this, &WindowsVpn::exitPathsChanged);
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

void WindowsVpn::endProcess(QProcess* process) { child_process::end(process, stopGrace_); }

QCoro::Task<> WindowsVpn::cleanup() {
  // Everything is taken now, before any wait, so that a start that follows keeps its own.
  relays_.retire();
  const std::optional<QString> dir = std::exchange(temporaryDirectory_, std::nullopt);
  if (!dir) {
    co_await relays_.awaitEnded();
    co_return;
  }
  // A directory still in use as a child's working directory cannot be deleted everywhere. Until
  // then it is listed, so that a controller destroyed meanwhile still removes it.
  endingDirectories_.push_back(*dir);
  const QPointer<WindowsVpn> self(this);
  co_await relays_.awaitEnded();
  if (!self) co_return;
  std::erase(endingDirectories_, *dir);
  QDir(*dir).removeRecursively();
}

QCoro::Task<> WindowsVpn::launchRelay(const json& entry, std::vector<std::string> paths, json& outbounds) {
  const quint16 port = freeUdpPort();
  const std::string tag = asText(entry.at("tag"));
  if (!isPlainFileName(tag)) throw std::invalid_argument("configuration: relay tag is not a plain name: " + tag);
  const QString tempDir = *temporaryDirectory_;
  const QString keyPath = pp::joinPath(tempDir, QString::fromStdString(tag) + QStringLiteral(".key"));
  writeKeyFile(keyPath, entry);
  QStringList joined;
  for (const std::string& path : paths) joined << QString::fromStdString(path);
  const QPointer<WindowsVpn> self(this);
  // Named, not braced into the call: a braced temporary argument of a coroutine is destroyed
  // twice by GCC 12.
  RelayClients::Launch launch{QString::fromStdString(tag), joined, keyPath, port};
  const std::function<void()> checkpoint = [this, self] {
    if (!self) throwDestroyed();
    if (stopping_) throw StoppedMeanwhile{};
  };
  co_await relays_.launch(std::move(launch), tempDir, checkpoint);
  if (!self) throwDestroyed();
  pointOutboundsAt(outbounds, tag, port);
}

QCoro::Task<QString> WindowsVpn::prepare(QString config) {
  if (!temporaryDirectory_) throw std::logic_error("prepare needs the start's temporary directory");
  json doc = json::parse(config.toStdString());
  const json entries = takeRelayEntries(doc);
  auto route = doc.find("route");
  if (route == doc.end() || !route->is_object()) throw std::invalid_argument("configuration: route is not an object");
  json& rules = requireList(*route, "rules", "route.rules");
  json& outbounds = requireList(doc, "outbounds", "outbounds");

  // The tunnel's own programs, and the app, never go through the tunnel.
  const QString appName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  json bypass = json::array({processBypass({pp::programFileName(kRelayName), pp::programFileName(kEngineName), appName})});
  json relayAddresses = json::array();
  for (const json& entry : entries) {
    std::vector<std::string> paths = relayPaths(entry);
    if (paths.empty()) continue;
    addBypassAddresses(paths, relayAddresses);
    co_await launchRelay(entry, std::move(paths), outbounds);
  }

  if (!relayAddresses.empty()) bypass.push_back(json{{"ip_cidr", relayAddresses}, {"outbound", "direct"}});
  const auto at = std::find_if_not(rules.begin(), rules.end(), isLeadingAction);
  rules.insert(at, bypass.begin(), bypass.end());
  co_return QString::fromStdString(doc.dump());
}

QProcess* WindowsVpn::spawnEngine(const QString& configPath, const QString& directory) {
  auto run = std::make_shared<EngineRun>();
  auto* engine = new QProcess(this);
  run->process = engine;
  child_process::prepare(*engine, pp::joinPath(engineDirectory_, pp::programFileName(kEngineName)),
                         {QStringLiteral("run"), QStringLiteral("-c"), configPath, QStringLiteral("--disable-color")}, directory);
  connect(engine, &QProcess::readyReadStandardError, engine, [engine, weak = std::weak_ptr<EngineRun>(run)] {
    if (auto r = weak.lock()) r->errors += r->decoder(engine->readAllStandardError());
  });
  connect(engine, &QProcess::readyReadStandardOutput, engine, [engine] { engine->readAllStandardOutput(); });
  connect(engine, &QProcess::finished, this, [this, engine] { onEngineExit(engine); });
  engine_ = std::move(run);
  return engine;
}

QCoro::Task<QPointer<QProcess>> WindowsVpn::launchEngine(QString config) {
  const QPointer<WindowsVpn> self(this);
  createTemporaryDirectory();
  const QString prepared = co_await prepare(std::move(config));
  if (lostRelay_) throw RelayFailed(kRelayFailed);
  const QString dir = *temporaryDirectory_;
  const QString configPath = pp::joinPath(dir, QStringLiteral("config.json"));
  writeEngineConfig(configPath, prepared);
  QProcess* engine = spawnEngine(configPath, dir);
  engine->start();
  const bool started = co_await child_process::waitForStart(engine);
  if (!self) throwDestroyed();
  if (!started) {
    const std::string why = engine->errorString().toStdString();
    if (engine_ && engine_->process == engine) engine_.reset();
    engine->deleteLater();
    throw ProcessStartError("cannot start the tunnel engine: " + why);
  }
  pp::adoptStarted(*engine);
  co_return engine;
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
    process = co_await launchEngine(std::move(config));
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
  if (failure) {
    // Whatever the failure, nothing this start launched or created outlives it.
    if (self) co_await stop(true);
    std::rethrow_exception(failure);
  }
  // A relay client died before the engine ran; it is ended at once, and its exit tells why.
  if (engine_ && engine_->process == process && engine_->endedFor) endProcess(process);

  if (co_await child_process::waitForExit(process, confirmation)) co_return true;
  // A stop that came in meanwhile owns the outcome.
  if (engine_ && engine_->process == process && !stopping_ && !engine_->endedFor) {
    engine_->confirmed = true;
    emitState(VpnState::connected);
  }
  co_return true;
}

void WindowsVpn::onRelayExit() {
  if (stopping_) return;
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
  relays_.retire();
  const QPointer<WindowsVpn> self(this);
  if (!engine) {
    co_await cleanup();
    if (self && !quiet) emitState(VpnState::disconnected);
    co_return;
  }
  if (quiet) {
    // The older engine's exit is handled here, before a new start can register anything of its own.
    if (engine_ && engine_->process == engine) co_await child_process::waitForExit(engine, child_process::noLimit);
    if (self) co_await relays_.awaitEnded();
  }
}

void WindowsVpn::shutdownNow() {
  std::vector<QPointer<QProcess>> all = relays_.processes();
  if (engine_) all.emplace_back(std::exchange(engine_, nullptr)->process);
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
