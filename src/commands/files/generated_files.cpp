/*
 * Lists the PDF and DOCX documents directly inside a folder with their page and picture counts.
 * The job walks the folder once, filters entries by type and name, opens each remaining document
 * to count, and sorts the rows at the end. A document that cannot be opened or counted still gets
 * a row with default counts, while a failure to read the folder itself ends the job with an error.
 */
#include "commands/files/generated_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "commands/docx/docx_package.h"
#include "commands/docx/docx_text.h"
#include "commands/files/pdf_pages.h"
#include "ipc/record_write.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "zip/zip_reader.h"

namespace qm {

namespace {

// Owns one mapping and unmaps it on leaving scope; MAP_FAILED means there is none. A copy would
// unmap the same memory twice, so it should stay a plain local.
struct Mapped {
  void* addr = MAP_FAILED;
  size_t size = 0;
  ~Mapped() {
    if (addr != MAP_FAILED) munmap(addr, size);
  }
};

// The defaults are the answer for a document that cannot be read: one page, no pictures.
struct Counts {
  uint32_t pages = 1;
  uint64_t images = 0;
};

Counts pdf_counts(const std::string& path) {
  struct stat st{};
  auto file = open_regular_file(path, &st);
  if (!file) return {};
  Mapped m;
  // mmap refuses a length of 0, so an empty file is not mapped and gets the default counts.
  if (st.st_size > 0) {
    m.size = static_cast<size_t>(st.st_size);
    m.addr = mmap(nullptr, m.size, PROT_READ, MAP_PRIVATE, file->get(), 0);
  }
  // The mapping stays valid after the descriptor is closed.
  file->reset();
  if (m.addr == MAP_FAILED) return {};
  // Pictures are not counted in a PDF, so the number is always 0.
  return {count_pdf_pages(std::string_view(static_cast<const char*>(m.addr), m.size)), 0};
}

Counts docx_counts(const std::string& path) {
  auto r = zip::Reader::open(path);
  if (!r) return {};
  Counts c;
  bool has_document = false;
  uint32_t pages = 1;
  for (uint64_t i = 0; i < r->count(); ++i) {
    auto info = r->info(i);
    if (!info) continue;
    if (info->name.size() >= 11 && info->name.starts_with("word/media/") && !info->is_dir) ++c.images;
    // If an archive holds this name more than once, only the first entry is counted.
    if (info->name == "word/document.xml" && !has_document) {
      has_document = true;
      docx::TextBudget budget;
      // Text that cannot be read leaves the count at 1, and the pictures are still counted.
      if (auto text = docx::read_text(*r, i, budget)) pages = docx::count_document_pages(*text);
    }
  }
  c.pages = pages;
  return c;
}


}  // namespace

CmdResult job_list_generated_files(CallCtx&, const Args& args) {
  const std::string& dir = args.text("dir");
  struct stat dst{};
  // A missing folder, or a path that is none, gives an empty list and not an error.
  if (stat(dir.c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode)) return json::array();
  DirHandle d(opendir(dir.c_str()));
  if (!d) return fail(app_error_new("DIR.READ_FAILED", os_error_text(errno)));
  std::vector<GeneratedFile> rows;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* e = readdir(d.get());
    if (!e) {
      if (errno != 0) return fail(app_error_new("DIR.READ_FAILED", os_error_text(errno)));
      break;
    }
    const std::string raw = e->d_name;
    if (raw == "." || raw == "..") continue;
    const std::string path = join_path(dir, raw);
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) {
      if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) continue;  // a dangling link is no file
      return fail(app_error_new("UNKNOWN", "读取文件信息失败: " + os_error_text(errno)));
    }
    if (!S_ISREG(st.st_mode)) continue;
    // The raw name is kept for disk access; this valid UTF-8 form goes into the answer.
    const std::string name = to_valid_utf8(raw);
    // "~$" starts the lock files that Office programs keep beside an open document.
    if (name.empty() || name.starts_with("~$")) continue;
    std::string lower = name;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::string kind;
    if (lower.size() >= 5 && lower.ends_with(".docx")) kind = "docx";
    else if (lower.size() >= 4 && lower.ends_with(".pdf")) kind = "pdf";
    else continue;
    const Counts c = kind == "pdf" ? pdf_counts(path) : docx_counts(path);
    const auto modified = static_cast<int64_t>(file_time_ms(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
    rows.push_back({name, to_valid_utf8(path), kind, static_cast<uint64_t>(st.st_size), modified, c.pages, c.images});
  }
  // Files with equal times keep the order in which the folder gave them.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const GeneratedFile& a, const GeneratedFile& b) { return a.modified_ms > b.modified_ms; });
  return rec::list_to_json(rows);
}

}  // namespace qm
