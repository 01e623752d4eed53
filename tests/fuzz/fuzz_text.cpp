// libFuzzer target: any bytes through the text routines of the DOCX tools, the JPEG quality
// estimate and the PDF page count.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "commands/docx/docx_text.h"
#include "commands/docx/jpeg_quality.h"
#include "commands/docx/package_names.h"
#include "commands/docx/xml_rewrite.h"
#include "commands/files/pdf_pages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qm::docx;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)is_valid_utf8(in);
  (void)split_document_body(in);
  std::string sect(in);
  set_page_number_restart(sect);
  (void)remove_page_number_types(in);
  (void)header_footer_references(in);
  for (const Relationship& r : parse_relationships(in)) (void)resolve_part("word/", r.target);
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
  (void)estimate_jpeg_quality(in);
  (void)qm::count_pdf_pages(in);
  return 0;
}
