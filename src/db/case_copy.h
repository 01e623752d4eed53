#pragma once
// Case folders copied as wholes: importing into the library, exporting out of it, and exporting
// together with the source videos the case refers to.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "db/case_db.h"
#include "db/record.h"
#include "lib/app_error.h"

namespace qm {

struct CopyTotals {
  uint64_t files = 0;
  uint64_t bytes = 0;  //!< sizes as read before each file was copied
};

namespace rec {

template <>
struct Record<CopyTotals> {
  static constexpr std::string_view name = "CopyTotals";
  static constexpr auto fields = std::tuple{field(&CopyTotals::files, "files"), field(&CopyTotals::bytes, "bytes")};
};

}  // namespace rec

//! Copies the folder src into dst after refusing a src that is not a folder, a dst that is src
//! and a dst that lies inside src (also where dst does not exist yet: its nearest existing
//! folder is resolved). Links in src are skipped, links met in dst are replaced; the legacy
//! "案件.db-shm" is left out. When src is the open case, its database folder is copied under
//! the connection lock after a WAL checkpoint, so the copy is a consistent database.
[[nodiscard]] Result<CopyTotals> copy_dir_guarded(const std::string& src, const std::string& dst,
                                                  CaseDb* open_case);

//! copy_dir_guarded for a copy of its own: a failed copy removes the folder it created for
//! dst (with its parents that it created), so a failed import leaves nothing behind.
[[nodiscard]] Result<CopyTotals> copy_dir_recursive(const std::string& src, const std::string& dst,
                                                    CaseDb* open_case);

struct ArchiveResult {
  uint64_t video_count = 0;
  uint64_t video_bytes = 0;
  bool removed_source = false;
};

namespace rec {

template <>
struct Record<ArchiveResult> {
  static constexpr std::string_view name = "ArchiveResult";
  static constexpr auto fields =
      std::tuple{field(&ArchiveResult::video_count, "videoCount"), field(&ArchiveResult::video_bytes, "videoBytes"),
                 field(&ArchiveResult::removed_source, "removedSource")};
};

}  // namespace rec

//! Copies the case folder, then each existing source video its file rows name into the copy's
//! "videos" folder under a free name, points the copy's rows at those copies and switches the
//! copy to keeping its videos; then removes src when asked and may_remove_source agrees (it is
//! asked once the copy is complete; a refusal keeps src and the copy). dst must not exist (an
//! empty folder may). The copy is built in a hidden work folder ".qm-archive-<hex>.tmp" beside
//! dst and takes dst's name only when complete; a failure removes the work folder and the
//! folders it created. Work folders that a killed run left in that folder (their lock is free)
//! are removed when the next archive into it starts.
[[nodiscard]] Result<ArchiveResult> archive_case_with_videos(
    const std::string& src, const std::string& dst, bool remove_source, CaseDb* open_case,
    const std::function<bool()>& may_remove_source = [] { return true; });

//! Points the file rows of a case folder's database back at the copies in its "videos"
//! folder (the database must exist: it is never created). Answers the number of rows changed.
[[nodiscard]] Result<uint64_t> case_fix_video_paths(const std::string& case_dir, bool force);

}  // namespace qm
