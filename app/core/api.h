#pragma once
// The subscription backend over HTTPS with JSON: sign-in, profile, sign-out. Every failure a user
// can meet becomes an ApiException with the sentence to show.

#include "core/models.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

class QNetworkAccessManager;

namespace velmor {

class ApiException : public std::runtime_error {
 public:
  explicit ApiException(QString message, bool sessionInvalid = false)
      : std::runtime_error(message.toStdString()), message_(std::move(message)), sessionInvalid_(sessionInvalid) {}
  // The Persian sentence to show as it is.
  const QString& message() const { return message_; }
  // The backend refused the session (401 or 403): the caller signs out locally.
  bool sessionInvalid() const { return sessionInvalid_; }

 private:
  QString message_;
  bool sessionInvalid_;
};

struct ApiSettings {
  // The build's base address (CMake cache setting VELMOR_API_BASE_URL, empty unless set).
  static QString builtInBaseAddress();
  // The two roots shipped with the application, ISRG Root X1 then X2.
  static QList<QSslCertificate> shippedRoots();

  QString baseAddress = builtInBaseAddress();
  // The only roots trusted; none means the shipped ones. System roots are never added.
  std::optional<QList<QSslCertificate>> roots;
  // Limit of each step of a request: opening it, the response head, the whole body.
  std::chrono::milliseconds timeout{15000};
  // The connection's own limit (connect and TLS handshake); expiry counts as a socket failure.
  std::chrono::milliseconds connectTimeout{15000};
};

class ApiClient {
 public:
  explicit ApiClient(ApiSettings settings = {});
  ~ApiClient();
  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;

  // Completes with the session text.
  QCoro::Task<QString> login(QString code, QString deviceId);
  QCoro::Task<Profile> profile(QString session);
  // Never fails. With a limit, the request is given up once it has run that long.
  QCoro::Task<> logout(QString session, std::optional<std::chrono::milliseconds> limit = std::nullopt);

  const QString& baseAddress() const { return settings_.baseAddress; }

 private:
  QCoro::Task<nlohmann::ordered_json> send(QString method, QString path,
                                            std::optional<nlohmann::ordered_json> body = std::nullopt,
                                            std::optional<QString> session = std::nullopt,
                                            std::optional<std::chrono::milliseconds> limit = std::nullopt);
  QUrl uri(const QString& path) const;
  QNetworkAccessManager& network();

  ApiSettings settings_;
  std::unique_ptr<QNetworkAccessManager> httpClient_;
};

}  // namespace velmor
