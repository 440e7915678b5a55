#pragma once
// The application's only persistent storage: account entries, device id and preferences, kept in the
// platform's encrypted per-user key-value store. No other code knows the entry keys.

#include <QCoro/QCoroTask>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

namespace velmor {

// A failure of the underlying store. SecureStore passes it to its callers unchanged.
class SecureStoreError : public std::runtime_error {
 public:
  explicit SecureStoreError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

// Text values by text key. A missing key reads as none. Every operation completes once the store
// has carried it out and throws SecureStoreError when it could not.
class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  virtual QCoro::Task<> write(QString key, QString value) = 0;
  // Removing a key that is not there succeeds.
  virtual QCoro::Task<> remove(QString key) = 0;
};

// The platform's store through QtKeychain: the Secret Service on Linux, the Credential Manager on
// Windows. Entries live under `service`; there is no fallback to a plain-text file.
class KeychainStore final : public KeyValueStore {
 public:
  explicit KeychainStore(QString service = QStringLiteral("velmor"));
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<> write(QString key, QString value) override;
  QCoro::Task<> remove(QString key) override;

 private:
  QString service_;
};

// In-memory store for tests. `setFailing(true)` makes every later operation throw
// SecureStoreError, the way an unavailable keyring does; `setValueLimit` makes writes of larger
// values throw, the way the Windows Credential Manager refuses them (0: no limit).
class MemoryStore final : public KeyValueStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<> write(QString key, QString value) override;
  QCoro::Task<> remove(QString key) override;

  void setFailing(bool failing) { failing_ = failing; }
  // In UTF-8 bytes.
  void setValueLimit(qsizetype bytes) { limit_ = bytes; }
  const std::map<QString, QString>& entries() const { return entries_; }

 private:
  void check() const;
  std::map<QString, QString> entries_;
  bool failing_ = false;
  qsizetype limit_ = 0;
};

class SecureStore {
 public:
  // Without an argument: the platform's store. Whatever the store, values above the Credential
  // Manager's size limit are kept in parts (PartedStore), so every platform stores the same form.
  explicit SecureStore(std::shared_ptr<KeyValueStore> store = std::make_shared<KeychainStore>());

  QCoro::Task<std::optional<QString>> session();
  QCoro::Task<> saveSession(QString session);
  // The profile's compact JSON text.
  QCoro::Task<std::optional<QString>> profile();
  QCoro::Task<> saveProfile(QString json);
  // Removes the session, then the profile. Device id and preferences stay.
  QCoro::Task<> clearAccount();
  // 32 characters; made from the system's secure random source and stored when missing or of
  // another length.
  QCoro::Task<QString> deviceId();
  // name: "anti_lag" or "auto_switch"; values "1" and "0".
  QCoro::Task<std::optional<QString>> pref(QString name);
  QCoro::Task<> savePref(QString name, QString value);

 private:
  std::shared_ptr<KeyValueStore> store_;
};

}  // namespace velmor
