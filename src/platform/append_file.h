#pragma once
// Appending a piece to a file that is being written piece by piece, by the media server's
// uploads and by the export commands alike. With an offset, a piece lands only where the
// writer expects the file to end, so a retried piece is never written twice and a lost one
// never leaves a gap.
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

enum class AppendOutcome {
  Appended,      //!< the piece was written at the file's end
  AlreadyThere,  //!< the file already holds the piece at the offset (a retry): nothing written
  Mismatch,      //!< the file does not end at the offset: nothing written
  Missing,       //!< no file and an offset above 0: nothing created
};

struct AppendResult {
  AppendOutcome outcome = AppendOutcome::Appended;
  uint64_t size = 0;  //!< the file's size before the piece
};

//! The piece to append, given as two operations on the open file.
struct AppendPiece {
  uint64_t length = 0;
  //! True when the file holds the piece's bytes at `at`.
  std::function<bool(int fd, uint64_t at)> stands_at;
  //! Writes the whole piece at `at`; false with errno set.
  std::function<bool(int fd, uint64_t at)> write_at;
};

//! A piece held in memory; the bytes must outlive the piece.
AppendPiece bytes_piece(std::string_view bytes);

//! Appends a piece to the regular file at path under an exclusive lock, never through a link.
//! Without an offset, or with offset 0, a missing file is created with mode; an offset above 0
//! never creates one. With an offset the piece is written only when the file holds exactly
//! offset bytes. A failed write is cut back to the old end. Errors are errno values.
[[nodiscard]] std::expected<AppendResult, int> append_piece(const std::string& path, const AppendPiece& piece,
                                                            std::optional<uint64_t> offset, mode_t mode);

}  // namespace qm
