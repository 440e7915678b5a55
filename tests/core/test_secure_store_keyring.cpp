// Runs against the real Secret Service in three processes, one phase each, driven by
// with_keyring.sh: what one process writes the next one reads. The phases share the device id
// through a file in VELMOR_KEYRING_STATE.
#include "core/secure_store.h"

#include "core/parted_store.h"
#include "platform/keychain_store.h"

#include "backend/await.h"
#include <QFile>
#include <gtest/gtest.h>

namespace velmor {
namespace {

// Persian text, an emoji and JSON punctuation survive the store unchanged.
const QString kSession = QString::fromUtf8("sess-\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85-\xf0\x9f\x8e\xae-\"{}\"");
// Larger than the Credential Manager takes, so it is kept in parts.
const QString kProfile = QStringLiteral("{\"name\":\"") + QString::fromUtf8("\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85").repeated(1500) +
                         QStringLiteral("\",\"days_left\":12,\"servers\":[]}");

class KeyringPhases : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = qEnvironmentVariable("VELMOR_KEYRING_STATE");
    if (state_.isEmpty()) GTEST_SKIP() << "needs the keyring started by with_keyring.sh";
  }
  QString idFile() const { return state_ + QStringLiteral("/device_id"); }

  SecureStore store{std::make_shared<KeychainStore>(QStringLiteral("velmor-test"))};
  QString state_;
};

TEST_F(KeyringPhases, Write) {
  test::await(store.saveSession(kSession));
  test::await(store.saveProfile(kProfile));
  test::await(store.savePref(QStringLiteral("anti_lag"), QStringLiteral("1")));
  const QString id = test::await(store.deviceId());
  ASSERT_EQ(id.size(), 32);
  EXPECT_EQ(test::await(store.deviceId()), id);
  EXPECT_EQ(test::await(store.session()), kSession);
  EXPECT_EQ(test::await(store.profile()), kProfile);
  // In parts in the keyring itself, each of them within the Credential Manager's limit.
  KeychainStore raw(QStringLiteral("velmor-test"));
  const std::optional<QString> first = test::await(raw.read(PartedStore::partKey(QStringLiteral("profile_json"), 'a', 1)));
  ASSERT_TRUE(first.has_value());
  EXPECT_LE(first->toUtf8().size(), PartedStore::credentialLimit);

  QFile f(idFile());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(id.toUtf8());
}

TEST_F(KeyringPhases, ReadInNextProcess) {
  QFile f(idFile());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString id = QString::fromUtf8(f.readAll());

  EXPECT_EQ(test::await(store.session()), kSession);
  EXPECT_EQ(test::await(store.profile()), kProfile);
  EXPECT_EQ(test::await(store.pref(QStringLiteral("anti_lag"))), QStringLiteral("1"));
  EXPECT_EQ(test::await(store.pref(QStringLiteral("auto_switch"))), std::nullopt);
  EXPECT_EQ(test::await(store.deviceId()), id);

  test::await(store.clearAccount());
  EXPECT_EQ(test::await(store.session()), std::nullopt);
}

TEST_F(KeyringPhases, ClearedInNextProcess) {
  QFile f(idFile());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString id = QString::fromUtf8(f.readAll());

  EXPECT_EQ(test::await(store.session()), std::nullopt);
  EXPECT_EQ(test::await(store.profile()), std::nullopt);
  EXPECT_EQ(test::await(store.deviceId()), id);
  EXPECT_EQ(test::await(store.pref(QStringLiteral("anti_lag"))), QStringLiteral("1"));
  // No part of the large profile is left in the keyring.
  KeychainStore raw(QStringLiteral("velmor-test"));
  for (const char slot : {'a', 'b'}) {
    for (int i = 1; i <= 4; ++i) {
      EXPECT_EQ(test::await(raw.read(PartedStore::partKey(QStringLiteral("profile_json"), slot, i))), std::nullopt);
    }
  }
}

}  // namespace
}  // namespace velmor
