/*
 * Moves datagrams between threads through a locked, bounded list of reused slots. push() copies
 * into the next slot and asks for one wake per take(); take() swaps the filled list out, so the
 * owner reads it without the lock while other threads fill the other one.
 */
#include "relay/handover.h"

namespace velmor::relay {

Handover::Pushed Handover::push(const Opened& pkt, const asio::ip::udp::endpoint& from, const asio::ip::address& local,
                                unsigned via) {
  std::lock_guard lock(mu_);
  if (count_ >= capacity_) return Pushed::dropped;
  if (count_ == queued_.size()) queued_.emplace_back();
  Item& item = queued_[count_];
  item.payload.assign(pkt.payload.begin(), pkt.payload.end());
  item.sid = pkt.sid;
  item.seq = pkt.seq;
  item.tag = pkt.tag;
  item.from = from;
  item.local = local;
  item.via = via;
  ++count_;
  if (wakeAsked_) return Pushed::queued;
  wakeAsked_ = true;
  return Pushed::wake;
}

void Handover::wakeLost() {
  std::lock_guard lock(mu_);
  // Otherwise the flag would stay set, and later pushes would return queued with nobody asked to
  // take them.
  wakeAsked_ = false;
}

std::span<const Handover::Item> Handover::take() {
  std::lock_guard lock(mu_);
  queued_.swap(taken_);
  const std::size_t n = count_;
  count_ = 0;
  wakeAsked_ = false;
  return {taken_.data(), n};
}

}  // namespace velmor::relay
