#pragma once
// What a merge carries of an appended document besides its body, pictures, links and headers:
// its lists and its footnotes and endnotes, each under ids of their own in the output's parts,
// the list a paragraph takes from its style named on the paragraph itself (the output keeps
// the base's styles), and the namespace declarations the carried text needs.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/docx/xml_rewrite.h"

namespace qm::docx {

//! Declares on the root element `root` ("<w:document") of `head` every namespace prefix that
//! the root of the same name in `from` declares and `head` does not.
void add_root_namespaces(std::string& head, std::string_view from, std::string_view root);

//! The element text with attribute `name` of its first tag set to value (added when missing).
std::string with_tag_attribute(std::string_view element, std::string_view name, std::string_view value);

//! The lists that the paragraph styles of a styles part give, directly or through w:basedOn.
class StyleLists {
 public:
  explicit StyleLists(std::string_view styles);
  struct List {
    std::string num_id;
    std::string ilvl;
  };
  //! The list of a paragraph style (the default paragraph style for an empty or unknown id);
  //! none when it gives none or names list 0.
  std::optional<List> of(std::string_view style_id) const;

 private:
  struct Style {
    std::string based_on;
    std::optional<std::string> num_id, ilvl;
  };
  std::unordered_map<std::string, Style> m_styles;
  std::string m_default;
};

//! Names on every paragraph of `text` the list it takes from its style, so that it keeps its
//! list under the output's styles: a paragraph that names no list of its own and whose style in
//! `source` gives one gets a w:numPr naming that list (the source's id, to be re-pointed
//! later); one whose style gives none in `source` but one in `output` gets list 0.
std::string pin_style_lists(std::string_view text, const StyleLists& source, const StyleLists& output);

//! The output's numbering part: the base's, or one made from the first carried part.
class NumberingPart {
 public:
  explicit NumberingPart(std::optional<std::string> base);
  //! Adds every abstract list and list of an appended numbering part under new ids (fresh
  //! w:nsid values; a list that follows a numbering style gets that style's levels, and links
  //! to styles are dropped); the old w:numId values mapped to the new.
  IdMap carry(std::string_view numbering);
  //! Whether the part differs from the base's, and whether the base had none.
  bool changed() const { return m_changed; }
  bool created() const { return m_created; }
  const std::string& text() const { return m_text; }

 private:
  std::string m_text;
  bool m_changed = false, m_created = false;
  uint64_t m_next_abstract = 0, m_next_num = 1;
  std::set<std::string> m_nsids;
};

//! The output's footnotes or endnotes part: the base's, or one made from the first carried part.
class NotesPart {
 public:
  //! kind: "footnote" or "endnote".
  NotesPart(std::string_view kind, std::optional<std::string> base);
  //! Adds the notes of an appended notes part (separators and other special notes stay
  //! behind) under new ids, each note's text passed through rewrite; old ids mapped to the new.
  IdMap carry(std::string_view notes, const std::function<std::string(std::string_view)>& rewrite);
  bool changed() const { return m_changed; }
  bool created() const { return m_created; }
  const std::string& text() const { return m_text; }

 private:
  std::string m_open;  // "<w:footnote"
  std::string m_text;
  bool m_changed = false, m_created = false;
  int64_t m_next = 1;
};

//! The values of attribute attr of every element named tag in the text, as numbers (those
//! that are numbers).
std::vector<uint64_t> id_values(std::string_view text, std::string_view tag, std::string_view attr);

}  // namespace qm::docx
