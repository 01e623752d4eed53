#pragma once
// Pages of a PDF counted without rendering it.
#include <cstdint>
#include <string_view>

namespace qm {

//! Pages of a PDF's bytes: its page objects, also those inside compressed object streams;
//! at least 1.
uint32_t count_pdf_pages(std::string_view pdf);

}  // namespace qm
