#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>

#include <fcntl.h>
#include <sys/stat.h>

#include "child.h"
#include "test_util.h"

namespace velmor::relay::testing {
namespace {

const std::string kProgram = VELMOR_MPATH;
const std::string kUsage = "usage: velmor-mpath server|client|genkey [flags]\n";
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitized = true;
#else
constexpr bool kAddressSanitized = false;
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

class RelayCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmor-cli-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    good = write("good.key", encodeBase64(testKey()) + "\n");
    shortKey = write("short.key", encodeBase64(Bytes(15, 1)) + "\n");
    garbage = write("garbage.key", "not*base64\n");
    huge = write("huge.key", std::string(4096, 'A') + "\n");  // valid base64 and a line break too many
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string write(const std::string& name, const std::string& text) {
    const auto path = (dir / name).string();
    std::ofstream(path) << text;
    return path;
  }

  std::filesystem::path dir;
  std::string good, shortKey, garbage, huge;
};

// The application-side address of a client whose ready line has just been read, or nothing
// (with the reason in a test failure).
std::optional<Endpoint> clientLocal(Child& client) {
  const auto line = client.readLine();
  std::smatch m;
  if (!line || !std::regex_search(*line, m, std::regex("client on (127\\.0\\.0\\.1:[0-9]+) "))) {
    ADD_FAILURE() << "no ready line: " << line.value_or("") << client.err();
    return std::nullopt;
  }
  std::string error;
  return resolveUdp(m[1].str(), error);
}

TEST_F(RelayCommandLine, EndsWithTheRightStatusAndText) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string stdoutPattern;  // a regular expression over all of standard output
    std::string stderrPattern;  // and over all of standard error
  };
  const std::string any = "[\\s\\S]*";
  // One path more than a client takes; empty items count, as each is a path.
  const std::string ninePaths = "127.0.0.1:1,127.0.0.1:2,127.0.0.1:3,127.0.0.1:4,127.0.0.1:5,127.0.0.1:6,127.0.0.1:7,,";
  const std::vector<Case> cases = {
      {{}, 2, "", "usage: velmor-mpath server\\|client\\|genkey \\[flags\\]\n"},
      {{"CLIENT"}, 2, "", "usage: velmor-mpath server\\|client\\|genkey \\[flags\\]\n"},
      {{"Server", "-listen", ":0"}, 2, "", "usage: .*\n"},
      {{"genkey", "extra", "-x"}, 0, "[A-Za-z0-9+/]{43}=\n", ""},
      {{"client", "-bogus"}, 2, "", "[^\n]*-bogus" + any + "client" + any + "-keyfile" + any + "mpath\\.key" + any},
      {{"client", "-local"}, 2, "", "[^\n]*-local" + any + "-paths" + any},
      {{"server", "-keyfile"}, 2, "", "[^\n]*-keyfile" + any + "/etc/velmor-gaming/mpath\\.key" + any},
      {{"client", "-h"}, 0, "", any + "local UDP address for the tunnel" + any + "127\\.0\\.0\\.1:40000" + any},
      {{"server", "--help"}, 0, "", any + "127\\.0\\.0\\.1:8443" + any + "public UDP address" + any + ":9443" + any},
      {{"server", "-h"}, 0, "", any + "-threads" + any + "one per core" + any + "\\(default \"[1-9][0-9]*\"\\)" + any},
      {{"server", "-threads", "0"}, 2, "", "invalid value \"0\" for flag -threads[^\n]*\n" + any + "-threads" + any},
      {{"server", "-threads", "1025"}, 2, "", "invalid value \"1025\" for flag -threads" + any},
      {{"server", "-threads", "four"}, 2, "", "invalid value \"four\" for flag -threads" + any},
      {{"server", "-threads", "-1"}, 2, "", "invalid value \"-1\" for flag -threads" + any},
      {{"server", "-threads", ""}, 2, "", "invalid value \"\" for flag -threads" + any},
      {{"client", "-keyfile", "no-such.key"}, 1, "", "error: [^\n]*no-such\\.key[^\n]*\n"},
      {{"client", "-keyfile", shortKey}, 1, "", "error: key too short\n"},
      {{"server", "-keyfile", "/dev/zero"}, 1, "", "error: [^\n]*/dev/zero[^\n]*larger than 4096 bytes[^\n]*\n"},
      {{"client", "-keyfile", huge}, 1, "", "error: [^\n]*huge\\.key[^\n]*larger than 4096 bytes[^\n]*\n"},
      {{"server", "-keyfile", garbage}, 1, "", "error: [^\n]+\n"},
      {{"client", "-keyfile", good, "-paths", "127.0.0.1"}, 1, "", "error: [^\n]*missing port[^\n]*\n"},
      {{"client", "-keyfile", good, "-paths", "no-such-host.invalid:9"}, 1, "", "error: [^\n]+\n"},
      {{"client", "-keyfile", good, "-paths", "127.0.0.1:9,::ffff:127.0.0.3:1"}, 1, "", "error: [^\n]+\n"},
      {{"client", "-keyfile", good, "-local", "127.0.0.1:99999"}, 1, "", "error: [^\n]+\n"},
      {{"client", "-keyfile", good, "-paths", ninePaths}, 2, "",
       "invalid value for flag -paths: more than 8 paths\n" + any + "-paths" + any + "at most 8" + any},
      {{"client", "-keyfile", "no-such.key", "-paths", ninePaths}, 2, "", "invalid value for flag -paths" + any},
      {{"client", "-stats", "-1"}, 2, "", "invalid value \"-1\" for flag -stats[^\n]*\n" + any + "-stats" + any},
      {{"client", "-stats", "1s"}, 2, "", "invalid value \"1s\" for flag -stats" + any},
      {{"client", "-stats", "86401"}, 2, "", "invalid value \"86401\" for flag -stats" + any},
      {{"client", "-stats", ""}, 2, "", "invalid value \"\" for flag -stats" + any},
      {{"client", "-h"}, 0, "", any + "-stats" + any + "JSON" + any + "\\(default \"0\"\\)" + any},
      {{"server", "-keyfile", good, "-backend", "127.0.0.1"}, 1, "", "error: [^\n]+\n"},
      {{"server", "-keyfile", good, "-listen", "256.1.1.1:0"}, 1, "", "error: [^\n]+\n"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    Child child(kProgram, c.args);
    EXPECT_EQ(child.wait(), c.status);
    EXPECT_TRUE(std::regex_match(child.out(), std::regex(c.stdoutPattern))) << child.out();
    EXPECT_TRUE(std::regex_match(child.err(), std::regex(c.stderrPattern))) << child.err();
  }
}

TEST_F(RelayCommandLine, ReadyLinesAndStopSignals) {
  struct Case {
    std::vector<std::string> args;
    std::string line;  // regular expression for the ready line
    int signal;
  };
  const std::vector<Case> cases = {
      {{"client", "-keyfile=" + good, "--local=127.0.0.1:0", "-paths", "127.0.0.1:9443, \n\t127.0.0.2:9443\n", "rest", "-x"},
       "velmor-mpath client on 127\\.0\\.0\\.1:[0-9]+ paths \\[127\\.0\\.0\\.1:9443 127\\.0\\.0\\.2:9443\\]\n", SIGTERM},
      {{"client", "--keyfile", good, "-local", "127.0.0.1:0", "-paths", "[::1]:7,[::ffff:127.0.0.3]:1,"},
       "velmor-mpath client on 127\\.0\\.0\\.1:[0-9]+ paths \\[\\[::1\\]:7 127\\.0\\.0\\.3:1 :0\\]\n", SIGINT},
      {{"client", "-keyfile", good, "-local", "127.0.0.1:0", "-paths", "127.0.0.1:1,,,,,,,127.0.0.1:8"},
       "velmor-mpath client on 127\\.0\\.0\\.1:[0-9]+ paths \\[127\\.0\\.0\\.1:1 :0 :0 :0 :0 :0 :0 127\\.0\\.0\\.1:8\\]\n",
       SIGTERM},
      {{"server", "-keyfile", good, "-listen", ":0"}, "velmor-mpath server on \\[::\\]:[0-9]+ -> 127\\.0\\.0\\.1:8443\n",
       SIGTERM},
      {{"server", "-keyfile", good, "-listen", " :0\n"}, "velmor-mpath server on \\[::\\]:[0-9]+ -> 127\\.0\\.0\\.1:8443\n",
       SIGTERM},
      {{"server", "-keyfile", good, "-listen", "127.0.0.1:0", "-backend", "127.0.0.1:9"},
       "velmor-mpath server on 127\\.0\\.0\\.1:[0-9]+ -> 127\\.0\\.0\\.1:9\n", SIGINT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.line);
    Child child(kProgram, c.args);
    const auto line = child.readLine();
    ASSERT_TRUE(line) << child.err();
    EXPECT_TRUE(std::regex_match(*line, std::regex(c.line))) << *line;
    child.signal(c.signal);
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(child.out(), *line);  // nothing but the ready line
    EXPECT_EQ(child.err(), "");
  }
}

// With -stats, a line of figures follows the ready line every period: one JSON object whose
// first key is its format's version, then the uptime, the window and a record per path in the
// order of the ready line.
TEST_F(RelayCommandLine, StatsLinesFollowTheReadyLineEveryPeriod) {
  Child client(kProgram, {"client", "-keyfile", good, "-local", "127.0.0.1:0", "-paths", "127.0.0.1:9,,[::1]:7",
                          "-stats", "1"});
  const auto ready = client.readLine();
  ASSERT_TRUE(ready) << client.err();
  EXPECT_TRUE(std::regex_match(*ready, std::regex("velmor-mpath client on 127\\.0\\.0\\.1:[0-9]+ paths \\[127\\.0\\.0\\.1:9 :0 \\[::1\\]:7\\]\n")))
      << *ready;
  const std::string figures = "\\{\"received\":0,\"first\":0,\"missing\":0,\"lead_p50_us\":null\\}";
  auto path = [&](const std::string& name) {
    return "\\{\"path\":\"" + name + "\",\"window\":" + figures + ",\"total\":" + figures + "\\}";
  };
  const std::regex line("\\{\"velmor_mpath_stats\":1,\"uptime_ms\":([0-9]+),\"window_s\":10,\"paths\":\\[" +
                        path("127\\.0\\.0\\.1:9") + "," + path(":0") + "," + path("\\[::1\\]:7") +
                        "\\],\"sent\":\\{\"window\":0,\"total\":0\\}\\}\n");
  std::vector<long> uptimes;
  for (std::size_t i = 1; i <= 2; ++i) {
    const auto l = client.lineAt(i);
    ASSERT_TRUE(l) << client.err();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(*l, m, line)) << *l;
    uptimes.push_back(std::stol(m[1].str()));
  }
  EXPECT_GE(uptimes[0], 1000);
  EXPECT_GE(uptimes[1] - uptimes[0], 900);
  client.signal(SIGTERM);
  EXPECT_EQ(client.wait(), 0);
  EXPECT_EQ(client.err(), "");
}

// Start-up under the system's limits, set in the child by prlimit before the program runs: a
// resource refused is the usual fatal line and status 1, never an abort, and the ready line comes
// only once every thread runs. A soft descriptor limit below the hard one is raised before the
// threads' event loops take theirs.
TEST_F(RelayCommandLine, StartUpUnderResourceLimitsFailsCleanlyOrRuns) {
  struct Case {
    std::string limit;
    std::string threads;
    bool runs;
  };
  std::vector<Case> cases = {{"--nofile=1024:4096", "400", true}};
  // UBSan, which runs beside ASan, checks an object's type with the help of a descriptor: out of
  // descriptors, that check fails first.
  if (!kAddressSanitized) {
    cases.push_back({"--nofile=1024:1024", "341", false});
    cases.push_back({"--nofile=1024:1024", "1024", false});
  }
  // The sanitizers' runtimes reserve far more address space than this.
  if (!kSanitized) cases.push_back({"--as=" + std::to_string(2ull << 30), "100", false});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit + " -threads " + c.threads);
    Child child("/usr/bin/prlimit", {c.limit, "--", kProgram, "server", "-keyfile", good, "-listen", "127.0.0.1:0",
                                     "-threads", c.threads});
    if (c.runs) {
      const auto line = child.readLine(10000ms);
      ASSERT_TRUE(line) << child.err();
      EXPECT_TRUE(std::regex_match(*line, std::regex("velmor-mpath server on [^\n]+\n"))) << *line;
      child.signal(SIGTERM);
      EXPECT_EQ(child.wait(10000ms), 0) << child.err();
    } else {
      EXPECT_EQ(child.wait(10000ms), 1) << "killed by signal " << child.killedBy() << ": " << child.err();
      EXPECT_EQ(child.out(), "");
      EXPECT_TRUE(std::regex_match(child.err(), std::regex("error: [^\n]+\n"))) << child.err();
    }
  }
}

// Until the program is running, a stop signal ends it: a key file that is a FIFO nobody writes
// must not hold it for good.
TEST_F(RelayCommandLine, AStopSignalEndsTheProgramWhileTheKeyFileIsRead) {
  for (const std::string mode : {"client", "server"}) {
    SCOPED_TRACE(mode);
    const auto fifo = (dir / (mode + ".fifo")).string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Child child(kProgram, {mode, "-keyfile", fifo, mode == "client" ? "-local" : "-listen", "127.0.0.1:0"});
    // A writer can open the FIFO once the program has opened it for reading; then the program
    // waits in its read for text that never comes.
    int writer = -1;
    ASSERT_TRUE(eventually([&] { return (writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }, 5000ms));
    child.signal(SIGTERM);
    const int status = child.wait(3000ms);
    ::close(writer);
    EXPECT_EQ(child.killedBy(), SIGTERM) << "status " << status;
  }
}

// An exit host with several addresses, the server listening on all of them: a client whose path
// aims at another address than the host's first hears the answers.
TEST_F(RelayCommandLine, AServerOnEveryAddressAnswersFromTheAddressAPathAimsAt) {
  fixtures::UdpEcho echo;
  Child server(kProgram, {"server", "-keyfile", good, "-listen", ":0", "-backend", echo.address().str()});
  const auto serverLine = server.readLine();
  ASSERT_TRUE(serverLine) << server.err();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(*serverLine, m, std::regex("on \\[::\\]:([0-9]+) ")));
  const std::string port = m[1];
  Child client(kProgram, {"client", "-keyfile", good, "-local", "127.0.0.1:0", "-paths", "127.0.0.2:" + port});
  const auto local = clientLocal(client);
  ASSERT_TRUE(local);
  Peer app;
  for (int i = 0; i < 5; ++i) {
    const Bytes msg{'m', static_cast<std::uint8_t>('0' + i)};
    app.send(msg, *local);
    const auto back = app.receive();
    ASSERT_TRUE(back) << "no answer to datagram " << i;
    EXPECT_EQ(*back, msg);
  }
  client.signal(SIGTERM);
  server.signal(SIGTERM);
  EXPECT_EQ(client.wait(), 0);
  EXPECT_EQ(server.wait(), 0);
}

// Several relay clients, each with paths to two IPv4 addresses and one IPv6 address of the host,
// through a server on four threads: each datagram comes back once to its own application.
TEST_F(RelayCommandLine, AServerOnSeveralThreadsCarriesEveryClientOnce) {
  const auto keyFile = write("k.key", encodeBase64(testKey()) + "\n");
  fixtures::UdpEcho echo;
  Child server(kProgram, {"server", "-keyfile", keyFile, "-listen", ":0", "-backend", echo.address().str(),
                          "-threads", "4"});
  const auto serverLine = server.readLine();
  ASSERT_TRUE(serverLine) << server.err();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(*serverLine, m, std::regex("on \\[::\\]:([0-9]+) ")));
  const std::string port = m[1];

  constexpr int kClients = 6, kDatagrams = 10;
  std::vector<std::unique_ptr<Child>> clients;
  std::vector<Endpoint> locals;
  for (int c = 0; c < kClients; ++c) {
    clients.push_back(std::make_unique<Child>(
        kProgram, std::vector<std::string>{"client", "-keyfile", keyFile, "-local", "127.0.0.1:0", "-paths",
                                           "127.0.0.1:" + port + ",127.0.0.2:" + port + ",[::1]:" + port}));
    const auto local = clientLocal(*clients.back());
    ASSERT_TRUE(local);
    locals.push_back(*local);
  }
  std::vector<std::unique_ptr<Peer>> apps;
  for (int c = 0; c < kClients; ++c) apps.push_back(std::make_unique<Peer>());
  for (int n = 0; n < kDatagrams; ++n) {
    for (int c = 0; c < kClients; ++c) {
      const Bytes msg{'c', static_cast<std::uint8_t>('0' + c), static_cast<std::uint8_t>('0' + n)};
      apps[c]->send(msg, locals[c]);
      const auto back = apps[c]->receive();
      ASSERT_TRUE(back) << "client " << c << " datagram " << n;
      EXPECT_EQ(*back, msg);
    }
  }
  for (auto& app : apps) EXPECT_FALSE(app->receive(50ms));
  EXPECT_EQ(echo.received(), static_cast<std::uint64_t>(kClients * kDatagrams));
  for (auto& c : clients) c->signal(SIGTERM);
  server.signal(SIGTERM);
  for (auto& c : clients) EXPECT_EQ(c->wait(), 0);
  EXPECT_EQ(server.wait(), 0);
  EXPECT_EQ(server.err(), "");
}

TEST_F(RelayCommandLine, GeneratedKeyCarriesTrafficBetweenRealProcesses) {
  Child gen(kProgram, {"genkey"});
  ASSERT_EQ(gen.wait(), 0);
  const auto key = parseKey(gen.out());
  ASSERT_TRUE(key.ok()) << key.error;
  EXPECT_EQ(key.key.size(), 32u);
  const auto keyFile = write("gen.key", gen.out());

  fixtures::UdpEcho echo;
  Child server(kProgram, {"server", "-keyfile", keyFile, "-listen", "127.0.0.1:0", "-backend", echo.address().str()});
  const auto serverLine = server.readLine();
  ASSERT_TRUE(serverLine) << server.err();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(*serverLine, m, std::regex("on (127\\.0\\.0\\.1:[0-9]+) ")));
  const std::string serverAddr = m[1];

  Child client(kProgram, {"client", "-keyfile", keyFile, "-local", "127.0.0.1:0", "-paths",
                          serverAddr + "," + serverAddr});
  const auto local = clientLocal(client);
  ASSERT_TRUE(local);

  Peer app;
  for (int i = 0; i < 3; ++i) {
    const Bytes msg{'h', 'e', 'y', static_cast<std::uint8_t>('0' + i)};
    app.send(msg, *local);
    const auto back = app.receive();
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, msg);
  }
  EXPECT_FALSE(app.receive(100ms));  // two paths, one answer each
  EXPECT_EQ(echo.received(), 3u);
  client.signal(SIGTERM);
  server.signal(SIGTERM);
  EXPECT_EQ(client.wait(), 0);
  EXPECT_EQ(server.wait(), 0);
}

}  // namespace
}  // namespace velmor::relay::testing
