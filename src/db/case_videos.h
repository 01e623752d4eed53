#pragma once
// The video files of any case folder that exist on disk, read on a connection of its own.
#include <string>
#include <vector>

#include "db/record.h"
#include "lib/result.h"

namespace qm {

struct CaseVideo {
  std::string src_path;  //!< the file's usable path
  std::string name;      //!< its last component; "视频" when it has none
};

namespace rec {

template <>
struct Record<CaseVideo> {
  static constexpr std::string_view name = "CaseVideo";
  static constexpr auto fields =
      std::tuple{field(&CaseVideo::src_path, "srcPath", {}, kPath), field(&CaseVideo::name, "name")};
};

}  // namespace rec

//! Every file row of the case (all evidence items, database order) whose usable path is an
//! existing regular file. Fails with the opener's or the database's text.
[[nodiscard]] Result<std::vector<CaseVideo>> list_case_videos(const std::string& case_dir);

}  // namespace qm
