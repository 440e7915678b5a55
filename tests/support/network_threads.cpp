#include "network_threads.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace velmor::test {

namespace {

// Whether a thread of this process named like Qt's HTTP thread still exists. A thread that ends
// while its name is read reads as gone.
bool networkThreadLeft() {
#ifdef _WIN32
  // No LeakSanitizer on Windows, so nothing to wait for (and no /proc to look in).
  return false;
#else
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    const std::string path = task.path().string() + "/comm";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char name[32] = {};
    const ssize_t n = ::read(fd, name, sizeof name - 1);
    ::close(fd);
    if (n > 0 && std::strncmp(name, "QNetworkAccess", 14) == 0) return true;
  }
  return false;
#endif
}

}  // namespace

void awaitNetworkThreads() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (networkThreadLeft() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace velmor::test
