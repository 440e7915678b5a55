#include "core/api.h"

#include "core/pinned_roots.h"
#include "core/user_messages.h"

#include <QCoro/QCoroNetworkReply>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

// Registers the compiled-in root certificates; outside any namespace, as Qt requires.
static void initCertResource() { Q_INIT_RESOURCE(velmor_certs); }

namespace velmor {

namespace {

const QString kBadCode = QString::fromUtf8("کد اشتراک درست نیست.");
const QString kBadAnswer = QString::fromUtf8("جواب سرور نامعتبر بود. کمی بعد دوباره امتحان کن.");
const QString kNotBuilt = QString::fromUtf8("نسخه‌ی برنامه درست ساخته نشده. از پشتیبانی نسخه‌ی جدید بگیرید.");
const QString kSessionExpired = QString::fromUtf8("ورودت منقضی شده. دوباره کد اشتراک رو وارد کن.");
const QString kTooMany = QString::fromUtf8("تلاش زیاد بود. چند دقیقه بعد دوباره امتحان کن.");
const QString kNoAnswer = QString::fromUtf8("سرور جواب نداد. کمی بعد دوباره امتحان کن.");
const QString kTls = QString::fromUtf8("اتصال امن برقرار نشد. اگه از وای‌فای عمومی استفاده می‌کنی، اینترنت رو عوض کن.");
const QString kTimeout = QString::fromUtf8("اینترنت کنده یا قطعه. دوباره امتحان کن.");
const QString kNoConnection = QString::fromUtf8("به سرور وصل نشد. اینترنتت رو چک کن.");

using Json = nlohmann::ordered_json;

// Which limit ended a request.
enum class Expired { none, step, connection };

// The reply stays a child of the access manager; it is released late so that nothing reads a
// deleted object, and not at all if the manager has already gone.
class ReplyHandle {
 public:
  explicit ReplyHandle(QNetworkReply* r) : reply_(r) {}
  ~ReplyHandle() {
    if (reply_) reply_->deleteLater();
  }
  ReplyHandle(const ReplyHandle&) = delete;
  ReplyHandle& operator=(const ReplyHandle&) = delete;
  QNetworkReply* get() const { return reply_.data(); }

 private:
  QPointer<QNetworkReply> reply_;
};

bool isTransportError(QNetworkReply::NetworkError e) {
  // Below 200: connection and proxy errors; 301 and 399: the HTTP exchange itself broke.
  return (e != QNetworkReply::NoError && e < 200) || e == QNetworkReply::ProtocolUnknownError ||
         e == QNetworkReply::ProtocolFailure;
}

// The text of the response's "message"; none when absent or null, as for every optional member.
// A "message" of another type is a fault of the backend, not a sentence for the user, so it is no
// ApiException.
std::optional<QString> ownMessage(const Json& response) {
  const auto it = response.find("message");
  if (it == response.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw std::runtime_error("the backend's \"message\" is not text");
  return QString::fromStdString(it->get<std::string>());
}

// A request to `url` that trusts only `roots`, with the client's headers, the session when given,
// and a JSON body's type when it has one.
QNetworkRequest requestTo(const QUrl& url, const QList<QSslCertificate>& roots, const std::optional<QString>& session,
                          bool json) {
  QNetworkRequest request(url);
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  // Replacing the CA list also turns off Qt's loading of the system's roots.
  tls.setCaCertificates(roots);
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  request.setSslConfiguration(tls);
  // Idle kept-alive connections close after 20 seconds.
  request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, 20);
  request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("VelmorGaming"));
  request.setRawHeader("accept", "application/json");
  if (session) request.setRawHeader("authorization", "Bearer " + session->toUtf8());
  if (json) request.setRawHeader("content-type", "application/json; charset=utf-8");
  return request;
}

// The limits of one exchange, each of which aborts the reply and says which ran out: a step's
// (opening the request, its head, its body: each restarts it), the connection's own, and the whole
// exchange's when one is given. Also the context of the reply's handlers that use them.
class ExchangeLimits : public QObject {
 public:
  ExchangeLimits(QNetworkReply* reply, const ApiSettings& settings, std::optional<std::chrono::milliseconds> whole) {
    arm(step_, Expired::step, reply);
    arm(connect_, Expired::connection, reply);
    arm(whole_, Expired::step, reply);
    QObject::connect(reply, &QNetworkReply::requestSent, this, [this, timeout = settings.timeout] {
      connect_.stop();
      step_.start(timeout);
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, this,
                     [this, timeout = settings.timeout] { step_.start(timeout); });
    step_.start(settings.timeout);
    connect_.start(settings.connectTimeout);
    if (whole) whole_.start(*whole);
  }

  // The connection is made; its own limit no longer applies.
  void connected() { connect_.stop(); }
  void stop() {
    step_.stop();
    connect_.stop();
    whole_.stop();
  }
  Expired expired() const { return expired_; }

 private:
  void arm(QTimer& timer, Expired kind, QNetworkReply* reply) {
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply, [this, kind, reply] {
      if (expired_ == Expired::none) expired_ = kind;
      reply->abort();
    });
  }

  Expired expired_ = Expired::none;
  QTimer step_;
  QTimer connect_;
  QTimer whole_;
};

// The answer of a reply that came: its JSON object (empty without one) on success, else the
// failure its status stands for, in the backend's own words when it gave some.
Json answerOf(int status, const QByteArray& text) {
  Json response = Json::object();
  if (!text.isEmpty()) {
    Json decoded = Json::parse(text.begin(), text.end());
    if (decoded.is_object()) response = std::move(decoded);
  }
  if (status == 401 || status == 403) throw ApiException(ownMessage(response).value_or(kSessionExpired), true);
  if (status == 429) throw ApiException(kTooMany);
  if (status >= 200 && status <= 299) return response;
  throw ApiException(ownMessage(response).value_or(kNoAnswer));
}

}  // namespace

QString ApiSettings::builtInBaseAddress() { return QString::fromUtf8(VELMOR_API_BASE_URL); }

QList<QSslCertificate> ApiSettings::shippedRoots() {
  initCertResource();
  QList<QSslCertificate> roots;
  for (const char* path : {":/assets/certs/isrg-root-x1.pem", ":/assets/certs/isrg-root-x2.pem"}) {
    QFile f(QString::fromLatin1(path));
    // A missing root only narrows the trust further: connections then fail as TLS failures.
    if (f.open(QIODevice::ReadOnly)) roots += QSslCertificate::fromData(f.readAll(), QSsl::Pem);
  }
  return roots;
}

ApiClient::ApiClient(ApiSettings settings) : settings_(std::move(settings)) {
  if (!settings_.roots) settings_.roots = ApiSettings::shippedRoots();
}

ApiClient::~ApiClient() = default;

QCoro::Task<QString> ApiClient::login(QString code, QString deviceId) {
  const QString trimmed = code.trimmed();
  if (trimmed.size() < 6 || trimmed.size() > 128) throw ApiException(kBadCode);
  const Json body{{"code", trimmed.toStdString()},
                  {"device_id", deviceId.toStdString()},
                  {"platform", "windows"},
                  {"version", "1.0.0"},
                  {"flavor", "full"}};
  const Json result = co_await send(QStringLiteral("POST"), QStringLiteral("/api/app/login"), body);
  const auto session = result.find("session");
  if (session == result.end() || !session->is_string() || session->get_ref<const std::string&>().empty())
    throw ApiException(messages::loginFailed);
  co_return QString::fromStdString(session->get<std::string>());
}

QCoro::Task<Profile> ApiClient::profile(QString session) {
  const Json result = co_await send(QStringLiteral("GET"), QStringLiteral("/api/app/profile"), std::nullopt, session);
  try {
    co_return Profile::fromJson(result);
  } catch (...) {
    throw ApiException(kBadAnswer);
  }
}

QCoro::Task<> ApiClient::logout(QString session, std::optional<std::chrono::milliseconds> limit) {
  try {
    co_await send(QStringLiteral("POST"), QStringLiteral("/api/app/logout"), std::nullopt, session, limit);
  } catch (...) {
    // Signing out locally goes ahead whatever the backend says.
  }
}

QUrl ApiClient::uri(const QString& path) const {
  QString base = settings_.baseAddress;
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  if (base.isEmpty()) throw ApiException(kNotBuilt);
  const QUrl url(base + path, QUrl::StrictMode);
  // Session and code travel only over TLS to a named host.
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) throw ApiException(kNotBuilt);
  return url;
}

QNetworkAccessManager& ApiClient::network() {
  if (!httpClient_) {
    auto manager = std::make_unique<QNetworkAccessManager>();
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    httpClient_ = std::move(manager);
  }
  return *httpClient_;
}

QCoro::Task<Json> ApiClient::send(QString method, QString path, std::optional<Json> body,
                                   std::optional<QString> session, std::optional<std::chrono::milliseconds> limit) {
  try {
    QNetworkAccessManager& http = network();
    const QNetworkRequest request = requestTo(uri(path), *settings_.roots, session, body.has_value());
    const QByteArray data = body ? QByteArray::fromStdString(body->dump()) : QByteArray();
    ReplyHandle reply(http.sendCustomRequest(request, method.toLatin1(), data));
    QNetworkReply* r = reply.get();
    ExchangeLimits limits(r, settings_, limit);

    bool tlsRefused = false;
    // Before any byte of the request leaves: the peer's chain must end in a pinned root.
    const auto pinned = [this, r] {
      return ChainEndsInPinnedRoot(r->sslConfiguration().peerCertificateChain(), *settings_.roots);
    };
    QObject::connect(r, &QNetworkReply::encrypted, &limits, [&limits, &tlsRefused, &pinned, r] {
      limits.connected();
      if (pinned()) return;
      tlsRefused = true;
      r->abort();
    });
    QObject::connect(r, &QNetworkReply::sslErrors, &limits, [&tlsRefused] { tlsRefused = true; });

    if (!r->isFinished()) co_await r;
    limits.stop();

    const QNetworkReply::NetworkError error = r->error();
    if (limits.expired() == Expired::step) throw ApiException(kTimeout);
    if (limits.expired() == Expired::connection) throw ApiException(kNoConnection);
    if (tlsRefused || error == QNetworkReply::SslHandshakeFailedError) throw ApiException(kTls);
    const QVariant statusAttribute = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A reply over a kept-alive connection was checked when that connection was made; this holds
    // even so.
    if (statusAttribute.isValid() && !pinned()) throw ApiException(kTls);
    if (isTransportError(error) || !statusAttribute.isValid()) throw ApiException(kNoConnection);
    co_return answerOf(statusAttribute.toInt(), r->readAll());
  } catch (const ApiException&) {
    throw;
  } catch (const Json::exception&) {
    // parse_error, and out_of_range for numbers no double holds (1e999)
    throw ApiException(kBadAnswer);
  }
}

}  // namespace velmor
