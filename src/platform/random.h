#pragma once
// Random bytes from the kernel; the process ends if none can be had.
#include <cstddef>
#include <string>

namespace qm {

//! Fills buf with len random bytes from getrandom(2); aborts when the source fails.
void random_bytes(void* buf, size_t len);
//! n random bytes as lower-case hex (2n characters).
std::string random_hex(size_t n);

}  // namespace qm
