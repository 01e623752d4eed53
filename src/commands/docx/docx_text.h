#pragma once
// The text routines of the DOCX tools. XML parts are edited as text, so that every byte the
// tools do not mean to change stays as it was; these scanners replace regular expressions
// and keep to plain linear passes (no backtracking, no recursion) on any input.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::docx {

//! True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view s);

struct BodySplit {
  std::string body;     //!< the body before its closing section properties
  std::string sect_pr;  //!< from the last "<w:sectPr" to the end of the body; may be empty
};
//! The text between the first "<w:body>" and the last "</w:body>", divided at the last
//! "<w:sectPr". Fails with "缺少 w:body" / "缺少 /w:body".
[[nodiscard]] std::expected<BodySplit, std::string> split_document_body(std::string_view doc);

//! The text without its self-closing page-number elements (<w:pgNumType .../>).
std::string remove_page_number_types(std::string_view text);
//! Makes numbering start at 1 in one section-properties text (empty: a new one), with the
//! element at its place among the section's children.
void set_page_number_restart(std::string& sect_pr);

//! Span [begin, end) of one element of the text.
struct Span {
  size_t begin = 0, end = 0;
};
//! Spans of the matches of <w:(header|footer)Reference[^>]*/> in order.
std::vector<Span> header_footer_references(std::string_view sect_pr);

//! The value of attribute `name` inside one tag's text (exact name, either quote), undecoded.
std::optional<std::string_view> attribute(std::string_view tag, std::string_view name);

struct Relationship {
  std::string_view attrs;  //!< the attribute text between "<Relationship " and "/>"
  std::string_view id, type, target, target_mode;
  Span span;  //!< the whole element in the relationships text
};
//! Every <Relationship .../> element of a relationships text, in order.
std::vector<Relationship> parse_relationships(std::string_view rels);
//! True for an Id of the form "rId" followed by digits.
bool is_rid(std::string_view id);

//! Spans of the outermost elements opened by `open` ("<w:tbl", "<w:tc") followed by white
//! space or ">" and closed by `close`, in document order; unclosed ones are left out.
std::vector<Span> top_level_elements(std::string_view text, std::string_view open, std::string_view close);
//! The first element opened by `open` (followed by white space or ">") up to the first `close`
//! after its tag; none when any of them is missing.
std::optional<std::string_view> extract_element(std::string_view text, std::string_view open,
                                                std::string_view close);

//! The visible text of a piece of document XML: the contents of its <w:t> runs with XML
//! entities and character references decoded once, trimmed.
std::string collect_text_runs(std::string_view xml);
//! A text made into a file stem: \ / : * ? " < > | removed, trimmed, at most 80 characters.
std::string sanitize_file_stem(std::string_view text);

//! Decodes the five XML entities and numeric character references in one pass; anything
//! else is kept as written.
std::string decode_xml_text(std::string_view s);

//! Pages of a main document part: page breaks, sections after the first that start on a new
//! page, and paragraphs set to start on a new page, plus one.
uint32_t count_document_pages(std::string_view document);

//! What the prolog of an XML text (before its root element) holds: nothing of note, a document
//! type declaration, or more than the text shows (it ends inside the prolog).
enum class Prolog { Plain, Doctype, Unfinished };
//! The prolog of the text's start, read through a byte-order mark, blanks, the XML declaration,
//! processing instructions and comments; UTF-16 text is read by its low bytes.
Prolog scan_xml_prolog(std::string_view text);

//! Number of non-overlapping occurrences of needle.
size_t count_occurrences(std::string_view hay, std::string_view needle);

}  // namespace qm::docx
