/*
 * Rebuilds the tables of a document from its picture cells: each top-level table counts as one
 * page, and cells without a drawing are left out. The first table with a drawing at or after the
 * start page serves as template for properties, grid and capacity. The kept cells are views into
 * the document text and are poured in order into new tables, which replace everything from the
 * start table to the last table of the body. The other package entries are copied, and the output
 * is committed last.
 */
#include "commands/docx/rebuild.h"

#include <algorithm>

#include "commands/docx/docx_answers.h"
#include "commands/docx/docx_package.h"
#include "commands/docx/docx_text.h"
#include "commands/docx/open_docx.h"
#include "ipc/record_write.h"

namespace qm::docx {

namespace {

constexpr std::string_view kPageBreak = "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
// A table cell must hold at least one paragraph, so even a filler cell carries an empty one.
constexpr std::string_view kEmptyCell = "<w:tc><w:p/></w:tc>";

bool has_drawing(std::string_view text) { return text.find("<w:drawing>") != std::string_view::npos; }

}  // namespace

std::expected<json, AppError> rebuild_docx(const std::string& path, const std::string& out_path,
                                           uint32_t start_page) {
  auto reader = open_docx(path);
  if (!reader) return std::unexpected(reader.error());
  TextBudget budget;
  auto doc_r = read_document(*reader, path, budget);
  if (!doc_r) return std::unexpected(doc_r.error());
  const std::string doc = std::move(*doc_r);

  const size_t open = doc.find("<w:body>");
  if (open == std::string::npos) return std::unexpected(unknown("缺少 w:body"));
  const size_t close = doc.rfind("</w:body>");
  if (close == std::string::npos) return std::unexpected(unknown("缺少 /w:body"));
  const size_t body_begin = open + 8;
  const std::string_view text = doc;

  const std::vector<Span> pages = top_level_elements(text, "<w:tbl", "</w:tbl>");
  if (pages.empty()) return std::unexpected(unknown("文档里没有找到表格"));
  const auto page_text = [&](size_t i) { return text.substr(pages[i].begin, pages[i].end - pages[i].begin); };

  size_t start = 0;
  // Pages count from 1, so page 2 is index 1 and needs at least two tables. Values 0 and 1 both
  // mean starting at the first table that has a drawing.
  if (start_page >= 2) {
    if (start_page - 1 >= pages.size())
      return std::unexpected(app_error_new("DOCX.PAGE_RANGE", "起始页 " + std::to_string(start_page) + " 超出文档总页数 " +
                                                                  std::to_string(pages.size()) + "，没有可重建的内容"));
    start = start_page - 1;
  } else {
    while (start < pages.size() && !has_drawing(page_text(start))) ++start;
    if (start == pages.size()) return std::unexpected(unknown("文档里没有找到带图片的表格"));
  }
  // A chosen start page may have no pictures itself. The template is then a later table, but start
  // stays put, so the rebuilt tables still begin at the chosen page.
  size_t tpl = start;
  while (tpl < pages.size() && !has_drawing(page_text(tpl))) ++tpl;
  if (tpl == pages.size()) return std::unexpected(unknown("起始页之后没有找到带图片的表格"));
  const std::string_view tmpl = page_text(tpl);
  const auto tbl_pr = extract_element(tmpl, "<w:tblPr", "</w:tblPr>");
  if (!tbl_pr) return std::unexpected(unknown("表模板缺少 tblPr"));
  const auto tbl_grid = extract_element(tmpl, "<w:tblGrid", "</w:tblGrid>");
  if (!tbl_grid) return std::unexpected(unknown("表模板缺少 tblGrid"));
  const std::string_view pr_ex = extract_element(tmpl, "<w:tblPrEx", "</w:tblPrEx>").value_or("");
  const std::string_view tr_pr = extract_element(tmpl, "<w:trPr", "</w:trPr>").value_or("");

  const size_t cols = count_occurrences(*tbl_grid, "<w:gridCol");
  const size_t template_cells = top_level_elements(tmpl, "<w:tc", "</w:tc>").size();
  if (template_cells == 0) return std::unexpected(unknown("表模板没有单元格"));
  // A grid without columns counts as one cell per row, which also keeps the division below from
  // dividing by zero.
  const size_t per_row = std::max<size_t>(cols, 1);
  // Rounds the template's cell count up to whole rows: 7 cells in 3 columns give (7 + 2) / 3 * 3 =
  // 9. The row loop relies on capacity being a multiple of per_row.
  const size_t capacity = (template_cells + per_row - 1) / per_row * per_row;

  const size_t start_at = pages[start].begin;
  std::vector<std::string_view> kept;
  uint64_t dropped = 0;
  for (const Span& c : top_level_elements(text, "<w:tc", "</w:tc>")) {
    if (c.begin < start_at) continue;
    const std::string_view cell = text.substr(c.begin, c.end - c.begin);
    if (has_drawing(cell)) kept.push_back(cell);
    else ++dropped;
  }
  if (kept.empty()) return std::unexpected(unknown("起始页之后没有图片可保留"));

  std::string tables;
  size_t built = 0;
  for (size_t g = 0; g < kept.size(); g += capacity) {
    // The break goes between tables and not before the first. Its paragraph also keeps
    // neighbouring tables from being joined into one.
    if (built++) tables += kPageBreak;
    tables += "<w:tbl>";
    tables += *tbl_pr;
    tables += *tbl_grid;
    tables += pr_ex;
    const size_t group_end = std::min(kept.size(), g + capacity);
    for (size_t r = g; r < group_end; r += per_row) {
      tables += "<w:tr>";
      tables += tr_pr;
      const size_t row_end = std::min(group_end, r + per_row);
      for (size_t i = r; i < row_end; ++i) tables += kept[i];
      // Fills a short row up to the grid's width. With 10 pictures, 3 columns and capacity 9, the
      // second table has one row of one picture and two empty cells.
      if (cols > 0)
        for (size_t i = row_end - r; i < cols; ++i) tables += kEmptyCell;
      tables += "</w:tr>";
    }
    tables += "</w:tbl>";
  }

  const std::string_view body = text.substr(body_begin, close >= body_begin ? close - body_begin : 0);
  const size_t last_tbl = body.rfind("</w:tbl>");
  // Keeps what follows the last table, such as closing paragraphs and the section properties; 8 is
  // the length of the closing table tag. Anything that stood between the replaced tables goes with
  // them.
  const std::string_view after = last_tbl == std::string_view::npos ? body : body.substr(last_tbl + 8);
  // std::clamp needs its lower bound not above its upper one, hence the std::max.
  const size_t before_end = std::clamp(start_at, body_begin, std::max(body_begin, close));
  std::string out_doc;
  out_doc.reserve(doc.size() + tables.size());
  out_doc.append(text.substr(0, body_begin));
  out_doc.append(text.substr(body_begin, before_end - body_begin));
  out_doc.append(tables);
  out_doc.append(after);
  out_doc.append(text.substr(close));

  if (auto r = refuse_output_among_inputs(out_path, {&*reader}); !r) return std::unexpected(r.error());
  auto out = start_output(out_path);
  if (!out) return std::unexpected(out.error());
  // The replacement text is moved out, so it can be supplied just once, for the main document
  // entry.
  auto copied = copy_package(*reader, out->writer(), [&](std::string_view name) -> std::optional<std::string> {
    if (name == "word/document.xml") return std::move(out_doc);
    return std::nullopt;
  });
  if (!copied) return std::unexpected(copied.error());
  if (auto r = out->commit(); !r) return std::unexpected(unknown(r.error()));

  // Pictures in the last table: 20 pictures at capacity 9 leave 2, while 18 leave no remainder and
  // mean a full 9. The page total before it is the untouched tables plus the built ones.
  const uint64_t last = kept.size() % capacity == 0 ? capacity : kept.size() % capacity;
  return rec::to_json_of(RebuildResult{out_path, kept.size(), dropped, start + built, last});
}

CmdResult job_rebuild_docx(CallCtx&, const Args& args) {
  auto r = rebuild_docx(args.text("path"), args.text("out_path"), static_cast<uint32_t>(args.integer("start_page")));
  if (!r) return fail(std::move(r.error()));
  return std::move(*r);
}

}  // namespace qm::docx
