/*
 * Shrinks the pictures of a DOCX in two passes over its zip entries. The first classifies the
 * entries and finds the longest picture edge, which sets one edge limit for the whole document. In
 * the second, work reads and re-encodes pictures on several threads, while take writes the results
 * and records renames and totals. Relationship parts and the content types are held in memory
 * until that pass is over, because rewriting them needs the complete rename map. The source reader
 * is shared, so its use in the second pass goes through reader_mu, and the output counts as
 * finished only after commit.
 */
#include "commands/compress/compress_docx.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "commands/compress/answer.h"
#include "commands/compress/media_names.h"
#include "commands/compress/recode.h"
#include "commands/docx/docx_package.h"
#include "commands/docx/open_docx.h"
#include "image/header.h"
#include "ipc/record_write.h"
#include "lib/ordered_work.h"

namespace qm::compress {

namespace {

// The trailing slash matters: cutting this prefix off an entry name leaves the path below the
// folder, which is the form the MediaRenames keys take.
constexpr std::string_view kMedia = "word/media/";

// The class decides what take does with an entry: a Folder is left out of the output, HeldBack is
// rewritten at the end, Media may be re-encoded, and Other is copied.
enum class EntryClass { Folder, HeldBack, Media, Other };

EntryClass classify(std::string_view name) {
  // Tested first, so the folder entry "word/media/" itself is not taken for a picture.
  // "word/_rels/document.xml.rels" is HeldBack and "word/media/image1.png" is Media.
  if (name.ends_with('/')) return EntryClass::Folder;
  if (name == "[Content_Types].xml" || (name.find("_rels/") != std::string_view::npos && name.ends_with(".rels")))
    return EntryClass::HeldBack;
  if (name.starts_with(kMedia)) return EntryClass::Media;
  return EntryClass::Other;
}

// The name a re-encoded picture takes: its name up to the last "." (of the file name, not of a
// folder), then the new extension.
std::string with_extension(std::string_view path, std::string_view ext) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot counts only after the last slash: "word/media/image1.png" with "jpg" gives
  // "word/media/image1.jpg", while "word/media.d/image1" has no extension to cut and gives
  // "word/media.d/image1.jpg".
  const size_t cut = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash) ? dot : path.size();
  return std::string(path.substr(0, cut)) + "." + std::string(ext);
}

// The first of name, <stem>_2.<ext>, <stem>_3.<ext>, ... that no entry holds.
std::string free_name(const std::string& name, std::string_view ext, const std::unordered_set<std::string>& taken) {
  if (!taken.count(name)) return name;
  // Relies on name ending in "." plus ext, as with_extension leaves it. For "image1.jpg" four
  // characters are dropped, giving "image1" and then "image1_2.jpg".
  const std::string stem = name.substr(0, name.size() - ext.size() - 1);
  for (uint64_t n = 2;; ++n) {
    std::string candidate = stem + "_" + std::to_string(n) + "." + std::string(ext);
    if (!taken.count(candidate)) return candidate;
  }
}

struct Entry {
  uint64_t index;
  std::string name;
  EntryClass cls;
};

// What a worker hands back for one entry: media read and perhaps re-encoded, or a read error.
struct Done {
  // The unpacked source bytes, kept after re-encoding too, because take adds their size to
  // original_bytes.
  std::string data;
  // Empty means the picture stays as it is, which is not an error.
  std::optional<Recoded> recoded;
  std::optional<std::string> error;
};

}  // namespace

std::expected<json, AppError> compress_docx(const CompressDocxRequest& req) {
  auto src = docx::open_docx(req.path);
  if (!src) return std::unexpected(src.error());
  // Has to come before start_output, so that a request to write over the source is turned down
  // before any output is begun.
  if (auto r = docx::refuse_output_among_inputs(req.out_path, {&*src}); !r) return std::unexpected(r.error());

  // First pass: the largest long edge among the pictures whose header can be read.
  std::vector<Entry> entries;
  uint64_t largest = 0;
  for (uint64_t i = 0; i < src->count(); ++i) {
    auto info = src->info(i);
    if (!info) return std::unexpected(docx::unknown(info.error()));
    const EntryClass cls = classify(info->name);
    entries.push_back({i, info->name, cls});
    if (cls != EntryClass::Media) continue;
    // Only a prefix is asked for, so this pass need not unpack whole pictures. A picture whose
    // size cannot be found in it does not count towards largest, but may still be scaled later.
    auto head = src->read_prefix(i, 65536);
    if (!head) return std::unexpected(docx::unknown(head.error()));
    if (auto size = image::image_size_from_header(*head)) largest = std::max<uint64_t>(largest, std::max(size->width, size->height));
  }
  const uint32_t pct = std::clamp<uint32_t>(req.resolution_pct, 10, 100);
  // The limit is one edge length, not a factor for each picture. With a largest edge of 4000 and
  // 50 percent it is 2000: the 4000 pixel picture is halved, and one of 1500 keeps its size. If no
  // size was readable the limit is 0, which recode_picture takes as no scaling. The product is
  // formed in 64 bits, so it cannot overflow before the division.
  const RecodeOptions opt{static_cast<uint32_t>(std::min<uint64_t>(largest * pct / 100, UINT32_MAX)),
                          req.format == "png", req.quality};

  auto out = docx::start_output(req.out_path);
  if (!out) return std::unexpected(out.error());
  zip::Writer& w = out->writer();

  std::unordered_set<std::string> taken;
  // Filled with the source names before any renaming, so a new name cannot collide with an entry
  // that comes later in the archive.
  for (const Entry& e : entries) taken.insert(e.name);
  MediaRenames renames;
  std::vector<std::string> produced;
  std::vector<std::pair<std::string, std::string>> held_back;
  docx::TextBudget budget;
  uint64_t original_bytes = 0, compressed_bytes = 0, image_count = 0;
  // take can only answer true or false, so stop leaves the error here for the check after
  // run_in_order.
  std::optional<AppError> failure;
  std::mutex reader_mu;  // libzip reads one entry at a time

  // Pictures are read, decoded, scaled and encoded on every core; everything is written here,
  // in archive order.
  const auto work = [&](size_t k) -> Done {
    const Entry& e = entries[k];
    if (e.cls != EntryClass::Media) return {};
    Done d;
    {
      // The lock covers the read alone. Holding it during recode_picture would make the workers
      // decode and encode one after another.
      std::lock_guard lock(reader_mu);
      auto bytes = src->read(e.index, zip::kPictureCap);
      if (!bytes) {
        // Not reported from here: the error travels in Done and becomes the failure of the run
        // when take reaches this entry.
        d.error = "解压失败: " + bytes.error();
        return d;
      }
      d.data = std::move(*bytes);
    }
    d.recoded = recode_picture(d.data, opt);
    return d;
  };
  const auto take = [&](size_t k, Done& d) -> bool {
    const Entry& e = entries[k];
    const auto stop = [&](AppError err) {
      failure = std::move(err);
      return false;
    };
    switch (e.cls) {
      case EntryClass::Folder: return true;
      case EntryClass::HeldBack: {
        // take needs the lock as well, since workers may be reading later pictures from the same
        // source meanwhile.
        std::lock_guard lock(reader_mu);
        auto text = docx::read_text(*src, e.index, budget);
        if (!text) return stop(docx::unknown("解压 " + e.name + " 失败: " + text.error()));
        held_back.emplace_back(e.name, std::move(*text));
        return true;
      }
      case EntryClass::Other: {
        std::lock_guard lock(reader_mu);
        if (auto r = docx::copy_entry(*src, e.index, w, e.name); !r) return stop(r.error());
        return true;
      }
      case EntryClass::Media: break;
    }
    if (d.error) return stop(docx::unknown(*d.error));
    // Counts the entries below "word/media/", including those kept unchanged. The byte totals
    // cover these entries too, at their unpacked size, so saved_percent describes the pictures and
    // not the whole package.
    ++image_count;
    original_bytes += d.data.size();
    if (!d.recoded) {
      // Kept as it is: copied as the source stores it.
      compressed_bytes += d.data.size();
      std::lock_guard lock(reader_mu);
      if (auto r = docx::copy_entry(*src, e.index, w, e.name); !r) return stop(r.error());
      return true;
    }
    std::string name = e.name;
    const std::string wanted = with_extension(e.name, d.recoded->extension);
    // A different spelling is enough for a rename: "image1.jpeg" re-encoded as JPEG becomes
    // "image1.jpg".
    if (wanted != e.name) {
      name = free_name(wanted, d.recoded->extension, taken);
      // Reserves the name for the rest of the run. If "image1.png" and "image1.jpeg" both turn
      // into "image1.jpg", the second one is stored as "image1_2.jpg".
      taken.insert(name);
      renames.emplace(e.name.substr(kMedia.size()), name.substr(kMedia.size()));
      produced.emplace_back(d.recoded->extension);
    }
    std::string bytes = std::move(d.recoded->bytes);
    // The size is read before the bytes are moved into the writer.
    compressed_bytes += bytes.size();
    if (auto r = w.add(name, std::move(bytes)); !r) return stop(docx::unknown(r.error()));
    return true;
  };
  run_in_order(entries.size(), all_cores(), work, take, nullptr, size_t{all_cores()} * 2);
  if (failure) return std::unexpected(*failure);

  // renames and produced are complete only now; a relationship part written during the pass could
  // still point at the old name of a later picture.
  for (auto& [name, text] : held_back) {
    std::string written = name == "[Content_Types].xml" ? rewrite_content_types(text, renames, produced)
                                                        : rename_relationship_targets(text, renames);
    if (auto r = w.add(name, std::move(written)); !r) return std::unexpected(docx::unknown(r.error()));
  }
  // The returns above leave without reaching commit, so a failed run does not publish a partial
  // package.
  if (auto r = out->commit(); !r) return std::unexpected(docx::unknown(r.error()));

  return rec::to_json_of(DocxCompression{req.out_path, original_bytes, compressed_bytes, image_count,
                                         saved_percent(original_bytes, compressed_bytes)});
}

CmdResult job_compress_docx(CallCtx&, const Args& args) {
  CompressDocxRequest req{args.text("path"), args.text("out_path"), args.text("format"),
                          static_cast<int>(args.integer("quality")), static_cast<uint32_t>(args.integer("resolution_pct"))};
  auto r = compress_docx(req);
  if (!r) return fail(std::move(r.error()));
  return std::move(*r);
}

}  // namespace qm::compress
