#include "relay/answer_batch.h"

#include <algorithm>

namespace velmor::relay {

AnswerBatch::AnswerBatch() : packets_(kPackets) {
  // Everything is allocated once, here.
  for (auto& p : packets_) p.reserve(kPacketBufferSize);
  entries_.reserve(kPackets * 4);
  copies_.reserve(kPackets * 4);
}

Bytes& AnswerBatch::begin() {
  used_ = false;
  packets_[next_].clear();
  return packets_[next_];
}

void AnswerBatch::add(unsigned via, const platform::Route& route) {
  entries_.push_back({via, next_, route});
  used_ = true;
}

void AnswerBatch::end() {
  if (used_) ++next_;
  used_ = false;
}

void AnswerBatch::flush(std::span<const platform::Native> publicFds) {
  // A steered server answers every path from one socket; one handing over may have several. Within
  // a socket the packets keep their order, so that a session's answers do not overtake each other.
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return a.via != b.via ? a.via < b.via : a.packet < b.packet; });
  for (std::size_t i = 0; i < entries_.size();) {
    const unsigned via = entries_[i].via;
    copies_.clear();
    for (; i < entries_.size() && entries_[i].via == via; ++i)
      copies_.push_back({packets_[entries_[i].packet], entries_[i].route});
    platform::sendCopies(publicFds[via], copies_);
  }
  entries_.clear();
  next_ = 0;
}

}  // namespace velmor::relay
