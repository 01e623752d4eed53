// libFuzzer target: any bytes as a DOCX package, read the way the DOCX tools read one.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "commands/docx/docx_package.h"
#include "commands/docx/docx_text.h"
#include "commands/docx/xml_rewrite.h"
#include "zip/zip_reader.h"

// Copies the input into a memory file, opens that as a zip archive through its /proc path, and
// runs the entries that read as text through the DOCX parsers and the rewriter, dropping the
// results because only a crash, a hang or a sanitizer report matters.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("package", 0);
  // The descriptor is reused across runs, so without the truncation a short input would keep the
  // tail of a longer one.
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  auto r = qm::zip::Reader::open("/proc/self/fd/" + std::to_string(fd));
  if (!r) return 0;
  qm::docx::TextBudget budget;
  // The cap bounds the time an archive with many entries can take.
  for (uint64_t i = 0; i < r->count() && i < 64; ++i) {
    auto info = r->info(i);
    if (!info) continue;
    (void)r->read_prefix(i, 65536);
    auto text = qm::docx::read_text(*r, i, budget);
    if (!text) continue;
    (void)qm::docx::split_document_body(*text);
    (void)qm::docx::top_level_elements(*text, "<w:tc", "</w:tc>");
    (void)qm::docx::parse_relationships(*text);
    (void)qm::docx::count_document_pages(*text);
    const std::unordered_map<std::string, std::string> ids = {{"rId1", "rId9"}};
    uint64_t next = 1;
    qm::docx::RewriteOptions opt;
    opt.ids = &ids;
    opt.drop_note_marks = opt.drop_page_numbers = true;
    opt.next_drawing_id = opt.next_bookmark_id = &next;
    (void)qm::docx::rewrite_part(*text, opt);
  }
  return 0;
}
