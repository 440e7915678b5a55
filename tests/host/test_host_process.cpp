// velmor_gaming as a child process, from a folder laid out as installed: the program beside a data
// folder holding a stand-in app library (or none, or one without the entry).
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct HostRun {
  int status = -1;
  QStringList errorLines;
  QStringList arguments;  // what the app's entry received
};

// Lays out a fresh install with `library` as data/app.so (none: no library) and runs the host.
HostRun runHost(const QString& library, const QStringList& arguments, const QString& mode = {}) {
  QTemporaryDir dir;
  EXPECT_TRUE(dir.isValid());
  const QString program = dir.filePath(QStringLiteral("velmor_gaming"));
  EXPECT_TRUE(QFile::copy(QStringLiteral(VELMOR_HOST), program));
  QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QDir(dir.path()).mkdir(QStringLiteral("data"));
  if (!library.isEmpty()) {
    EXPECT_TRUE(QFile::copy(library, dir.filePath(QStringLiteral("data/app.so"))));
  }
  QDir(dir.path()).mkdir(QStringLiteral("run"));
  QFile::setPermissions(dir.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("run")));
  env.insert(QStringLiteral("VELMOR_FAKE_APP_ARGS"), dir.filePath(QStringLiteral("args.txt")));
  env.insert(QStringLiteral("VELMOR_FAKE_APP_MODE"), mode);
  p.setProcessEnvironment(env);
  p.start(program, arguments);
  EXPECT_TRUE(p.waitForFinished(30000));
  if (p.state() != QProcess::NotRunning) {
    p.kill();
    p.waitForFinished();
  }
  HostRun r;
  r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  // Qt's own notes about the offscreen platform are not the host's.
  for (const QString& line : QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    if (!line.startsWith(QLatin1String("This plugin does not support"))) r.errorLines << line;
  }
  QFile args(dir.filePath(QStringLiteral("args.txt")));
  if (args.open(QIODevice::ReadOnly)) {
    r.arguments = QString::fromUtf8(args.readAll()).split(QLatin1Char('\n'));
    r.arguments.removeLast();
  }
  return r;
}

TEST(HostProcess, ArgumentsReachTheEntryInOrderAndClosingEndsWithStatusZero) {
  const QStringList args{QStringLiteral("--region"), QStringLiteral("two words"), QStringLiteral("سلام"), QString()};
  const HostRun r = runHost(QStringLiteral(VELMOR_FAKE_APP), args);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.arguments, args);
  EXPECT_TRUE(r.errorLines.isEmpty()) << r.errorLines.join(QLatin1Char('\n')).toStdString();
}

TEST(HostProcess, StartUpFailuresEndWithStatusOneAndOneLine) {
  const struct {
    const char* what;
    QString library;
    QString mode;
    QString says;
  } cases[] = {
      {"no data/app.so", QString(), QString(), QStringLiteral("cannot load data/app.so")},
      {"no entry", QStringLiteral(VELMOR_NO_ENTRY), QString(), QStringLiteral("has no entry velmor_app_entry")},
      {"the entry fails", QStringLiteral(VELMOR_FAKE_APP), QStringLiteral("fail"), QStringLiteral("told to fail")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HostRun r = runHost(c.library, {}, c.mode);
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.errorLines.size(), 1) << r.errorLines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(r.errorLines[0].startsWith(QLatin1String("velmor_gaming: "))) << r.errorLines[0].toStdString();
    EXPECT_TRUE(r.errorLines[0].contains(c.says)) << r.errorLines[0].toStdString();
  }
}

}  // namespace
