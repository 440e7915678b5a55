#include "core/parted_store.h"

#include "core/signal_wait.h"

#include <QCryptographicHash>
#include <QList>
#include <QObject>
#include <QStringList>

#include <stdexcept>

namespace velmor {

namespace {

// Starts every index. No stored text of this application begins with a control character; a value
// that does is stored in parts all the same, so it can never be taken for an index.
const QString kIndexMark = QStringLiteral("\u0001velmor-parts ");

QByteArray digest(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(); }

// Cuts UTF-8 text into pieces of at most `limit` bytes, never inside a character.
QList<QByteArray> cut(const QByteArray& bytes, qsizetype limit) {
  QList<QByteArray> pieces;
  qsizetype at = 0;
  while (at < bytes.size()) {
    qsizetype end = std::min(bytes.size(), at + limit);
    // Continuation bytes are 10xxxxxx; step back to the start of the character they belong to.
    while (end < bytes.size() && end > at && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
    pieces.append(bytes.mid(at, end - at));
    at = end;
  }
  return pieces;
}

}  // namespace

struct PartedStore::Index {
  char slot = 'a';
  int count = 0;
  qsizetype bytes = 0;
  QByteArray digest;

  QString text() const {
    return kIndexMark + QStringLiteral("%1 %2 %3 %4")
                            .arg(QLatin1Char(slot))
                            .arg(count)
                            .arg(bytes)
                            .arg(QString::fromLatin1(digest));
  }

  static std::optional<Index> parse(const QString& text) {
    if (!text.startsWith(kIndexMark)) return std::nullopt;
    const QStringList fields = text.mid(kIndexMark.size()).split(QLatin1Char(' '));
    if (fields.size() != 4 || (fields[0] != QLatin1String("a") && fields[0] != QLatin1String("b"))) return std::nullopt;
    Index index;
    bool countOk = false;
    bool bytesOk = false;
    index.slot = fields[0][0].toLatin1();
    index.count = fields[1].toInt(&countOk);
    index.bytes = fields[2].toLongLong(&bytesOk);
    index.digest = fields[3].toLatin1();
    if (!countOk || !bytesOk || index.count < 1 || index.count > 10000 || index.bytes < 0) return std::nullopt;
    return index;
  }
};

// Wakes the operations that wait for their turn.
class PartedStore::Turns : public QObject {
  Q_OBJECT
 signals:
  void released();
};

PartedStore::PartedStore(std::shared_ptr<KeyValueStore> inner, qsizetype limitBytes)
    : inner_(std::move(inner)), limit_(limitBytes), turns_(std::make_unique<Turns>()) {
  if (limit_ < 4) throw std::invalid_argument("a store must take at least one character of any size");
}

PartedStore::~PartedStore() = default;

QString PartedStore::partKey(const QString& key, char slot, int index) {
  return key + QStringLiteral("#part-") + QLatin1Char(slot) + QLatin1Char('-') + QString::number(index);
}

QCoro::Task<> PartedStore::acquire() {
  while (busy_) co_await SignalWait(turns_.get(), &Turns::released);
  busy_ = true;
}

void PartedStore::release() {
  busy_ = false;
  emit turns_->released();
}

namespace {
// Gives the turn back however the operation ends.
template <typename Release>
struct TurnGuard {
  Release release;
  ~TurnGuard() { release(); }
};
template <typename Release>
TurnGuard(Release) -> TurnGuard<Release>;
}  // namespace

QCoro::Task<std::optional<PartedStore::Index>> PartedStore::readIndex(const QString& key) {
  const std::optional<QString> stored = co_await inner_->read(key);
  if (!stored) co_return std::nullopt;
  co_return Index::parse(*stored);
}

QCoro::Task<> PartedStore::removeParts(const QString& key, const Index& index) {
  for (int i = 1; i <= index.count; ++i) co_await inner_->remove(partKey(key, index.slot, i));
}

QCoro::Task<std::optional<QString>> PartedStore::read(QString key) {
  co_await acquire();
  TurnGuard guard{[this] { release(); }};
  const std::optional<QString> stored = co_await inner_->read(key);
  if (!stored || !stored->startsWith(kIndexMark)) co_return stored;
  const std::optional<Index> index = Index::parse(*stored);
  if (!index) co_return std::nullopt;
  QByteArray whole;
  for (int i = 1; i <= index->count; ++i) {
    const std::optional<QString> part = co_await inner_->read(partKey(key, index->slot, i));
    if (!part) co_return std::nullopt;
    whole += part->toUtf8();
  }
  if (whole.size() != index->bytes || digest(whole) != index->digest) co_return std::nullopt;
  co_return QString::fromUtf8(whole);
}

QCoro::Task<> PartedStore::write(QString key, QString value) {
  co_await acquire();
  TurnGuard guard{[this] { release(); }};
  const std::optional<Index> old = co_await readIndex(key);
  const QByteArray bytes = value.toUtf8();
  if (bytes.size() <= limit_ && !value.startsWith(kIndexMark)) {
    co_await inner_->write(key, value);
  } else {
    Index index;
    index.slot = old && old->slot == 'a' ? 'b' : 'a';  // the old parts stay whole until the index moves
    index.bytes = bytes.size();
    index.digest = digest(bytes);
    const QList<QByteArray> pieces = cut(bytes, limit_);
    index.count = int(pieces.size());
    for (int i = 0; i < index.count; ++i) {
      co_await inner_->write(partKey(key, index.slot, i + 1), QString::fromUtf8(pieces[i]));
    }
    co_await inner_->write(key, index.text());
  }
  if (old) co_await removeParts(key, *old);
}

QCoro::Task<> PartedStore::remove(QString key) {
  co_await acquire();
  TurnGuard guard{[this] { release(); }};
  std::optional<Index> old;
  try {
    old = co_await readIndex(key);
  } catch (const SecureStoreError&) {
    // The entry goes all the same; parts it may have named can no longer be found and read as nothing.
  }
  co_await inner_->remove(key);
  if (old) co_await removeParts(key, *old);
}

}  // namespace velmor

#include "parted_store.moc"
