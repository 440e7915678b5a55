// A child process with its standard output and error captured; killed if still running at the end.
// One that could not be started waits with -1 and takes no signals.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace velmor::relay::testing {

class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args) {
    // Built before the fork: between fork and exec the child of a threaded test may only make
    // async-signal-safe calls, and allocating is not one of them.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    if (::pipe2(err, O_CLOEXEC) != 0) {
      ::close(out[0]);
      ::close(out[1]);
      return;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);  // the test died before the death signal was set
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      // Signals blocked by the test runner must not stay blocked in the program.
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
      ::close(out[0]);
      ::close(err[0]);
      return;
    }
    pid_ = pid;
    out_ = out[0];
    err_ = err[0];
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Reads until standard output holds a full first line; empty if none came in time.
  std::optional<std::string> readLine(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    return lineAt(0, limit);
  }
  // The same for the line after n others.
  std::optional<std::string> lineAt(std::size_t n, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      std::size_t begin = 0;
      std::size_t nl = stdout_.find('\n');
      for (std::size_t i = 0; i < n && nl != std::string::npos; ++i) {
        begin = nl + 1;
        nl = stdout_.find('\n', begin);
      }
      if (nl != std::string::npos) return stdout_.substr(begin, nl + 1 - begin);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !pump(left)) return std::nullopt;
    }
  }

  // Waits for the exit (collecting all output); the exit status, or -1 on a signal or time-out.
  int wait(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    if (pid_ <= 0) return -1;  // never started: waitpid(-1) would reap some other child
    const auto end = std::chrono::steady_clock::now() + limit;
    while (out_ >= 0 || err_ >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return -1;
      pump(left);
    }
    while (!status_) {
      int st = 0;
      const pid_t r = ::waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        status_ = st;
        break;
      }
      if (std::chrono::steady_clock::now() > end) return -1;
      ::usleep(2000);
    }
    return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
  }

  // Only ever to the child: kill(-1) would reach every process the test may signal.
  void signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
  }
  // The signal that ended the child, once wait has seen it end; 0 otherwise.
  int killedBy() const { return status_ && WIFSIGNALED(*status_) ? WTERMSIG(*status_) : 0; }
  int pid() const { return pid_; }
  const std::string& out() const { return stdout_; }
  const std::string& err() const { return stderr_; }

 private:
  // Reads what is there; false once both pipes are closed.
  bool pump(std::chrono::milliseconds limit) {
    pollfd p[2];
    int n = 0;
    if (out_ >= 0) p[n++] = {out_, POLLIN, 0};
    if (err_ >= 0) p[n++] = {err_, POLLIN, 0};
    if (n == 0) return false;
    if (::poll(p, static_cast<nfds_t>(n), static_cast<int>(limit.count())) <= 0) return true;
    for (int i = 0; i < n; ++i) {
      if (!p[i].revents) continue;
      char buf[4096];
      const ssize_t r = ::read(p[i].fd, buf, sizeof buf);
      const bool isOut = p[i].fd == out_;
      if (r <= 0) {
        ::close(p[i].fd);
        (isOut ? out_ : err_) = -1;
      } else {
        (isOut ? stdout_ : stderr_).append(buf, static_cast<std::size_t>(r));
      }
    }
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::optional<int> status_;
  std::string stdout_, stderr_;
};

}  // namespace velmor::relay::testing
