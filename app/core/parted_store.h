#pragma once
// Values larger than the platform's store takes, kept in parts. The Windows Credential Manager
// refuses a secret above 2,560 bytes, and a profile of eight or more servers is larger than that.

#include "core/secure_store.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace velmor {

// A value that fits is stored under its key as it is, so entries written before parts existed
// read back unchanged. A larger one is written in parts under keys of its own, and the entry then
// holds an index naming them (which slot, how many, the length and a digest of the whole), written
// only after every part: a value is replaced whole or not at all. Operations run one at a time.
class PartedStore final : public KeyValueStore {
 public:
  // The Credential Manager's limit, in UTF-8 bytes, which is how QtKeychain hands it text.
  static constexpr qsizetype credentialLimit = 2560;

  PartedStore(std::shared_ptr<KeyValueStore> inner, qsizetype limitBytes = credentialLimit);
  ~PartedStore() override;

  // A part that is missing, or a whole that does not match its index, reads as none.
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<> write(QString key, QString value) override;
  QCoro::Task<> remove(QString key) override;

  // The key of a value's part; slot is 'a' or 'b', index counts from 1.
  static QString partKey(const QString& key, char slot, int index);

 private:
  struct Index;
  class Turns;

  QCoro::Task<> acquire();
  void release();
  QCoro::Task<std::optional<Index>> readIndex(const QString& key);
  QCoro::Task<> removeParts(const QString& key, const Index& index);

  std::shared_ptr<KeyValueStore> inner_;
  qsizetype limit_;
  std::unique_ptr<Turns> turns_;
  bool busy_ = false;
};

}  // namespace velmor
