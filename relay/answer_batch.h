// The answers that one server thread gathers over one wake of its loop, sent together: each packet
// along the routes of its session's live paths, from the public socket each path is heard on, in
// as few calls as the system allows.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "relay/platform.h"
#include "relay/proto.h"

namespace velmor::relay {

class AnswerBatch {
 public:
  static constexpr std::size_t kPackets = 64;

  AnswerBatch();

  bool empty() const { return entries_.empty(); }
  bool full() const { return next_ == kPackets; }
  // The next packet's buffer, empty and with room for the largest; valid until end.
  Bytes& begin();
  // A copy of the packet being written, from the public socket via, along route.
  void add(unsigned via, const platform::Route& route);
  // The packet being written is complete; one with no copy takes no room.
  void end();
  // Sends everything gathered, socket via being publicFds[via], and empties the batch.
  void flush(std::span<const platform::Native> publicFds);

 private:
  struct Entry {
    unsigned via;
    std::size_t packet;
    platform::Route route;
  };
  std::vector<Bytes> packets_;
  std::size_t next_ = 0;
  bool used_ = false;  // the packet being written has a copy
  std::vector<Entry> entries_;
  std::vector<platform::Copy> copies_;
};

}  // namespace velmor::relay
