#include "core/secure_store.h"

#include "core/parted_store.h"
#include "memory_store.h"
#include "platform/keychain_store.h"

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

// The Windows Credential Manager refuses values above 2,560 bytes; a store that enforces that limit
// stands in for it here.
struct PartedValues : ::testing::Test {
  PartedValues() { memory->setValueLimit(PartedStore::credentialLimit); }
  std::shared_ptr<MemoryStore> memory = std::make_shared<MemoryStore>();
  SecureStore store{memory};

  // Every entry the underlying store holds fits its limit.
  void expectEveryEntryFits() const {
    for (const auto& [key, value] : memory->entries()) {
      EXPECT_LE(value.toUtf8().size(), PartedStore::credentialLimit) << key.toStdString();
    }
  }
  QStringList keys() const {
    QStringList out;
    for (const auto& [key, value] : memory->entries()) out << key;
    return out;
  }
};

TEST_F(PartedValues, AnySizeRoundTripsAndEveryEntryFits) {
  const QString persian = QString::fromUtf8("Ø³ÙØ§Ù");  // two bytes a character
  const QString emoji = QString::fromUtf8("ð®");                   // four bytes, a surrogate pair
  struct Case {
    const char* label;
    QString value;
    bool inParts;
  };
  const std::vector<Case> cases = {
      {"empty", QString(), false},
      {"exactly the limit", QString(2560, 'a'), false},
      {"one byte more", QString(2561, 'a'), true},
      {"Persian, many parts", persian.repeated(2000), true},
      {"four-byte characters across every cut", QStringLiteral("a") + emoji.repeated(1500), true},
      {"small, but looks like an index", QStringLiteral("\u0001velmor-parts a 1 3 x"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::await(store.saveProfile(c.value));
    EXPECT_EQ(test::await(store.profile()), c.value);
    expectEveryEntryFits();
    EXPECT_EQ(keys().size() > 1, c.inParts) << keys().join(' ').toStdString();
    EXPECT_EQ(memory->entries().at("profile_json") == c.value, !c.inParts);
  }
}

TEST_F(PartedValues, ReplacingAndRemovingLeaveNoStrayParts) {
  const QString large = QString(6000, 'x');
  test::await(store.saveProfile(large));
  const QStringList first = keys();
  ASSERT_EQ(first.size(), 4);  // the index and three parts
  test::await(store.saveProfile(QString(3000, 'y')));
  EXPECT_EQ(test::await(store.profile()), QString(3000, 'y'));
  EXPECT_EQ(keys().size(), 3) << keys().join(' ').toStdString();
  for (const QString& key : keys()) EXPECT_TRUE(key == "profile_json" || !first.contains(key)) << "an old part stayed";
  test::await(store.saveProfile(QStringLiteral("{}")));
  EXPECT_EQ(keys(), QStringList{"profile_json"});
  test::await(store.saveProfile(large));
  test::await(store.saveSession(QStringLiteral("s-1")));
  test::await(store.clearAccount());
  EXPECT_TRUE(keys().isEmpty()) << keys().join(' ').toStdString();
}

TEST_F(PartedValues, EntriesWrittenWholeReadBackAsTheyAre) {
  // As a store without parts wrote them, with a store that takes any size.
  memory->setValueLimit(0);
  const QString large = QStringLiteral("{\"servers\":[") + QString(5000, ' ') + QStringLiteral("]}");
  test::await(memory->write(QStringLiteral("profile_json"), large));
  test::await(memory->write(QStringLiteral("session"), QStringLiteral("s-old")));
  EXPECT_EQ(test::await(store.profile()), large);
  EXPECT_EQ(test::await(store.session()), QStringLiteral("s-old"));
}

TEST_F(PartedValues, AValueWhosePartsDoNotMatchItsIndexReadsAsNone) {
  const QString large = QString(6000, 'x');
  for (const bool missing : {true, false}) {
    SCOPED_TRACE(missing ? "a part is missing" : "a part was changed");
    test::await(store.saveProfile(large));
    QString part;
    for (const QString& key : keys()) {
      if (key != "profile_json") part = key;
    }
    ASSERT_FALSE(part.isEmpty());
    if (missing) {
      test::await(memory->remove(part));
    } else {
      test::await(memory->write(part, QString(memory->entries().at(part).size(), 'z')));
    }
    EXPECT_EQ(test::await(store.profile()), std::nullopt);
    test::await(store.clearAccount());
  }
}

TEST_F(PartedValues, AFailedWriteKeepsTheValueBefore) {
  const QString before = QString(6000, 'x');
  test::await(store.saveProfile(before));
  memory->setValueLimit(100);  // now even a part is too large
  EXPECT_THROW(test::await(store.saveProfile(QString(6000, 'y'))), SecureStoreError);
  memory->setValueLimit(0);
  EXPECT_EQ(test::await(store.profile()), before);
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
