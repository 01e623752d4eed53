#pragma once
// The package texts that follow pictures stored under new names: relationship targets and
// "[Content_Types].xml". Names are replaced only where they are a whole target, never inside
// a longer name.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qm::compress {

//! Old path below "word/media/" → new path below it.
using MediaRenames = std::unordered_map<std::string, std::string>;

//! The content type of a picture extension this tool writes ("jpg", "png", "webp").
std::string_view picture_content_type(std::string_view ext);

//! A relationship part with every Target="media/<old>", "../media/<old>" or
//! "/word/media/<old>" pointing at the new name.
std::string rename_relationship_targets(std::string_view text, const MediaRenames& renames);

//! "[Content_Types].xml" with each renamed part's Override renamed and given its new format's
//! type, and a Default added before "</Types>" for "jpg" and for every extension in
//! `produced` that no Default declares yet (extensions compared without regard to case).
std::string rewrite_content_types(std::string_view text, const MediaRenames& renames,
                                  const std::vector<std::string>& produced);

}  // namespace qm::compress
