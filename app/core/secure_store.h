#pragma once
// The application's only persistent storage: account entries, device id and preferences, kept in the
// platform's encrypted per-user key-value store. No other code knows the entry keys.

#include "platform/services.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace velmor {

class SecureStore {
 public:
  // Over the store that whoever makes the state hands in (the host's keychain, a test's memory).
  // Whatever the store, values above the Credential Manager's size limit are kept in parts
  // (PartedStore), so every platform stores the same form.
  explicit SecureStore(std::shared_ptr<KeyValueStore> store);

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
