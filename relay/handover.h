// Datagrams that one server thread hands to another: those the system did not steer to the thread
// that owns their session. Bounded as a socket's receive buffer is: what finds it full is dropped.
#pragma once

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio/ip/udp.hpp>

#include <cstddef>
#include <mutex>
#include <span>
#include <vector>

#include "relay/proto.h"

namespace velmor::relay {

class Handover {
 public:
  // About a second's worth of a busy thread's share, and a few MiB at most.
  static constexpr std::size_t kCapacity = 1024;

  struct Item {
    SessionID sid{};
    std::uint32_t seq = 0;
    std::uint64_t tag = 0;
    asio::ip::udp::endpoint from;
    asio::ip::address local;
    unsigned via = 0;
    Bytes payload;
  };

  enum class Pushed { dropped, queued, wake };

  explicit Handover(std::size_t capacity = kCapacity) : capacity_(capacity) {}

  // From any thread: copies the datagram in, unless the queue is full. wake when the owner has not
  // been asked to take the queue since it last did: the caller then asks it (and calls wakeLost if
  // it cannot).
  Pushed push(const Opened& pkt, const asio::ip::udp::endpoint& from, const asio::ip::address& local, unsigned via);
  void wakeLost();
  // On the owner's thread: everything queued so far, oldest first; valid until the next take.
  std::span<const Item> take();

 private:
  std::mutex mu_;
  // Slots beyond count_ keep their buffers, and the two vectors trade places at each take, so
  // the queue allocates only while it first fills.
  std::vector<Item> queued_;
  std::vector<Item> taken_;
  std::size_t count_ = 0;
  bool wakeAsked_ = false;
  const std::size_t capacity_;
};

}  // namespace velmor::relay
