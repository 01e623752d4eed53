#pragma once
// SHA-256 of a whole file, read once front to back with constant memory.
#include <cstdint>
#include <expected>
#include <string>

namespace qm {

struct FileDigest {
  std::string hex;    //!< 64 lower-case hexadecimal digits
  uint64_t size = 0;  //!< bytes read, which is the file's length at the time it was read
};

struct HashFailure {
  bool at_open = false;  //!< the file could not be opened (else a read failed part way)
  std::string message;   //!< the platform's message
};

//! Hashes a regular file, read in blocks on a second thread while the blocks before are
//! hashed. Anything else (a folder, a FIFO, a device) fails at open without reading, so a pipe
//! with no writer can never hold the caller.
[[nodiscard]] std::expected<FileDigest, HashFailure> sha256_file(const std::string& path);

//! Lower-case hexadecimal of bytes, two digits per byte.
std::string to_hex(const unsigned char* bytes, size_t n);

}  // namespace qm
