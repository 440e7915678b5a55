// Loaded with LD_PRELOAD into a relay server: the system refuses to attach the program that steers
// datagrams among sockets sharing a port, as a kernel without it or a sandbox does. Every other
// socket option passes through.
#include <dlfcn.h>
#include <sys/socket.h>

#include <cerrno>

extern "C" int setsockopt(int fd, int level, int name, const void* value, socklen_t length) {
  using SetSockOpt = int (*)(int, int, int, const void*, socklen_t);
  static const auto real = reinterpret_cast<SetSockOpt>(::dlsym(RTLD_NEXT, "setsockopt"));
  if (level == SOL_SOCKET && (name == SO_ATTACH_REUSEPORT_CBPF || name == SO_ATTACH_REUSEPORT_EBPF)) {
    errno = EPERM;
    return -1;
  }
  return real(fd, level, name, value, length);
}
