#pragma once
// Paths read from a case database are input. A command acting on a shot, a video or an
// evidence item touches a file they name only when it really lies inside the case folder and
// is none of the files the case must keep: its `_database` folder, its originals folders, the
// folders of its other evidence items, and the files of shots the command does not act on.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/sqlite.h"

namespace qm {

//! Why a stored path can name no file at all: it holds a NUL byte (the system would read a
//! shorter path, another file) or it is empty. None when it can.
std::optional<std::string_view> stored_path_fault(std::string_view stored);

//! The path to act on for a file a case database names (relative to the case folder, or
//! absolute): its folder resolved through links, then its own name. None when that path is
//! not strictly inside the case folder (also once the case folder is resolved), when the name
//! is "." or "..", when the folder does not exist, or when stored_path_fault finds a fault.
std::optional<std::string> removable_case_file(const std::string& case_dir, std::string_view stored);

//! What one command on an evidence item may touch, read from the open case once.
class CaseFileGuard {
 public:
  //! acting_item: the evidence item the command acts for (its own folders are not kept from
  //! it; "" for none). leaving: the shots whose files the command acts on while their rows
  //! still exist. Fails with the database's error text.
  [[nodiscard]] static Result<CaseFileGuard> load(Sqlite& db, const std::string& case_dir,
                                                  std::string_view acting_item,
                                                  const std::vector<int64_t>& leaving = {});

  //! The path to remove, rename or overwrite for a file the database names (as
  //! removable_case_file gives it), or why it must not be touched (the reason alone: the caller
  //! names the file). also_free: more shots whose
  //! rows may still name the file.
  [[nodiscard]] Result<std::string> file(std::string_view stored,
                                         const std::vector<int64_t>& also_free = {}) const;
  //! The path of a copy in the case's originals folder, named by a plain name, or why not.
  [[nodiscard]] Result<std::string> original_copy(std::string_view name) const;
  //! The path of a folder the database names, for writing files into (it may not exist yet),
  //! or why not: it must lie strictly inside the case folder and outside every kept folder.
  [[nodiscard]] Result<std::string> folder(std::string_view stored) const;
  //! Removes each named file that file() allows; files that are gone, kept or cannot be
  //! removed are passed over (the rows that named them are already gone).
  void remove(const std::vector<std::string>& stored) const;

 private:
  CaseFileGuard() = default;
  [[nodiscard]] std::optional<std::string> kept_by(const std::vector<std::string>& comps) const;

  std::string m_case_dir;                        //!< as the page passed it
  std::vector<std::string> m_real_case;          //!< its components, links resolved
  std::vector<std::vector<std::string>> m_case_own;    //!< `_database` and the originals folders
  std::vector<std::vector<std::string>> m_items;       //!< other items' work and shot folders
  std::vector<std::vector<std::string>> m_acting;      //!< the acting item's folders
  //! The shots that name each file, by the file's normal absolute forms.
  std::unordered_map<std::string, std::vector<int64_t>> m_shot_files;
  std::vector<int64_t> m_leaving;
};

//! After rows are gone: removes the files they named that the guard of the acting item
//! allows. A guard that cannot be read leaves every file where it is.
void remove_left_files(Sqlite& db, const std::string& case_dir, std::string_view acting_item,
                       const std::vector<std::string>& stored);

}  // namespace qm
