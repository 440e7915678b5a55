/*
 * Waits on sockets through epoll, with an eventfd in the same set so that other threads can end
 * the wait. The constructor registers that eventfd under the address of wakeFd_, by which wokenUp
 * later tells a wake from a socket. wait fills events_, and key and wokenUp read from it, so their
 * index must be below the count the latest wait returned.
 */
#include "relay/ready_wait.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace velmor::relay {

namespace {
std::error_code lastError() { return {errno, std::system_category()}; }
}  // namespace

ReadyWait::~ReadyWait() {
  if (wakeFd_ >= 0) ::close(wakeFd_);
  if (epoll_ >= 0) ::close(epoll_);
}

ReadyWait::ReadyWait() {
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ < 0) {
    openError_ = lastError();
    return;
  }
  // Non-blocking, so that neither a wake on a full counter nor a read of an empty one can stall
  // its thread.
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  openError_ = wakeFd_ < 0 ? lastError() : add(wakeFd_, &wakeFd_);
}

std::error_code ReadyWait::add(int fd, void* key) {
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.ptr = key;
  return ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) == 0 ? std::error_code() : lastError();
}

void ReadyWait::remove(int fd) { ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr); }

void ReadyWait::wake() {
  const std::uint64_t one = 1;
  // Fails only when the counter is full, and then a wake is pending anyway.
  [[maybe_unused]] const auto r = ::write(wakeFd_, &one, sizeof one);
}

std::size_t ReadyWait::wait(int timeoutMs, std::error_code& ec) {
  ec.clear();
  const int n = ::epoll_wait(epoll_, events_.data(), static_cast<int>(events_.size()), timeoutMs);
  if (n >= 0) return static_cast<std::size_t>(n);
  // A signal is no error: the caller sees zero events, as after a timeout.
  if (errno != EINTR) ec = lastError();
  return 0;
}

bool ReadyWait::wokenUp(std::size_t i) {
  if (events_[i].data.ptr != &wakeFd_) return false;
  // The read returns the whole counter and resets it, so several wakes before it end as one event.
  // Without it the level-triggered epoll would report the eventfd on every later wait.
  std::uint64_t count = 0;
  [[maybe_unused]] const auto r = ::read(wakeFd_, &count, sizeof count);
  return true;
}

}  // namespace velmor::relay
