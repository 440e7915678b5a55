// The backend client of the Windows build under Wine, against the test backend on this side of
// loopback with a certificate made at test time. The test root is put into the Wine prefix's root
// store, so Schannel itself trusts the server: the pinned roots alone must decide. Run by
// scripts/windows.sh, which tells it where the Windows programs and the Wine prefix are.
#include "backend/test_backend.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <functional>

namespace velmor {
namespace {

struct Wine {
  QString run, prefix, rootTool, probe;
};

Wine wineFromEnvironment() {
  return {qEnvironmentVariable("VELMOR_WINE_RUN"), qEnvironmentVariable("VELMOR_WINEPREFIX"),
          qEnvironmentVariable("VELMOR_WINE_ROOT_EXE"), qEnvironmentVariable("VELMOR_TLS_PROBE_EXE")};
}

// A Linux path as the Windows program reaches it.
QString windowsPath(const QString& path) { return QStringLiteral("Z:") + path; }

struct Ran {
  int status = -1;
  QString out;
};

Ran runUnderWine(const Wine& wine, const QString& exe, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(wine.run, QStringList{wine.prefix, exe} + args);
  // Wine's first start in a prefix and a loaded machine both take their time.
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished(5000);
    return {-1, QStringLiteral("did not end within 120 s: ") + QString::fromUtf8(p.readAll())};
  }
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll()).trimmed()};
}

class Cleanup {
 public:
  explicit Cleanup(std::function<void()> f) : f_(std::move(f)) {}
  ~Cleanup() { f_(); }
  Cleanup(const Cleanup&) = delete;
  Cleanup& operator=(const Cleanup&) = delete;

 private:
  std::function<void()> f_;
};

TEST(TlsUnderWine, ThePinnedRootsDecideNotTheSystemStore) {
  const Wine wine = wineFromEnvironment();
  ASSERT_FALSE(wine.run.isEmpty() || wine.prefix.isEmpty() || wine.rootTool.isEmpty() || wine.probe.isEmpty())
      << "run through scripts/windows.sh (VELMOR_WINE_RUN, VELMOR_WINEPREFIX, VELMOR_WINE_ROOT_EXE, VELMOR_TLS_PROBE_EXE)";
  const test::TestCerts& certs = test::sharedTestCerts();
  test::TestBackend backend(certs);
  backend.setScript({{"profile", {{"status", 200},
                                  {"body", {{"name", "Pro"}, {"days_left", 1}, {"total_days", 30},
                                            {"servers", nlohmann::ordered_json::array()}}}}}});
  backend.start();

  const Ran added = runUnderWine(wine, wine.rootTool, {"add", windowsPath(certs.caCert)});
  ASSERT_EQ(added.status, 0) << added.out.toStdString();
  const Cleanup removeRoot([&] {
    const Ran removed = runUnderWine(wine, wine.rootTool, {"remove", windowsPath(certs.caCert)});
    EXPECT_EQ(removed.status, 0) << removed.out.toStdString();
  });

  struct Case {
    const char* name;
    QString pinned;
    bool accepted;
  };
  for (const Case& c : {Case{"unrelated root pinned", certs.otherCaCert, false}, Case{"right root pinned", certs.caCert, true}}) {
    SCOPED_TRACE(c.name);
    const size_t before = backend.requests().size();
    const Ran probe = runUnderWine(wine, wine.probe, {backend.baseAddress(), windowsPath(c.pinned)});
    EXPECT_EQ(probe.status, c.accepted ? 0 : 1) << probe.out.toStdString();
    EXPECT_TRUE(probe.out.endsWith(c.accepted ? QStringLiteral("accepted") : QStringLiteral("refused: ")
                                                    + QString::fromUtf8("اتصال امن برقرار نشد. اگه از وای‌فای عمومی استفاده می‌کنی، اینترنت رو عوض کن.")))
        << probe.out.toStdString();
    EXPECT_EQ(backend.requests().size() - before, c.accepted ? 1u : 0u) << "requests that reached the server";
  }
}

}  // namespace
}  // namespace velmor
