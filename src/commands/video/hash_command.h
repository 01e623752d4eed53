#pragma once
// hash_video: the SHA-256 of an evidence file, with its size and the time the hashing took.
#include <cstdint>
#include <string>

#include "db/record.h"
#include "ipc/command.h"

namespace qm::video {

//! What hash_video answers: the file's SHA-256 (hex), its size and the time the hashing took.
struct VideoHash {
  std::string hash;
  uint64_t size_bytes = 0;
  int64_t ms = 0;
};

}  // namespace qm::video

namespace qm::rec {

template <>
struct Record<video::VideoHash> {
  using R = video::VideoHash;
  static constexpr std::string_view name = "VideoHash";
  static constexpr auto fields =
      std::tuple{field(&R::hash, "hash"), field(&R::size_bytes, "sizeBytes"), field(&R::ms, "ms")};
};

}  // namespace qm::rec

namespace qm::video {

//! hash_video {path}: its VideoHash; VIDEO.HASH_FAILED with params {path}.
[[nodiscard]] CmdResult job_hash_video(CallCtx& ctx, const Args& args);

}  // namespace qm::video
