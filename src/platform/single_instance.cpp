#include "platform/single_instance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "lib/threads.h"
#include "platform/dirs.h"
#include "platform/http.h"
#include "platform/paths.h"

namespace qm {

namespace {

std::string runtime_dir() {
  const char* v = std::getenv("XDG_RUNTIME_DIR");
  if (v && *v == '/') {
    struct stat st{};
    if (lstat(v, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 0077) == 0) {
      return v;
    }
  }
  return private_temp_dir().value_or("");
}

bool make_addr(const std::string& path, sockaddr_un& addr) {
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

SingleInstance::SingleInstance(std::string dir) {
  if (dir.empty()) dir = runtime_dir();
  if (!dir.empty()) m_path = join_path(dir, std::string(kAppIdentifier) + ".sock");
}

SingleInstance::~SingleInstance() {
  if (m_fd < 0) return;
  // close() alone leaves a thread blocked in accept() serving the socket; shutdown wakes it.
  shutdown(m_fd, SHUT_RDWR);
  close(m_fd);
}

bool SingleInstance::hand_over(int argc, char** argv) {
  sockaddr_un addr{};
  if (m_path.empty() || !make_addr(m_path, addr)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return false;
  }
  nlohmann::json msg = {{"args", nlohmann::json::array()}, {"cwd", ""}};
  for (int i = 0; i < argc; ++i) msg["args"].push_back(argv[i]);
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) msg["cwd"] = cwd;
  const bool sent = send_all(fd, msg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
  shutdown(fd, SHUT_WR);
  // Wait for the running instance to acknowledge, so it really took the hand-over.
  char ack[8];
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  const ssize_t n = recv(fd, ack, sizeof ack, 0);
  close(fd);
  return sent && n > 0;
}

bool SingleInstance::listen(std::function<void()> on_second) {
  sockaddr_un addr{};
  if (m_path.empty() || !make_addr(m_path, addr)) return false;
  m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) return false;
  const mode_t old = umask(0077);
  int rc = bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  if (rc != 0 && errno == EADDRINUSE) {
    // A name nobody listens on is left over from a program that ended; one that answers
    // belongs to an instance that started at the same moment as this one.
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool live = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (probe >= 0) close(probe);
    if (!live) {
      unlink(m_path.c_str());
      rc = bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
  }
  umask(old);
  if (rc != 0 || ::listen(m_fd, 8) != 0) {
    close(m_fd);
    m_fd = -1;
    return false;
  }
  start_thread("single instance", [fd = m_fd, on_second = std::move(on_second)] {
    for (;;) {
      const int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      ucred cred{};
      socklen_t len = sizeof cred;
      if (getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
        close(c);
        continue;
      }
      // The arguments and working directory are read and ignored: a second start only
      // brings the window forward.
      timeval tv{2, 0};
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      char buf[4096];
      while (recv(c, buf, sizeof buf, 0) > 0) {
      }
      send_all(c, "ok\n");
      close(c);
      on_second();
    }
  }).detach();
  return true;
}

}  // namespace qm
