#pragma once
// The platform's encrypted per-user store through QtKeychain: the Secret Service on Linux, the
// Credential Manager on Windows. The host hands one to the app; the core knows only KeyValueStore.

#include "platform/services.h"

namespace velmor {

// Entries live under `service`; there is no fallback to a plain-text file.
class KeychainStore final : public KeyValueStore {
 public:
  explicit KeychainStore(QString service = QStringLiteral("velmor"));
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<> write(QString key, QString value) override;
  QCoro::Task<> remove(QString key) override;

 private:
  QString service_;
};

}  // namespace velmor
