// The benchmark tools across real processes on loopback: the load generator's counting, the plain
// forwarder's two directions, sealing that a real relay server accepts, the floor server's
// sessions and paths, and the target guard.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "child.h"
#include "udp_fixtures.h"

namespace {

using velmor::relay::testing::Child;
using namespace std::chrono_literals;

std::map<std::string, std::string> figures(const std::string& line) {
  std::map<std::string, std::string> f;
  std::istringstream in(line);
  std::string item;
  while (in >> item)
    if (const auto eq = item.find('='); eq != std::string::npos) f[item.substr(0, eq)] = item.substr(eq + 1);
  return f;
}

// The address from a ready line "... on IP:port[ -> ...]".
std::string readyAddress(Child& c, const std::string& what) {
  const auto line = c.readLine();
  if (!line || line->find(what + " on ") == std::string::npos) return "";
  std::istringstream in(line->substr(line->find(" on ") + 4));
  std::string addr;
  in >> addr;
  return addr;
}

struct Run {
  int status;
  std::map<std::string, std::string> f;
  std::string err;
};

Run loadgen(const std::vector<std::string>& args) {
  Child c(VELMOR_LOADGEN, args);
  const int status = c.wait(15s);
  return {status, figures(c.out()), c.err()};
}

TEST(BenchTools, PlainForwarderCarriesBothWaysAndLoadgenCountsEveryEcho) {
  Child echo(VELMOR_UDP_ECHO, {"-listen", "127.0.0.1:0"});
  const auto echoAddr = readyAddress(echo, "velmor-udp-echo");
  ASSERT_FALSE(echoAddr.empty()) << echo.err();
  Child fwd(VELMOR_PLAIN_FORWARDER, {"-listen", "127.0.0.1:0", "-to", echoAddr});
  const auto fwdAddr = readyAddress(fwd, "velmor-plain-forwarder");
  ASSERT_FALSE(fwdAddr.empty()) << fwd.err();

  const auto r = loadgen({"rtt", "-to", fwdAddr, "-rate", "2000", "-seconds", "0.5", "-size", "300", "-drain", "5"});
  ASSERT_EQ(r.status, 0) << r.err;
  // What is checked is the generator's accounting. The datagrams cross three sockets on loopback,
  // and the kernel drops UDP on every socket of the machine while the UDP memory of all of them
  // together is over its limit (udp_mem; the MemErrors counter): seen as 3 of 1000 lost while a
  // relay capacity benchmark ran beside the suite. That is no fault of the tools.
  EXPECT_EQ(r.f.at("sent"), "1000");
  EXPECT_EQ(std::stoi(r.f.at("received")) + std::stoi(r.f.at("lost")), 1000);
  EXPECT_LE(std::stoi(r.f.at("lost")), 10);
  EXPECT_EQ(r.f.at("dup"), "0");
  EXPECT_EQ(r.f.at("foreign"), "0");
  EXPECT_GT(std::stod(r.f.at("p50_us")), 0.0);
  EXPECT_LE(std::stod(r.f.at("p50_us")), std::stod(r.f.at("p999_us")));

  fwd.signal(SIGTERM);
  EXPECT_EQ(fwd.wait(3s), 0);
}

TEST(BenchTools, LoadgenReportsEveryDatagramLostWhenNothingAnswers) {
  // A port that was just free on loopback; nothing listens there.
  const int fd = velmor::fixtures::bindUdp(*velmor::fixtures::parseAddr("127.0.0.1:0"));
  const auto closed = velmor::fixtures::localAddr(fd).str();
  ::close(fd);
  const auto r = loadgen({"rtt", "-to", closed, "-rate", "1000", "-seconds", "0.2", "-drain", "0.2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.f.at("sent"), "200");
  EXPECT_EQ(r.f.at("received"), "0");
  EXPECT_EQ(r.f.at("loss_pct"), "100.0000");
}

// An owner-only directory of its own, removed with everything in it however the test ends.
struct TempDir {
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmor-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

// A key from the relay's own genkey, written into dir; empty when that failed.
std::string newKeyFile(const TempDir& dir) {
  if (dir.path.empty()) return {};
  Child gen(VELMOR_MPATH, {"genkey"});
  if (gen.wait(5s) != 0) return {};
  const auto keyfile = (dir.path / "key").string();
  std::ofstream(keyfile) << gen.out();
  return keyfile;
}

TEST(BenchTools, SealedSessionsAreAcceptedByTheRealServer) {
  const TempDir dir;
  const auto keyfile = newKeyFile(dir);
  ASSERT_FALSE(keyfile.empty());
  Child echo(VELMOR_UDP_ECHO, {"-listen", "127.0.0.1:0"});
  const auto echoAddr = readyAddress(echo, "velmor-udp-echo");
  ASSERT_FALSE(echoAddr.empty());
  Child server(VELMOR_MPATH, {"server", "-listen", "127.0.0.1:0", "-backend", echoAddr, "-keyfile", keyfile});
  const auto serverAddr = readyAddress(server, "velmor-mpath server");
  ASSERT_FALSE(serverAddr.empty()) << server.err();

  const auto r = loadgen({"sessions", "-to", serverAddr, "-keyfile", keyfile, "-sessions", "50", "-rounds", "2", "-drain", "5"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.f.at("sent"), "100");
  // Every session is created and its datagrams come back sealed from the echo (a machine short of
  // UDP memory may lose one, as above; a seal the server refused would answer nothing).
  EXPECT_GE(std::stoi(r.f.at("answers")), 98);
  EXPECT_LE(std::stoi(r.f.at("answers")), 100);
}

// A key file and the fast echo on two threads, for runs of many sessions through a server.
class BenchToolsWithEcho : public ::testing::Test {
 protected:
  void SetUp() override {
    keyfile = newKeyFile(dir);
    ASSERT_FALSE(keyfile.empty());
    echoAddr = readyAddress(echo, "velmor-fast-echo");
    ASSERT_FALSE(echoAddr.empty()) << echo.err();
  }

  const TempDir dir;
  std::string keyfile;
  Child echo{VELMOR_FAST_ECHO, {"-listen", "127.0.0.1:0", "-threads", "2"}};
  std::string echoAddr;
};

// Many sessions through a real server on two threads in front of the fast echo: every counted
// datagram answered once, and the CPU of watched processes reported.
TEST_F(BenchToolsWithEcho, SessionLoadTimesEveryDatagramThroughTheRealServer) {
  Child server(VELMOR_MPATH,
               {"server", "-listen", "127.0.0.1:0", "-backend", echoAddr, "-keyfile", keyfile, "-threads", "2"});
  const auto serverAddr = readyAddress(server, "velmor-mpath server");
  ASSERT_FALSE(serverAddr.empty()) << server.err();

  Child load(VELMOR_SESSION_LOAD, {"-paths", serverAddr, "-keyfile", keyfile, "-sessions", "40", "-rate", "50",
                                   "-threads", "2", "-warmup", "0.3", "-seconds", "1", "-drain", "0.5", "-watch",
                                   "server=" + std::to_string(server.pid())});
  ASSERT_EQ(load.wait(15s), 0) << load.err();
  const auto f = figures(load.out());
  EXPECT_EQ(f.at("sent"), "2000");  // 40 sessions, 50 a second, for one second
  EXPECT_EQ(f.at("received"), "2000");
  EXPECT_EQ(f.at("copies"), "1.000");  // one path, one answer each
  EXPECT_EQ(f.at("foreign"), "0");
  EXPECT_GT(std::stod(f.at("p50_us")), 0.0);
  EXPECT_GE(std::stod(f.at("cpu_server_pct")), 0.0);

  Child noPaths(VELMOR_SESSION_LOAD, {"-keyfile", keyfile});
  EXPECT_EQ(noPaths.wait(5s), 2);
  Child outside(VELMOR_SESSION_LOAD, {"-paths", "192.0.2.1:9", "-keyfile", keyfile});
  EXPECT_EQ(outside.wait(5s), 1);
  EXPECT_NE(outside.err().find("not loopback"), std::string::npos) << outside.err();
}

// The floor server in front of the fast echo, each way of reading its backends on one thread and
// on two, on an IPv4 socket and on one of both families: every session answered once per datagram
// over each of its two paths (two loopback addresses of one listening port), from the address it
// was sent to. A copy forwarded to the backend as well as the first would make about 4 copies an
// answer, a path left unanswered 1.
TEST_F(BenchToolsWithEcho, FloorServerAnswersEverySessionOverEveryPath) {
  struct Case {
    std::string reads, threads, listen;
  };
  for (const auto& [reads, threads, listen] : std::vector<Case>{{"recvfrom", "1", "0.0.0.0:0"},
                                                                {"batch", "1", "0.0.0.0:0"},
                                                                {"recvfrom", "2", "0.0.0.0:0"},
                                                                {"batch", "2", "0.0.0.0:0"},
                                                                {"batch", "2", "[::]:0"}}) {
    SCOPED_TRACE(reads + " on " + threads + " threads, listening on " + listen);
    Child floor(VELMOR_FLOOR_SERVER, {"-listen", listen, "-backend", echoAddr, "-threads", threads, "-reads", reads});
    const auto ready = readyAddress(floor, "velmor-floor-server");
    const auto port = ready.substr(ready.rfind(':') + 1);
    ASSERT_FALSE(port.empty()) << floor.err();
    Child load(VELMOR_SESSION_LOAD, {"-paths", "127.0.0.1:" + port + ",127.0.0.2:" + port, "-keyfile", keyfile,
                                     "-sessions", "40", "-rate", "50", "-threads", "2", "-warmup", "0.3",
                                     "-seconds", "0.5", "-drain", "0.5"});
    ASSERT_EQ(load.wait(15s), 0) << load.err();
    const auto f = figures(load.out());
    EXPECT_EQ(f.at("sent"), "1000");  // 40 sessions, 50 a second, for half a second
    // A machine short of UDP memory may lose a datagram (see above); a fault loses far more.
    EXPECT_GE(std::stoi(f.at("received")), 990);
    EXPECT_NEAR(std::stod(f.at("copies")), 2.0, 0.01);
    EXPECT_EQ(f.at("foreign"), "0");
    floor.signal(SIGTERM);
    EXPECT_EQ(floor.wait(3s), 0);
  }

  Child badReads(VELMOR_FLOOR_SERVER, {"-listen", "127.0.0.1:0", "-backend", echoAddr, "-reads", "io_uring"});
  EXPECT_EQ(badReads.wait(5s), 2);
  Child outside(VELMOR_FLOOR_SERVER, {"-listen", "127.0.0.1:0", "-backend", "192.0.2.1:9"});
  EXPECT_EQ(outside.wait(5s), 1);
  EXPECT_NE(outside.err().find("not loopback"), std::string::npos) << outside.err();
}

TEST(BenchTools, ToolsRefuseTargetsOutsideLoopbackAndTheirNamespaces) {
  const std::string outside = "192.0.2.1:9";  // documentation range; refused before any send
  const auto r = loadgen({"rtt", "-to", outside, "-seconds", "0.1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not loopback"), std::string::npos) << r.err;

  Child fwd(VELMOR_PLAIN_FORWARDER, {"-listen", "127.0.0.1:0", "-to", outside});
  EXPECT_EQ(fwd.wait(5s), 1);
  EXPECT_NE(fwd.err().find("not loopback"), std::string::npos) << fwd.err();
}

TEST(BenchTools, BadArgumentsGiveUsage) {
  for (const auto& args : {std::vector<std::string>{}, {"flood", "-to", "127.0.0.1:9"},
                                              {"rtt", "-to"}, {"rtt", "-to", "nowhere"},
                                              {"rtt", "-to", "[::1]:x"}, {"rtt", "-to", "[::1]:"},
                                              {"rtt", "-to", "127.0.0.1:99999"}, {"rtt", "-to", "127.0.0.1:-1"}}) {
    const auto r = loadgen(args);
    EXPECT_EQ(r.status, 2) << (args.size() < 3 ? (args.empty() ? "" : args[0]) : args[2]) << ": " << r.err;
  }
  // The forwarder reads its addresses the same way.
  Child fwd(VELMOR_PLAIN_FORWARDER, {"-listen", "[::1]:0", "-to", "[::1]:x"});
  EXPECT_EQ(fwd.wait(5s), 2) << fwd.err();
}

}  // namespace
