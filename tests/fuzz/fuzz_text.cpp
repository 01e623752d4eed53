// libFuzzer target: any bytes through the text routines of the DOCX tools, the JPEG quality
// estimate and the PDF page count.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "commands/docx/docx_text.h"
#include "commands/docx/jpeg_quality.h"
#include "commands/docx/merge_parts.h"
#include "commands/docx/package_names.h"
#include "commands/docx/xml_rewrite.h"
#include "commands/files/pdf_pages.h"

// Feeds the same bytes to each routine in turn, as a whole document, a section, a relationship
// list, a style sheet or a JPEG, whatever they really hold. Results are mostly dropped; some are
// passed on, so that one routine's output is tried as another's input. The rewriter runs twice on
// one options object, which gains more settings in between.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qm::docx;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)is_valid_utf8(in);
  (void)split_document_body(in);
  // A copy, because the routine edits its argument in place while the input must stay unchanged
  // for the later calls.
  std::string sect(in);
  set_page_number_restart(sect);
  (void)remove_page_number_types(in);
  (void)header_footer_references(in);
  for (const Relationship& r : parse_relationships(in)) (void)resolve_part("word/", r.target);
  // substr throws when a span begins past the end of the text, so a bad offset ends the run
  // visibly.
  for (const Span& s : top_level_elements(in, "<w:tbl", "</w:tbl>")) (void)in.substr(s.begin, s.end - s.begin);
  (void)extract_element(in, "<w:tblPr", "</w:tblPr>");
  (void)sanitize_file_stem(collect_text_runs(in));
  (void)count_document_pages(in);
  (void)declared_extensions(in);
  const std::unordered_map<std::string, std::string> ids = {{"rId1", "rId2"}};
  const std::string refs = "<w:headerReference r:id=\"rId3\"/>";
  uint64_t next = 1;
  RewriteOptions opt;
  opt.ids = &ids;
  opt.drop_note_marks = opt.drop_page_numbers = true;
  opt.next_drawing_id = opt.next_bookmark_id = &next;
  opt.section_references = &refs;
  (void)rewrite_part(in, opt);
  // The merge's carried parts: styles, lists and notes read from the same bytes.
  const IdMap nums = {{"1", "5"}}, notes = {{"2", "9"}};
  std::unordered_set<uint64_t> taken;
  // Added to the options above, not replacing them: the second rewrite renumbers lists and notes
  // too, and has sets of taken ids to work with.
  opt.num_ids = &nums;
  opt.footnote_ids = opt.endnote_ids = &notes;
  opt.taken_drawing_ids = opt.taken_bookmark_ids = &taken;
  (void)rewrite_part(in, opt);
  (void)scan_xml_prolog(in);
  const StyleLists styles(in);
  (void)pin_style_lists(in, styles, styles);
  NumberingPart numbering{std::string(in)};
  (void)numbering.carry(in);
  NotesPart footnotes("footnote", std::nullopt);
  (void)footnotes.carry(in, [](std::string_view n) { return std::string(n); });
  // Only the copy is changed; the namespaces are read from the untouched input.
  std::string head(in);
  add_root_namespaces(head, in, "<w:document");
  (void)estimate_jpeg_quality(in);
  (void)qm::count_pdf_pages(in);
  return 0;
}
