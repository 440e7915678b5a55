// The server thread's wait on Linux: a socket is reported for as long as it holds data, so a
// reader that leaves some behind is told again without arming anything; a removed socket is not
// reported; another thread's wake ends a wait without a limit, once.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "relay/ready_wait.h"
#include "tests/fixtures/udp/udp_fixtures.h"

namespace velmor::relay {
namespace {

using namespace std::chrono_literals;

struct Socket {
  int fd = fixtures::bindUdp(*fixtures::parseAddr("127.0.0.1:0"));
  ~Socket() { ::close(fd); }
  void sendTo(const Socket& to) const {
    const auto a = fixtures::localAddr(to.fd);
    ::sendto(fd, "x", 1, 0, reinterpret_cast<const sockaddr*>(&a.ss), a.len);
  }
  void readOne() const {
    char c;
    ASSERT_EQ(::recv(fd, &c, 1, 0), 1);
  }
};

// The keys of one wait's events.
std::vector<void*> ready(ReadyWait& w, int timeoutMs) {
  std::error_code ec;
  const std::size_t n = w.wait(timeoutMs, ec);
  EXPECT_FALSE(ec) << ec.message();
  std::vector<void*> keys;
  for (std::size_t i = 0; i < n; ++i) keys.push_back(w.wokenUp(i) ? nullptr : w.key(i));
  return keys;
}

TEST(ReadyWait, ReportsASocketWhileItHoldsDataAndNotOnceRemoved) {
  ReadyWait w;
  ASSERT_FALSE(w.openError());
  Socket a, b, sender;
  ASSERT_FALSE(w.add(a.fd, &a));
  ASSERT_FALSE(w.add(b.fd, &b));
  EXPECT_TRUE(ready(w, 0).empty());
  sender.sendTo(a);
  sender.sendTo(a);
  EXPECT_EQ(ready(w, 2000), std::vector<void*>{&a});
  a.readOne();
  EXPECT_EQ(ready(w, 0), std::vector<void*>{&a});  // one is left
  a.readOne();
  EXPECT_TRUE(ready(w, 0).empty());
  w.remove(b.fd);
  sender.sendTo(b);
  EXPECT_TRUE(ready(w, 100).empty());
}

TEST(ReadyWait, AWakeFromAnotherThreadEndsAWaitWithoutALimitOnce) {
  ReadyWait w;
  ASSERT_FALSE(w.openError());
  std::thread waker([&] {
    std::this_thread::sleep_for(50ms);
    w.wake();
  });
  EXPECT_EQ(ready(w, -1), std::vector<void*>{nullptr});
  waker.join();
  EXPECT_TRUE(ready(w, 0).empty());
  w.wake();
  w.wake();  // two before a wait takes them are one
  EXPECT_EQ(ready(w, 0), std::vector<void*>{nullptr});
  EXPECT_TRUE(ready(w, 0).empty());
}

}  // namespace
}  // namespace velmor::relay
