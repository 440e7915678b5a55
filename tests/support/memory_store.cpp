#include "memory_store.h"

namespace velmor {

void MemoryStore::check() const {
  if (failing_) throw SecureStoreError(QStringLiteral("memory store: failing on purpose"));
}

QCoro::Task<std::optional<QString>> MemoryStore::read(QString key) {
  check();
  auto it = entries_.find(key);
  if (it == entries_.end()) co_return std::nullopt;
  // A copy on purpose: QCoro's co_return moves from an lvalue of another type than the result.
  co_return std::optional<QString>(it->second);
}

QCoro::Task<> MemoryStore::write(QString key, QString value) {
  check();
  if (limit_ > 0 && value.toUtf8().size() > limit_) {
    throw SecureStoreError(QStringLiteral("memory store: a value of more than %1 bytes").arg(limit_));
  }
  entries_[key] = value;
  co_return;
}

QCoro::Task<> MemoryStore::remove(QString key) {
  check();
  entries_.erase(key);
  co_return;
}

}  // namespace velmor
