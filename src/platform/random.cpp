/*
 * Loops over getrandom until a buffer is full; the hex text is built from bytes drawn by that same
 * loop, so neither function has a failure to report.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace qm {

void random_bytes(void* buf, size_t len) {
  auto* p = static_cast<unsigned char*>(buf);
  while (len > 0) {
    const ssize_t n = getrandom(p, len, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "fatal: random source unavailable (errno %d)\n", errno);
      std::abort();
    }
    // A call may deliver fewer bytes than asked; the loop then fetches the rest.
    p += n;
    len -= static_cast<size_t>(n);
  }
}

std::string random_hex(size_t n) {
  std::string bytes(n, '\0');
  random_bytes(bytes.data(), n);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

}  // namespace qm
