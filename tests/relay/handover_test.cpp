// The bounded hand-over between server threads: drops what finds it full, asks for one wake until
// it is taken, and gives back what was queued in order.
#include <gtest/gtest.h>

#include "relay/handover.h"

namespace velmor::relay {
namespace {

TEST(Handover, DropsWhenFullWakesOncePerTakeAndKeepsTheOrder) {
  Handover inbox(3);
  const Bytes payload{1, 2, 3};
  auto push = [&](std::uint32_t seq) {
    return inbox.push(Opened{SessionID{}, seq, payload, seq}, asio::ip::udp::endpoint(), asio::ip::address(), 2);
  };
  EXPECT_EQ(push(1), Handover::Pushed::wake);
  EXPECT_EQ(push(2), Handover::Pushed::queued);
  EXPECT_EQ(push(3), Handover::Pushed::queued);
  EXPECT_EQ(push(4), Handover::Pushed::dropped);
  const auto first = inbox.take();
  ASSERT_EQ(first.size(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(first[i].seq, i + 1);
    EXPECT_EQ(first[i].payload, payload);
    EXPECT_EQ(first[i].via, 2u);
  }
  EXPECT_EQ(push(5), Handover::Pushed::wake);
  inbox.wakeLost();  // the wake could not be posted: the next datagram asks again
  EXPECT_EQ(push(6), Handover::Pushed::wake);
  const auto second = inbox.take();
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].seq, 5u);
  EXPECT_EQ(second[1].seq, 6u);
  EXPECT_TRUE(inbox.take().empty());
}

}  // namespace
}  // namespace velmor::relay
