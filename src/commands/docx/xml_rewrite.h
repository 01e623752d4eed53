#pragma once
// One pass over a piece of WordprocessingML that re-points its relationship ids through a
// map and drops what would point nowhere: an element whose relationship was not carried
// (with the drawing, picture or object around it), note and comment marks, and optionally
// page-number settings. Drawing and bookmark ids can be renumbered on the way.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qm::docx {

struct RewriteOptions {
  //! Old relationship id to new; an r: attribute whose id is not here is dangling.
  const std::unordered_map<std::string, std::string>* ids = nullptr;
  bool drop_page_numbers = false;
  bool drop_note_marks = false;
  //! Next free wp:docPr id and bookmark id (null: ids stay).
  uint64_t* next_drawing_id = nullptr;
  uint64_t* next_bookmark_id = nullptr;
  //! When set, every w:sectPr gets these header and footer references in place of its own.
  const std::string* section_references = nullptr;
};

//! The rewritten text.
std::string rewrite_part(std::string_view text, const RewriteOptions& opt);

//! The highest number among the values of attribute attr of the elements named tag (such as
//! "wp:docPr" / "id"); 0 when there is none.
uint64_t highest_id(std::string_view text, std::string_view tag, std::string_view attr);

}  // namespace qm::docx
