#pragma once
// One pass over a piece of WordprocessingML that re-points its relationship ids through a
// map and drops what would point nowhere: an element whose relationship was not carried
// (with the drawing, picture or object around it), note and comment marks, and optionally
// page-number settings. Drawing and bookmark ids can be renumbered on the way, list and note
// references re-pointed through maps of their own.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace qm::docx {

using IdMap = std::unordered_map<std::string, std::string>;

struct RewriteOptions {
  //! Old relationship id to new; an r: attribute whose id is not here is dangling.
  const IdMap* ids = nullptr;
  bool drop_page_numbers = false;
  //! Drops comment marks, and footnote and endnote references that their map below does not
  //! re-point (all of them when it is null).
  bool drop_note_marks = false;
  //! Old note id to new, for w:footnoteReference and w:endnoteReference.
  const IdMap* footnote_ids = nullptr;
  const IdMap* endnote_ids = nullptr;
  //! Counts the comments whose references were dropped.
  uint64_t* dropped_comments = nullptr;
  //! Old list id to new, for w:numId values; an id it does not hold becomes "0" (no list), and
  //! "0" stays.
  const IdMap* num_ids = nullptr;
  //! Next free wp:docPr id and bookmark id (null: ids stay). Every id met is renumbered, unless
  //! the matching `taken` set is given: then an id that no earlier part took is kept, and only a
  //! taken one renumbered; both are added to the set.
  uint64_t* next_drawing_id = nullptr;
  uint64_t* next_bookmark_id = nullptr;
  std::unordered_set<uint64_t>* taken_drawing_ids = nullptr;
  std::unordered_set<uint64_t>* taken_bookmark_ids = nullptr;
  //! When set, every w:sectPr gets these header and footer references in place of its own.
  const std::string* section_references = nullptr;
};

//! The rewritten text.
std::string rewrite_part(std::string_view text, const RewriteOptions& opt);

//! The highest number among the values of attribute attr of the elements named tag (such as
//! "wp:docPr" / "id"); 0 when there is none.
uint64_t highest_id(std::string_view text, std::string_view tag, std::string_view attr);

}  // namespace qm::docx
