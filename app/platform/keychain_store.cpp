/*
 * Wraps QtKeychain's signal-based jobs as coroutines. Each operation creates a job for the
 * service, has one helper start it and suspend until it finishes, then turns the job's error into
 * a result or a SecureStoreError. A missing entry is an ordinary outcome for reading and removing.
 */
#include "platform/keychain_store.h"

#include "core/signal_wait.h"

#include <qt6keychain/keychain.h>

#include <memory>

namespace velmor {

namespace {

// A job deletes itself only later on the event loop, so its results stay readable after the
// coroutine resumes.
struct DeleteLater {
  void operator()(QObject* o) const { o->deleteLater(); }
};
template <typename J>
using JobPtr = std::unique_ptr<J, DeleteLater>;

template <typename J>
QCoro::Task<> run(J& job, const QString& key) {
  // The caller's JobPtr owns the job; if the job also deleted itself on finishing, it would be
  // deleted twice.
  job.setAutoDelete(false);
  job.setKey(key);
  // The wait exists before start(), so the finish has something to arrive at.
  SignalWait finished(&job, &QKeychain::Job::finished);
  job.start();
  co_await std::move(finished);
}

// Needs a finished job, since errorString() supplies the detail after `what`.
[[noreturn]] void fail(const QKeychain::Job& job, const char* what) {
  throw SecureStoreError(QStringLiteral("%1: %2").arg(QLatin1String(what), job.errorString()));
}

}  // namespace

KeychainStore::KeychainStore(QString service) : service_(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainStore::read(QString key) {
  JobPtr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(service_));
  co_await run(*job, key);
  switch (job->error()) {
    case QKeychain::NoError:
      co_return job->textData();
    case QKeychain::EntryNotFound:
      co_return std::nullopt;
    default:
      fail(*job, "keychain read");
  }
}

QCoro::Task<> KeychainStore::write(QString key, QString value) {
  JobPtr<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(service_));
  job->setTextData(value);
  co_await run(*job, key);
  if (job->error() != QKeychain::NoError) fail(*job, "keychain write");
}

QCoro::Task<> KeychainStore::remove(QString key) {
  JobPtr<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(service_));
  co_await run(*job, key);
  if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
    fail(*job, "keychain delete");
}


}  // namespace velmor
