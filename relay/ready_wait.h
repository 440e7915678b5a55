// One server thread's wait for its sockets on Linux: a level-triggered epoll that reports each
// socket with data as long as it has some, so reading one need not end in a read that finds it
// empty, nor arm the wait again; and an eventfd that other threads use to wake it.
#pragma once

#include <sys/epoll.h>

#include <array>
#include <cstddef>
#include <system_error>

namespace velmor::relay {

class ReadyWait {
 public:
  static constexpr std::size_t kEvents = 64;

  // Opened here, before any other thread can wake it; a wait that could not be opened says why.
  ReadyWait();
  ~ReadyWait();
  ReadyWait(const ReadyWait&) = delete;
  ReadyWait& operator=(const ReadyWait&) = delete;

  const std::error_code& openError() const { return openError_; }
  // Reports fd with key while it has something to read or an error. A closed socket leaves the
  // wait by itself.
  std::error_code add(int fd, void* key);
  void remove(int fd);
  // From any thread: the next wait, or the one under way, returns with wokenUp(i) for one event.
  void wake();
  // Up to timeoutMs (-1: no limit); how many events there are. An interrupted wait has none.
  std::size_t wait(int timeoutMs, std::error_code& ec);
  void* key(std::size_t i) const { return events_[i].data.ptr; }
  // The event is a wake; it has been taken, so a wake after this call wakes the next wait.
  bool wokenUp(std::size_t i);

 private:
  int epoll_ = -1;
  int wakeFd_ = -1;
  std::error_code openError_;
  std::array<epoll_event, kEvents> events_{};
};

}  // namespace velmor::relay
