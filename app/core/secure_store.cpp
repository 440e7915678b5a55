/*
 * Maps the account entries, the device id and the preferences to keys of one key-value store,
 * reached through a PartedStore. Most methods just pass on the store's task; deviceId() also
 * creates its value when needed.
 */
#include "core/secure_store.h"

#include "core/parted_store.h"

#include <QRandomGenerator>

namespace velmor {

namespace {

const QString kSession = QStringLiteral("session");
const QString kProfile = QStringLiteral("profile_json");
const QString kDeviceId = QStringLiteral("device_id");
// Keeps preferences apart from the other entries: one named "session" is stored as "pref_session".
const QString kPrefPrefix = QStringLiteral("pref_");

}  // namespace

SecureStore::SecureStore(std::shared_ptr<KeyValueStore> store)
    : store_(std::make_shared<PartedStore>(std::move(store))) {}

QCoro::Task<std::optional<QString>> SecureStore::session() { return store_->read(kSession); }

QCoro::Task<> SecureStore::saveSession(QString session) { return store_->write(kSession, std::move(session)); }

QCoro::Task<std::optional<QString>> SecureStore::profile() { return store_->read(kProfile); }

QCoro::Task<> SecureStore::saveProfile(QString json) { return store_->write(kProfile, std::move(json)); }

QCoro::Task<> SecureStore::clearAccount() {
  co_await store_->remove(kSession);
  co_await store_->remove(kProfile);
}

QCoro::Task<QString> SecureStore::deviceId() {
  const std::optional<QString> stored = co_await store_->read(kDeviceId);
  if (stored && stored->size() == 32) co_return *stored;
  QString id;
  id.reserve(32);
  auto* random = QRandomGenerator::system();
  // Each round adds one byte as two hex digits, 10 as "0a". Without the zero padding the id could
  // fall short of 32 characters and be replaced at the next call.
  for (int i = 0; i < 16; ++i) id += QStringLiteral("%1").arg(random->bounded(256), 2, 16, QLatin1Char('0'));
  co_await store_->write(kDeviceId, id);
  co_return id;
}

QCoro::Task<std::optional<QString>> SecureStore::pref(QString name) { return store_->read(kPrefPrefix + name); }

QCoro::Task<> SecureStore::savePref(QString name, QString value) {
  return store_->write(kPrefPrefix + name, std::move(value));
}

}  // namespace velmor
