// velmor_gaming as a child process, from a folder laid out as installed: the program beside a data
// folder holding a stand-in app library (or none, or one without the entry).
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct HostRun {
  int status = -1;
  QStringList errorLines;
  QStringList arguments;  // what the app's entry received
};

// Lays out a fresh install in `dir` with `library` as data/app.so (none: no library); gives the
// program's path.
QString layOut(const QTemporaryDir& dir, const QString& library) {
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
  return program;
}

// The host's environment in that install: offscreen, its own runtime folder (so its own
// single-instance address), the stand-in app's files named `tag`.
QProcessEnvironment hostEnvironment(const QTemporaryDir& dir, const QString& mode, const QString& tag = {}) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("run")));
  env.insert(QStringLiteral("VELMOR_FAKE_APP_ARGS"), dir.filePath(QStringLiteral("args%1.txt").arg(tag)));
  env.insert(QStringLiteral("VELMOR_FAKE_APP_FRONT"), dir.filePath(QStringLiteral("front%1.txt").arg(tag)));
  env.insert(QStringLiteral("VELMOR_FAKE_APP_MODE"), mode);
  return env;
}

QString contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Lays out a fresh install with `library` as data/app.so (none: no library) and runs the host.
HostRun runHost(const QString& library, const QStringList& arguments, const QString& mode = {}) {
  QTemporaryDir dir;
  const QString program = layOut(dir, library);
  QProcess p;
  p.setProcessEnvironment(hostEnvironment(dir, mode));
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

TEST(HostProcess, ASecondStartBringsTheFirstWindowToTheFrontAndEndsWithStatusZero) {
  QTemporaryDir dir;
  const QString program = layOut(dir, QStringLiteral(VELMOR_FAKE_APP));
  QProcess first;
  first.setProcessEnvironment(hostEnvironment(dir, QStringLiteral("stay"), QStringLiteral("1")));
  first.start(program, {QStringLiteral("first")});
  auto finish = [](QProcess& p) {
    if (!p.waitForFinished(15000)) {
      p.kill();
      p.waitForFinished();
      return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  };
  // The first window is up, and minimised.
  const QString front = dir.filePath(QStringLiteral("front1.txt"));
  const bool up = QTest::qWaitFor([&] { return contents(front).startsWith(QLatin1String("minimised")); }, 15000);
  if (!up) finish(first);
  ASSERT_TRUE(up);

  QProcess second;
  second.setProcessEnvironment(hostEnvironment(dir, QStringLiteral("stay"), QStringLiteral("2")));
  second.start(program, {QStringLiteral("second")});
  EXPECT_EQ(finish(second), 0);
  // The second never started an app of its own.
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("args2.txt"))));
  // The first came back to the front (and the stand-in closes it then).
  EXPECT_EQ(finish(first), 0);
  EXPECT_EQ(contents(front), QStringLiteral("minimised\nfront\n"));
}

}  // namespace
