#pragma once
// The four figures the case list shows for any case folder, read without touching the open case.
#include <cstdint>
#include <string>

#include "db/record.h"
#include "lib/app_error.h"

namespace qm {

struct CaseStats {
  int64_t videos = 0, shots = 0, tags = 0, exports = 0;
};

namespace rec {

template <>
struct Record<CaseStats> {
  static constexpr std::string_view name = "CaseStats";
  static constexpr auto fields = std::tuple{field(&CaseStats::videos, "videos"), field(&CaseStats::shots, "shots"),
                                            field(&CaseStats::tags, "tags"), field(&CaseStats::exports, "exports")};
};

}  // namespace rec

//! Counts videos, shots and tags linked to shots from the folder's database (opened read-only
//! on a connection of its own; any failure leaves that figure at 0) and the DOCX and PDF files
//! below the folder. Never fails.
CaseStats case_stats(const std::string& case_dir);

//! Adds to count the ".docx" and ".pdf" files (ASCII case ignored) in dir and its sub-folders
//! down to depth 8, skipping "_database"; stops descending once count passes 4999.
void count_output_documents(const std::string& dir, int depth, int64_t& count);

}  // namespace qm
