#pragma once
// Names inside a DOCX package: where a relationship's target lies, the relationships part of
// a part, and the content types that pictures and parts are declared with.
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace qm::docx {

std::string ascii_lower(std::string_view s);
//! The folder of a part name with its trailing "/" ("word/" for "word/document.xml").
std::string parent_folder(std::string_view part);
//! The entry an internal relationship target names, relative to folder ("word/"); an absolute
//! target ("/word/x") from the package root. None when it leads out of the package or is empty.
std::optional<std::string> resolve_part(std::string_view folder, std::string_view target);
//! "word/_rels/header1.xml.rels" for "word/header1.xml".
std::string part_rels_name(std::string_view part);
//! The extension a carried picture keeps: its own (letters and digits), "png" when it has none.
std::string media_extension(std::string_view file_name);
//! True for png, jpg, jpeg, gif, bmp, tif, tiff, webp, emf and wmf, in any case.
bool is_image_extension(std::string_view ext);
//! Lower-case extensions of the Default elements of a content-types text.
std::set<std::string> declared_extensions(std::string_view content_types);
//! The content type a source package declares for an extension, else the usual one.
std::string default_content_type(const std::optional<std::string>& content_types, std::string_view ext);
//! The content type a source package declares for a part, else fallback.
std::string override_content_type(const std::optional<std::string>& content_types, std::string_view part,
                                  std::string_view fallback);

}  // namespace qm::docx
