#pragma once
// Names for copies into a folder: a copy never overwrites what the folder already holds.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace qm {

//! How many names a free-name search tries before it gives up with EEXIST: a folder never
//! holds that many copies of one name, and a search that meets only taken names (a name the
//! system reads differently from its text) must end.
inline constexpr uint64_t kFreeNameTries = 10000;

//! The name to use for a copy of `name` in `folder`: the name itself when nothing is there,
//! else the first free "stem(n).ext" (or "stem(n)") for n = 1, 2, ... . Anything at the path,
//! a dangling link included, makes a name taken. Reads metadata only; creates nothing. None
//! when kFreeNameTries names are all taken.
std::optional<std::string> unique_target_path(const std::string& folder, const std::string& name);

//! The n-th candidate of the free-name rule (n = 0: the name itself).
std::string free_name_candidate(const std::string& name, uint64_t n);

struct FreeNameError {
  int err = 0;       //!< errno of the failure
  std::string path;  //!< the path that was being created
};

struct FreeFile {
  std::string path;  //!< folder joined with the chosen name
  int fd = -1;       //!< open for writing; the caller closes it
};

//! Creates the file under the first free name (O_EXCL, never through a link); when another
//! writer takes a name first, moves on to the next n, so two copies never share a name.
//! EEXIST when kFreeNameTries names are all taken.
[[nodiscard]] std::expected<FreeFile, FreeNameError> create_free_file(const std::string& folder,
                                                                      const std::string& name);

//! Copies the regular file src (open_regular_file) into folder under the first free name made
//! from name. The bytes go to a hidden temporary file first and take the name only when
//! complete, so no name ever shows a partial copy. Returns the new file's path; a failed copy
//! leaves no file behind. EEXIST when kFreeNameTries names are all taken.
[[nodiscard]] std::expected<std::string, FreeNameError> copy_to_free_name(const std::string& src,
                                                                          const std::string& folder,
                                                                          const std::string& name);
//! copy_to_free_name of everything read from an open descriptor, up to its end.
[[nodiscard]] std::expected<std::string, FreeNameError> copy_fd_to_free_name(int in_fd, const std::string& folder,
                                                                             const std::string& name);

}  // namespace qm
