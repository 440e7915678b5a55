#pragma once
// A key-value store kept in memory, for tests and the screenshot tool.

#include "platform/services.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <map>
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

}  // namespace velmor
