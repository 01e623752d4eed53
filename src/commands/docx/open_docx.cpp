/*
 * Opens a docx as a zip package and reads its main document text, turning failures into AppError
 * values that callers can pass on. A Reader is handed out only after the document-type check has
 * passed.
 */
#include "commands/docx/open_docx.h"

namespace qm::docx {

std::expected<zip::Reader, AppError> open_docx(const std::string& path) {
  auto r = zip::Reader::open(path);
  if (r) {
    if (auto clean = refuse_doctypes(*r, path); !clean) return std::unexpected(clean.error());
    return std::move(*r);
  }
  // An OS error number marks a file that could not be opened; without one, the content is reported
  // as an invalid package.
  if (r.error().os_errno) return std::unexpected(app_error_with_params("DOCX.OPEN_FAILED", r.error().text, "path", path));
  return std::unexpected(app_error_with_params("DOCX.INVALID", "不是有效的 docx(zip): " + r.error().text, "path", path));
}

std::expected<std::string, AppError> read_document(const zip::Reader& r, const std::string& path, TextBudget& budget) {
  auto i = r.find("word/document.xml");
  if (!i)
    return std::unexpected(app_error_with_params(
        "DOCX.NO_DOCUMENT", "docx 缺少 word/document.xml: " + zip::missing_entry_text(), "path", path));
  auto text = read_text(r, *i, budget);
  if (!text) return std::unexpected(unknown(text.error()));
  return std::move(*text);
}

}  // namespace qm::docx
