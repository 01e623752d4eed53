#pragma once
// Opening a DOCX package with the errors the single-file tools give: DOCX.OPEN_FAILED and
// DOCX.INVALID {path} (also for an unsafe entry name or an XML part with a document type),
// DOCX.NO_DOCUMENT {path} when it has no main document part.
#include <expected>
#include <optional>
#include <string>

#include "commands/docx/docx_package.h"

namespace qm::docx {

[[nodiscard]] std::expected<zip::Reader, AppError> open_docx(const std::string& path);
//! "word/document.xml" as text: DOCX.NO_DOCUMENT when missing, UNKNOWN when unreadable.
[[nodiscard]] std::expected<std::string, AppError> read_document(const zip::Reader& r, const std::string& path,
                                                                 TextBudget& budget);

}  // namespace qm::docx
