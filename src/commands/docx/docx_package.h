#pragma once
// What the DOCX tools share around the ZIP layer: reading parts as text under the run's text
// budget, refusing an output that is one of the inputs, and writing the output package whole.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_error.h"
#include "zip/zip_output.h"
#include "zip/zip_reader.h"

namespace qm::docx {

//! The texts one run may hold in all.
inline constexpr uint64_t kRunTextBudget = 1ull << 30;

//! Counts the texts a run has read; a text past the budget is unreadable.
struct TextBudget {
  uint64_t used = 0;
};

//! Entry i read whole as UTF-8 text (at most 256 MiB, within the budget); the error is the
//! reader's text or "not valid UTF-8".
[[nodiscard]] std::expected<std::string, std::string> read_text(const zip::Reader& r, uint64_t i,
                                                                TextBudget& budget);

//! DOCX.INVALID {path} when an XML part of the package (a name ending ".xml", ".rels" or
//! ".vml") declares a document type: its entities would be expanded by whoever reads the part,
//! and a part written with references to them and without the declaration is not XML. An
//! entry that cannot be read is left to the reading that needs it.
[[nodiscard]] std::expected<void, AppError> refuse_doctypes(const zip::Reader& r, const std::string& path);

//! The error text of an AppError "UNKNOWN" without params.
AppError unknown(std::string detail);

//! DOCX.WRITE_FAILED {path: out_path} when out_path is the same file as one of the inputs.
[[nodiscard]] std::expected<void, AppError> refuse_output_among_inputs(
    const std::string& out_path, const std::vector<const zip::Reader*>& inputs);

//! Creates out_path's folder (DIR.CREATE_FAILED {path: folder}) and the temporary output
//! beside it (DOCX.WRITE_FAILED {path: out_path}).
[[nodiscard]] std::expected<zip::Output, AppError> start_output(const std::string& out_path);

//! Copies entry i of src into w under name, as it is stored when it is deflated (the parts and
//! pictures a tool does not change are not inflated and deflated again); "拷贝 {name} 失败:
//! {error}".
[[nodiscard]] std::expected<void, AppError> copy_entry(const zip::Reader& src, uint64_t i, zip::Writer& w,
                                                       const std::string& name);

//! What a copied entry becomes: the same bytes, or a text given in its place.
using EntryText = std::function<std::optional<std::string>(std::string_view name)>;

//! Writes every file entry of src in archive order under its own name, each with the text
//! that replace gives for it, else its own content ("拷贝 {name} 失败: {error}").
[[nodiscard]] std::expected<void, AppError> copy_package(const zip::Reader& src, zip::Writer& w,
                                                         const EntryText& replace);

}  // namespace qm::docx
