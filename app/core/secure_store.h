#pragma once
// The application's only persistent storage: account entries, device id and preferences, kept in the
// platform's encrypted per-user key-value store. No other code knows the entry keys.

#include "platform/keychain_store.h"
#include "platform/services.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace velmor {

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
