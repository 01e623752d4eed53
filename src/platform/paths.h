#pragma once
// Path rules shared by the file commands. Paths from the page and from case databases may use
// "/" or "\" in any mix, and cases made on Windows keep drive-letter and UNC paths.
#include <optional>
#include <string>
#include <string_view>

namespace qm {

//! Cleans a path before it goes to the desktop's open handler: trailing separators go, a
//! leading separator before a drive ("/C:/x") goes; roots and bare drives stay as given.
std::string normalize_shell_path(std::string_view path);
//! The canonical absolute form of an existing path, or none when it cannot be resolved.
std::optional<std::string> canonicalize(const std::string& path);
//! The canonical absolute form of an existing path (links, "." and ".." resolved), else the
//! path unchanged.
std::string canonicalize_or_raw(const std::string& path);
//! The absolute form a folder will have once created: the canonical form of its longest
//! existing ancestor joined with the rest as written. None when the rest holds a ".."
//! (it cannot be resolved before it exists). Only "/" separates.
std::optional<std::string> canonicalize_for_create(const std::string& path);
//! True when the absolute path equals folder or lies below it, compared component by component.
bool path_within(std::string_view path, std::string_view folder);
//! True for a stored path that is absolute: "/..." or a Windows drive ("C:\", "C:/") or UNC
//! ("\\server") form.
bool is_absolute_stored(std::string_view path);
//! A stored relative path made usable: "\" read as "/", joined to base with one "/".
//! Empty stays empty; absolute stays unchanged.
std::string resolve_stored(const std::string& base, std::string_view stored);
//! True for one plain name component: not empty, not "." or "..", no "/" or "\".
bool is_plain_name(std::string_view name);
//! Joins a folder and a name with "/" unless the folder already ends in a separator.
std::string join_path(std::string_view dir, std::string_view name);
//! The final normal component ("/" and "\" separators, trailing ones ignored); none for a path
//! that ends in "..", is empty, or is only a root or drive.
std::optional<std::string> last_component(std::string_view path);
//! The path without its last component ("" for a one-component path); none for a root.
std::optional<std::string> parent_path(std::string_view path);
//! A caller-given file name reduced to its last component ("/" and "\\" separate, a leading
//! drive such as "C:" and "." components are dropped); none for "", ".", ".." or a name with no
//! such component, so the result can never lead out of the folder it is joined to.
std::optional<std::string> safe_file_name(std::string_view name);
//! Replaces bytes that are not valid UTF-8 with U+FFFD.
std::string to_valid_utf8(std::string_view s);

}  // namespace qm
