// The test helper that runs the relay as a child process, where starting the child fails.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "child.h"

namespace velmor::relay::testing {
namespace {

// In a process of its own, so that the lowered descriptor limit and the extra child stay there.
// Its exit status: 0 when a Child that could not start waited with -1 and left another child of
// the process alone, 1 or 2 otherwise.
int failedStartInOwnProcess() {
  const pid_t other = ::fork();
  if (other == 0) ::_exit(7);
  // Wait until the other child has exited, without reaping it.
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(other), &info, WEXITED | WNOWAIT) != 0) return 2;
  // No descriptor left for the pipes, so the Child never forks.
  rlimit none{0, 0};
  ::getrlimit(RLIMIT_NOFILE, &none);
  none.rlim_cur = 0;
  ::setrlimit(RLIMIT_NOFILE, &none);
  Child never("/bin/true", {});
  if (never.wait(std::chrono::milliseconds(200)) != -1) return 1;
  int status = 0;
  if (::waitpid(other, &status, WNOHANG) != other || !WIFEXITED(status) || WEXITSTATUS(status) != 7) return 1;
  return 0;
}

TEST(RelayTestChild, OneThatCouldNotStartWaitsWithMinusOneAndLeavesOtherChildrenAlone) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) ::_exit(failedStartInOwnProcess());
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace velmor::relay::testing
