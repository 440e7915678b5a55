// The pinned-roots check on chains made by openssl when the test runs, and the backend client
// refusing or accepting a real HTTPS server by its pinned roots.
#include "core/api.h"
#include "core/pinned_roots.h"

#include "backend/await.h"
#include "backend/test_backend.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <stdexcept>

namespace velmor {
namespace {

const QString kTls = QString::fromUtf8("اتصال امن برقرار نشد. اگه از وای‌فای عمومی استفاده می‌کنی، اینترنت رو عوض کن.");

// Roots, an intermediate and leaves, each with a P-256 key of its own:
//   root      "Pinned Test Root"
//   forged    the same name as root, another key
//   other     "Unrelated Test Root"
//   inter     an intermediate issued by root
//   leaf      issued by root;  deep: issued by inter;  stray: issued by other
class Chains {
 public:
  Chains() {
    if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
    makeRoot("root", "Pinned Test Root");
    makeRoot("forged", "Pinned Test Root");
    makeRoot("other", "Unrelated Test Root");
    issue("inter", "Pinned Test Intermediate", "root", true);
    issue("leaf", "localhost", "root", false);
    issue("deep", "localhost", "inter", false);
    issue("stray", "localhost", "other", false);
  }

  QSslCertificate operator[](const std::string& name) const {
    const QList<QSslCertificate> c = QSslCertificate::fromPath(dir_.filePath(QString::fromStdString(name) + ".pem"));
    if (c.size() != 1) throw std::runtime_error("no certificate " + name);
    return c.front();
  }

 private:
  void makeRoot(const QString& name, const QString& subject) {
    test::openssl(dir_.path(), {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                          "-days", "2", "-keyout", name + ".key", "-out", name + ".pem", "-subj", "/CN=" + subject,
                          "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                          "keyUsage=critical,keyCertSign,cRLSign"});
  }
  void issue(const QString& name, const QString& subject, const QString& issuer, bool ca) {
    test::openssl(dir_.path(), {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                          "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + subject});
    QFile ext(dir_.filePath(name + ".ext"));
    if (!ext.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write an extension file");
    ext.write(ca ? "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign\n"
                 : "basicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\n");
    ext.close();
    test::openssl(dir_.path(), {"x509", "-req", "-in", name + ".csr", "-CA", issuer + ".pem", "-CAkey", issuer + ".key",
                          "-set_serial", QString::number(++serial_), "-days", "2", "-extfile", name + ".ext",
                          "-out", name + ".pem"});
  }

  QTemporaryDir dir_;
  int serial_ = 100;
};

const Chains& chains() {
  static const Chains c;
  return c;
}

struct ChainRow {
  const char* name;
  std::vector<std::string> chain;  // leaf first
  std::vector<std::string> roots;
  bool trusted;
};

class PinnedRootsTable : public ::testing::TestWithParam<ChainRow> {};

TEST_P(PinnedRootsTable, ChainEndsInAPinnedRootOrNot) {
  const ChainRow& row = GetParam();
  QList<QSslCertificate> chain;
  QList<QSslCertificate> roots;
  for (const std::string& n : row.chain) chain.append(chains()[n]);
  for (const std::string& n : row.roots) roots.append(chains()[n]);
  EXPECT_EQ(ChainEndsInPinnedRoot(chain, roots), row.trusted);
}

INSTANTIATE_TEST_SUITE_P(
    Chains, PinnedRootsTable,
    ::testing::Values(
        ChainRow{"LeafUnderRoot", {"leaf"}, {"root"}, true},
        ChainRow{"LeafWithRootSent", {"leaf", "root"}, {"root"}, true},
        ChainRow{"SecondPinnedRoot", {"leaf"}, {"other", "root"}, true},
        ChainRow{"ThroughIntermediate", {"deep", "inter"}, {"root"}, true},
        ChainRow{"ThroughIntermediateAndRoot", {"deep", "inter", "root"}, {"root"}, true},
        // What a backend that trusts the system's roots would let through.
        ChainRow{"UnrelatedRoot", {"stray"}, {"root"}, false},
        ChainRow{"UnrelatedRootSent", {"stray", "other"}, {"root"}, false},
        // Same name as the pinned root, another key: names alone must not decide.
        ChainRow{"ForgedRootOfSameName", {"leaf"}, {"forged"}, false},
        ChainRow{"ForgedRootSent", {"leaf", "forged"}, {"forged"}, false},
        // A pinned root further up does not anchor a link that does not verify.
        ChainRow{"BrokenLinkBelowPinnedRoot", {"stray", "root"}, {"root"}, false},
        ChainRow{"IntermediateMissing", {"deep"}, {"root"}, false},
        ChainRow{"EmptyChain", {}, {"root"}, false},
        ChainRow{"NoRoots", {"leaf", "root"}, {}, false}),
    [](const ::testing::TestParamInfo<ChainRow>& p) { return std::string(p.param.name); });

// A real server whose certificate was made at this test's start: the client goes on only with the
// right root pinned, and sends nothing over a connection it refuses.
TEST(PinnedRootsApi, RealServerAcceptedOnlyUnderItsRoot) {
  const test::TestCerts& certs = test::sharedTestCerts();
  test::TestBackend backend(certs);
  backend.setScript({{"profile", {{"status", 200},
                                  {"body", {{"name", "Pro"}, {"days_left", 1}, {"total_days", 30}, {"servers", nlohmann::ordered_json::array()}}}}}});
  backend.start();
  for (const auto& [name, roots] : {std::pair{"unrelated", certs.otherCaRoots()}, std::pair{"right", certs.caRoots()}}) {
    SCOPED_TRACE(name);
    ApiSettings s;
    s.baseAddress = backend.baseAddress();
    s.roots = roots;
    ApiClient client(s);
    const bool right = std::string(name) == "right";
    try {
      test::await(client.profile(QStringLiteral("s-1")));
      EXPECT_TRUE(right) << "accepted under an unrelated root";
    } catch (const ApiException& e) {
      EXPECT_FALSE(right) << e.message().toStdString();
      EXPECT_EQ(e.message().toStdString(), kTls.toStdString());
    }
    EXPECT_EQ(backend.requests().size(), right ? 1u : 0u);
  }
}

}  // namespace
}  // namespace velmor
