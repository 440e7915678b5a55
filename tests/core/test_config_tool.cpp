// velmor-config run as a child process, the way operators run it.
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace {

const QString kFixtures = QStringLiteral(VELMOR_CORE_FIXTURES);

struct Outcome {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

// Feeds the input and collects what the tool leaves behind. The write channel must be closed: a
// tool told to read "-" sees the end of its input only then, and would otherwise wait until the
// ten-second limit.
Outcome run(const QStringList& args, const QByteArray& input = {}) {
  QProcess p;
  p.start(QStringLiteral(VELMOR_CONFIG_TOOL), args);
  EXPECT_TRUE(p.waitForStarted(5000));
  p.write(input);
  p.closeWriteChannel();
  // A hung child is killed and then waited for, so the reads below find an ended process.
  // ADD_FAILURE marks the test failed but lets the function return its value.
  if (!p.waitForFinished(10000)) {
    p.kill();
    p.waitForFinished(2000);
    ADD_FAILURE() << "velmor-config did not finish";
  }
  // Separates a crash from an exit code the tool chose itself.
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

QByteArray read(const QString& relative) {
  QFile f(kFixtures + "/" + relative);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << relative.toStdString();
  return f.readAll();
}

QString profile(const char* name) { return kFixtures + "/profiles/" + name; }

}  // namespace

TEST(ConfigTool, PrintsTheConfigurationOfAGoodProfile) {
  struct Case {
    QStringList args;
    const char* expected;
  };
  // Options may stand before or after the path and take their value as the next argument or after
  // "=". Both pinned.json rows expect the same file, so naming a region beside that server id
  // changes nothing.
  const std::vector<Case> cases = {
      {{profile("regions.json")}, "regions_turkey.json"},
      {{profile("regions.json"), "--games-only"}, "regions_games_only.json"},
      {{"--multipath", "--region", "mideast", profile("regions.json")}, "regions_mideast_multipath.json"},
      {{profile("pinned.json"), "--server-id", "me-2"}, "pinned_me2.json"},
      {{profile("pinned.json"), "--server-id=me-2", "--region=turkey"}, "pinned_me2.json"},
      {{profile("ipv4.json"), "--region", "germany"}, "ipv4_germany.json"},
      {{profile("names.json"), "--single-exit"}, "names_single_exit.json"},
  };
  for (const auto& c : cases) {
    Outcome r = run(c.args);
    EXPECT_EQ(r.exitCode, 0) << c.expected << ": " << r.err.toStdString();
    // Compared byte by byte: the fixture's text and one newline, so member order and spacing count
    // too.
    EXPECT_EQ(r.out, read(QString("config/") + c.expected) + "\n") << c.expected;
    EXPECT_TRUE(r.err.isEmpty()) << c.expected;
  }
}

TEST(ConfigTool, ReadsTheProfileFromStandardInput) {
  Outcome r = run({"-", "--multipath", "--region", "mideast"}, read("profiles/regions.json"));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, read("config/regions_mideast_multipath.json") + "\n");
}

TEST(ConfigTool, ABadProfileGivesOneLineWithTheReason) {
  struct Case {
    QByteArray profile;
    const char* reason;
  };
  // Text that is valid JSON but no profile, such as [1,2], is told apart from text that does not
  // parse. 443.0 is a bad server because it is not an integer, while 0 is an integer outside the
  // port range. 1e999 is too large for a double and counts as a JSON error.
  const std::vector<Case> cases = {
      {read("profiles/empty_servers.json"), "no servers"},
      {R"({"name":"x"})", "no servers"},
      {"", "no servers"},
      {"[1,2]", "no servers"},
      {R"({"servers":[{"id":"a","host":"h","port":443.0,"outbound":{}}]})", "bad server"},
      {R"({"servers":[{"id":"a","host":"h","port":0,"outbound":{}}]})", "bad port"},
      {R"({"days_left":"3","servers":[]})", "\"days_left\""},
      {R"({"servers":[{"id":"a","host":"h","port":443,"outbound":{},"region":5}]})", "\"region\""},
      {R"({"servers":[)", "JSON"},
      {R"({"servers":[],"days_left":1e999})", "JSON"},
  };
  for (const auto& c : cases) {
    Outcome r = run({"-"}, c.profile);
    EXPECT_EQ(r.exitCode, 1) << c.reason;
    EXPECT_TRUE(r.out.isEmpty()) << c.reason;
    // One newline in all, and it is the last byte: exactly one line.
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.endsWith('\n')) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(c.reason)) << r.err.toStdString();
  }
  Outcome fromFile = run({profile("empty_servers.json")});
  EXPECT_EQ(fromFile.exitCode, 1);
  EXPECT_EQ(fromFile.err, "error: no servers\n");
}

TEST(ConfigTool, AMissingProfileFileGivesOneClearLine) {
  // The second path is a folder: it exists but cannot be read as a profile.
  for (const QString& path : {profile("does-not-exist.json"), kFixtures}) {
    Outcome r = run({path});
    EXPECT_EQ(r.exitCode, 1) << path.toStdString();
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(path.toUtf8())) << r.err.toStdString();
  }
}

TEST(ConfigTool, WrongOptionsGiveTheUsage) {
  // Mistakes on the command line exit with 2, unlike the 1 for a bad profile. --multipath is a
  // plain switch, so giving it a value is a mistake as well.
  const std::vector<QStringList> cases = {
      {},
      {profile("regions.json"), "--fast"},
      {profile("regions.json"), "--region"},
      {profile("regions.json"), "--server-id"},
      {profile("regions.json"), "--multipath=yes"},
      {profile("regions.json"), profile("names.json")},
      {"-x"},
  };
  for (const auto& args : cases) {
    Outcome r = run(args);
    EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains("usage: velmor-config PROFILE.json")) << r.err.toStdString();
  }
  // Usage that was asked for goes to standard output with code 0, not to standard error.
  Outcome help = run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.startsWith("usage: velmor-config PROFILE.json"));
}
