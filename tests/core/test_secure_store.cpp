#include "core/secure_store.h"

#include "backend/await.h"
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

namespace velmor {
namespace {

struct SecureStoreTest : ::testing::Test {
  std::shared_ptr<MemoryStore> memory = std::make_shared<MemoryStore>();
  SecureStore store{memory};
};

TEST_F(SecureStoreTest, KeepsEachValueUnderItsOwnEntry) {
  test::await(store.saveSession(QStringLiteral("s-1")));
  test::await(store.saveProfile(QStringLiteral("{\"name\":\"x\"}")));
  test::await(store.savePref(QStringLiteral("anti_lag"), QStringLiteral("1")));
  test::await(store.savePref(QStringLiteral("auto_switch"), QStringLiteral("0")));

  const std::map<QString, QString> expected{{"session", "s-1"},
                                            {"profile_json", "{\"name\":\"x\"}"},
                                            {"pref_anti_lag", "1"},
                                            {"pref_auto_switch", "0"}};
  EXPECT_EQ(memory->entries(), expected);
  EXPECT_EQ(test::await(store.session()), QStringLiteral("s-1"));
  EXPECT_EQ(test::await(store.session()), QStringLiteral("s-1")) << "a read must not consume the entry";
  EXPECT_EQ(memory->entries(), expected);
  EXPECT_EQ(test::await(store.profile()), QStringLiteral("{\"name\":\"x\"}"));
  EXPECT_EQ(test::await(store.pref(QStringLiteral("anti_lag"))), QStringLiteral("1"));
  EXPECT_EQ(test::await(store.pref(QStringLiteral("never_saved"))), std::nullopt);
}

TEST_F(SecureStoreTest, MissingEntriesReadAsNone) {
  EXPECT_EQ(test::await(store.session()), std::nullopt);
  EXPECT_EQ(test::await(store.profile()), std::nullopt);
  EXPECT_EQ(test::await(store.pref(QStringLiteral("anti_lag"))), std::nullopt);
}

TEST_F(SecureStoreTest, ClearAccountKeepsDeviceIdAndPreferences) {
  const QString id = test::await(store.deviceId());
  test::await(store.saveSession(QStringLiteral("s-1")));
  test::await(store.saveProfile(QStringLiteral("{}")));
  test::await(store.savePref(QStringLiteral("auto_switch"), QStringLiteral("1")));

  test::await(store.clearAccount());

  EXPECT_EQ(test::await(store.session()), std::nullopt);
  EXPECT_EQ(test::await(store.profile()), std::nullopt);
  EXPECT_EQ(test::await(store.deviceId()), id);
  EXPECT_EQ(test::await(store.pref(QStringLiteral("auto_switch"))), QStringLiteral("1"));
  // Clearing an account that is not there is not an error.
  test::await(store.clearAccount());
}

TEST_F(SecureStoreTest, NewDeviceIdIsRandomLowercaseHexAndStored) {
  const QString id = test::await(store.deviceId());
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(id).hasMatch()) << id.toStdString();
  EXPECT_EQ(memory->entries().at(QStringLiteral("device_id")), id);
  EXPECT_EQ(test::await(store.deviceId()), id);

  // Another installation gets another id.
  SecureStore other{std::make_shared<MemoryStore>()};
  EXPECT_NE(test::await(other.deviceId()), id);
}

TEST_F(SecureStoreTest, StoredDeviceIdIsKeptOnlyWhenItHas32Characters) {
  struct Case {
    QString stored;
    bool kept;
  };
  const QString notHex32 = QStringLiteral("ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ");
  for (const Case& c : {Case{notHex32, true}, Case{QString(31, 'a'), false}, Case{QString(33, 'a'), false},
                        Case{QString(), false}}) {
    SCOPED_TRACE(c.stored.toStdString());
    test::await(memory->write(QStringLiteral("device_id"), c.stored));
    const QString id = test::await(store.deviceId());
    if (c.kept) {
      EXPECT_EQ(id, c.stored);
    } else {
      EXPECT_EQ(id.size(), 32);
      EXPECT_NE(id, c.stored);
      EXPECT_EQ(memory->entries().at(QStringLiteral("device_id")), id);
    }
  }
}

TEST_F(SecureStoreTest, StoreFailuresReachTheCaller) {
  memory->setFailing(true);
  EXPECT_THROW(test::await(store.session()), SecureStoreError);
  EXPECT_THROW(test::await(store.saveSession(QStringLiteral("s"))), SecureStoreError);
  EXPECT_THROW(test::await(store.clearAccount()), SecureStoreError);
  EXPECT_THROW(test::await(store.deviceId()), SecureStoreError);
  EXPECT_THROW(test::await(store.savePref(QStringLiteral("anti_lag"), QStringLiteral("1"))), SecureStoreError);
}

// Without a reachable Secret Service the platform store fails instead of hanging, so start-up can
// fall back to a signed-out start.
TEST(KeychainStoreTest, UnreachableServiceFailsEveryOperation) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.filePath(QStringLiteral("no-bus"))).toUtf8());
  SecureStore store{std::make_shared<KeychainStore>(QStringLiteral("velmor-test"))};
  EXPECT_THROW(test::await(store.session()), SecureStoreError);
  EXPECT_THROW(test::await(store.saveSession(QStringLiteral("s"))), SecureStoreError);
  EXPECT_THROW(test::await(store.clearAccount()), SecureStoreError);
}

}  // namespace
}  // namespace velmor
