/*
 * Hashes one file with SHA-256 and answers with the hex digest, the file size and the elapsed
 * milliseconds, or with a coded error that carries the path.
 */
#include "commands/video/hash_command.h"

#include <chrono>

#include "hash/sha256_file.h"
#include "ipc/job.h"
#include "ipc/record_write.h"

namespace qm::video {

CmdResult job_hash_video(CallCtx&, const Args& args) {
  const std::string& path = args.text("path");
  // A monotonic clock, so setting the system time during a long hash cannot distort ms.
  const auto start = std::chrono::steady_clock::now();
  auto digest = sha256_file(path);
  if (!digest) {
    const std::string prefix = digest.error().at_open ? "打开文件失败: " : "读取文件失败: ";
    return fail(app_error_with_params("VIDEO.HASH_FAILED", prefix + digest.error().message, "path", path));
  }
  const int64_t ms = whole_ms(std::chrono::steady_clock::now() - start);
  return rec::to_json_of(VideoHash{digest->hex, digest->size, ms});
}

}  // namespace qm::video
