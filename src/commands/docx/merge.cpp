#include "commands/docx/merge.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "commands/docx/docx_answers.h"
#include "commands/docx/docx_package.h"
#include "commands/docx/docx_text.h"
#include "commands/docx/merge_parts.h"
#include "commands/docx/package_names.h"
#include "commands/docx/xml_rewrite.h"
#include "ipc/record_write.h"

namespace qm::docx {

namespace {

constexpr std::string_view kDocument = "word/document.xml";
constexpr std::string_view kDocumentRels = "word/_rels/document.xml.rels";
constexpr std::string_view kContentTypes = "[Content_Types].xml";
constexpr std::string_view kEmptyRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"></Relationships>";

// One input package as the merge reads it.
struct DocParts {
  std::string path;
  std::optional<zip::Reader> reader;
  std::string document;
  std::optional<std::string> rels;
  std::optional<std::string> content_types;
  std::unordered_set<std::string> names;  // file entries
  uint64_t media_entries = 0;
  std::string styles;  // the styles part's text, empty when it has none
  // Parts the document's relationships name, by the last word of their type ("numbering",
  // "footnotes", "endnotes", "header", ...), in relationship order.
  std::vector<std::pair<std::string, std::string>> parts;
  std::optional<std::string> part(std::string_view kind) const {
    for (const auto& [k, name] : parts)
      if (k == kind) return name;
    return std::nullopt;
  }
};

// The last word of a relationship type ("header" for .../relationships/header).
std::string_view type_word(std::string_view type) { return type.substr(type.rfind('/') + 1); }

// A part of an input read as text, none when it is missing.
[[nodiscard]] std::expected<std::optional<std::string>, AppError> read_part(const DocParts& d, const std::string& name,
                                                                           TextBudget& budget) {
  auto i = d.reader->find(name);
  if (!i) return std::optional<std::string>();
  auto text = read_text(*d.reader, *i, budget);
  if (!text) return std::unexpected(unknown("解压 " + name + " 失败: " + text.error()));
  return std::optional<std::string>(std::move(*text));
}

[[nodiscard]] std::expected<DocParts, AppError> read_docx_parts(const std::string& path, TextBudget& budget) {
  DocParts d;
  d.path = path;
  auto r = zip::Reader::open(path);
  if (!r) {
    if (r.error().os_errno) return std::unexpected(unknown("无法打开 " + path + ": " + r.error().text));
    const std::string text = path + " 不是有效的 docx: " + r.error().text;
    if (r.error().unsafe_name) return std::unexpected(app_error_with_params("DOCX.INVALID", text, "path", path));
    return std::unexpected(unknown(text));
  }
  if (auto clean = refuse_doctypes(*r, path); !clean) return std::unexpected(clean.error());
  d.reader.emplace(std::move(*r));
  std::optional<uint64_t> doc_i, rels_i, ct_i;
  for (uint64_t i = 0; i < d.reader->count(); ++i) {
    auto info = d.reader->info(i);
    if (!info) return std::unexpected(unknown(info.error()));
    if (info->is_dir) continue;
    if (info->name.starts_with("word/media/")) ++d.media_entries;
    if (info->name == kDocument && !doc_i) doc_i = i;
    if (info->name == kDocumentRels && !rels_i) rels_i = i;
    if (info->name == kContentTypes && !ct_i) ct_i = i;
    d.names.insert(std::move(info->name));
  }
  if (!doc_i) return std::unexpected(unknown(path + " 缺少 word/document.xml"));
  auto doc = read_text(*d.reader, *doc_i, budget);
  if (!doc) return std::unexpected(unknown("解压 document.xml 失败: " + doc.error()));
  d.document = std::move(*doc);
  if (rels_i) {
    auto rels = read_text(*d.reader, *rels_i, budget);
    if (!rels) return std::unexpected(unknown("解压 rels 失败: " + rels.error()));
    d.rels = std::move(*rels);
  }
  if (ct_i) {
    auto ct = read_text(*d.reader, *ct_i, budget);
    if (!ct) return std::unexpected(unknown("解压 " + std::string(kContentTypes) + " 失败: " + ct.error()));
    d.content_types = std::move(*ct);
  }
  if (d.rels) {
    for (const Relationship& rel : parse_relationships(*d.rels)) {
      if (rel.target_mode == "External") continue;
      auto name = resolve_part("word/", rel.target);
      if (name && d.names.contains(*name)) d.parts.emplace_back(std::string(type_word(rel.type)), *name);
    }
  }
  if (auto styles = d.part("styles")) {
    auto text = read_part(d, *styles, budget);
    if (!text) return std::unexpected(text.error());
    d.styles = text->value_or("");
  }
  return d;
}

// Highest N of rId(\d+) anywhere in the text; numbers past 64 bits are passed over.
uint64_t highest_rid(std::string_view rels) {
  uint64_t best = 0;
  for (size_t p = rels.find("rId"); p != std::string_view::npos; p = rels.find("rId", p + 3)) {
    size_t q = p + 3;
    while (q < rels.size() && rels[q] >= '0' && rels[q] <= '9') ++q;
    if (q == p + 3) continue;
    uint64_t n = 0;
    const auto [ptr, ec] = std::from_chars(rels.data() + p + 3, rels.data() + q, n);
    if (ec == std::errc() && ptr == rels.data() + q) best = std::max(best, n);
  }
  return best;
}

// The attribute text with the value of one attribute replaced.
std::string with_attribute(std::string_view attrs, std::string_view name, std::string_view value) {
  const std::string padded = " " + std::string(attrs);
  auto v = attribute(padded, name);
  if (!v) return std::string(attrs);
  const size_t at = static_cast<size_t>(v->data() - padded.data());
  std::string out = padded;
  out.replace(at, v->size(), value);
  return out.substr(1);
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return std::string(s);
}

void insert_before_last(std::string& text, std::string_view closing, std::string_view block) {
  const size_t at = text.rfind(closing);
  if (at != std::string::npos && !block.empty()) text.insert(at, block);
}

// A relationships part of the output that carried relationships join: the base's, or a new one.
struct GrowingRels {
  std::string name;
  std::optional<std::string> text;  // the base's
  uint64_t counter = 0;             // highest rId number in use
  std::string added;
  std::string next_id() { return "rId" + std::to_string(++counter); }
  // The text to write, none when it is the base's unchanged or nothing was added.
  std::optional<std::string> result() const {
    if (added.empty()) return std::nullopt;
    std::string out = text.value_or(std::string(kEmptyRels));
    insert_before_last(out, "</Relationships>", added);
    return out;
  }
};

// A footnotes or endnotes part of the output with its relationships.
struct NotesOut {
  std::string kind;              // "footnotes" / "endnotes"
  std::optional<std::string> name;  // the base's part
  std::string type;              // relationship type, from the part carried first when the base has none
  std::optional<NotesPart> part;
  GrowingRels rels;
};

// The whole run's shared state: counters, names and the base's edited texts.
struct MergeState {
  uint64_t rel_counter = 0;
  uint64_t picture_counter = 0;
  uint64_t next_drawing_id = 1;
  uint64_t next_bookmark_id = 0;
  std::unordered_set<uint64_t> taken_drawing_ids, taken_bookmark_ids;
  std::unordered_set<std::string> used;
  std::string rels;           // the base's relationships, growing
  std::string content_types;  // the base's content types, growing
  std::set<std::string> declared_extensions;  // lower-case Default extensions
  uint64_t images = 0;
};

// What one appended document contributes to the output besides its body.
struct Contribution {
  std::map<std::string, std::string> copies;       // source entry -> new entry (same bytes)
  std::vector<std::pair<std::string, std::string>> new_entries;  // (name, text) written after copies
  std::unordered_map<std::string, std::string> rewritten;       // new entry -> text in place of bytes
  uint64_t comments = 0;                                         // comment references left out
};

// Carries one picture part of an appended package under the next free media name; the new
// file name below "word/", or none when the part is missing.
std::optional<std::string> carry_picture(MergeState& st, const DocParts& d, const std::string& source,
                                         Contribution& c) {
  if (!d.names.contains(source)) return std::nullopt;
  // Several relationships may name one part: it is copied once.
  if (auto done = c.copies.find(source); done != c.copies.end()) return done->second.substr(5);
  const std::string file = source.substr(source.rfind('/') + 1);
  std::string ext = media_extension(file);
  std::string name;
  do {
    ++st.picture_counter;
    name = "word/media/image" + std::to_string(st.picture_counter) + "." + ext;
  } while (st.used.contains(name));
  st.used.insert(name);
  c.copies[source] = name;
  std::string lower = ascii_lower(ext);
  if (!st.declared_extensions.contains(lower)) {
    const std::string type = default_content_type(d.content_types, ext);
    insert_before_last(st.content_types, "</Types>",
                       "<Default Extension=\"" + ext + "\" ContentType=\"" + type + "\"/>");
    st.declared_extensions.insert(lower);
  }
  ++st.images;
  return name.substr(5);
}

// The pictures and external links of one appended part's relationships, carried: each gets
// the id new_id gives (its own when new_id is null). Other relationships are not carried, so
// what refers to them is dangling and removed by the rewrite.
struct CarriedLinks {
  IdMap ids;
  std::string elements;  // <Relationship .../> elements for the output
};
CarriedLinks carry_links(MergeState& st, const DocParts& d, std::string_view part, const std::vector<Relationship>& rels,
                         Contribution& c, const std::function<std::string()>& new_id) {
  CarriedLinks out;
  for (const Relationship& r : rels) {
    if (r.id.empty() || out.ids.contains(std::string(r.id))) continue;
    std::string attrs;
    if (r.target_mode == "External") {
      attrs = std::string(r.attrs);
    } else if (r.type.find("relationships/image") != std::string_view::npos) {
      auto source = resolve_part(parent_folder(part), r.target);
      if (!source) continue;
      auto carried = carry_picture(st, d, *source, c);
      if (!carried) continue;
      attrs = with_attribute(r.attrs, "Target", *carried);
    } else {
      continue;
    }
    const std::string id = new_id ? new_id() : std::string(r.id);
    out.ids[std::string(r.id)] = id;
    out.elements += "<Relationship " + trim(with_attribute(attrs, "Id", id)) + "/>";
  }
  return out;
}

// The relationships of an appended part (empty when it has none).
[[nodiscard]] std::expected<std::vector<Relationship>, AppError> part_relationships(const DocParts& d, std::string_view part,
                                                                                    std::string& holder, TextBudget& budget) {
  auto text = read_part(d, part_rels_name(part), budget);
  if (!text) return std::unexpected(text.error());
  holder = text->value_or("");
  return parse_relationships(holder);
}

// How the text of an appended document is carried: the maps and counters of its rewrite.
struct Carrier {
  MergeState& st;
  const StyleLists& source_styles;
  const StyleLists& output_styles;
  const IdMap* num_ids = nullptr;
  const IdMap* footnote_ids = nullptr;
  const IdMap* endnote_ids = nullptr;
  Contribution& c;

  RewriteOptions options(const IdMap& ids) const {
    RewriteOptions opt;
    opt.ids = &ids;
    opt.drop_note_marks = true;
    opt.footnote_ids = footnote_ids;
    opt.endnote_ids = endnote_ids;
    opt.dropped_comments = &c.comments;
    opt.num_ids = num_ids;
    opt.next_drawing_id = &st.next_drawing_id;
    opt.next_bookmark_id = &st.next_bookmark_id;
    return opt;
  }
  std::string carry(std::string_view text, const RewriteOptions& opt) const {
    return rewrite_part(pin_style_lists(text, source_styles, output_styles), opt);
  }
};

// A header or footer part of an appended package, copied with its own pictures and links.
[[nodiscard]] std::expected<std::optional<std::string>, AppError> carry_header_footer(const Carrier& k, const DocParts& d,
                                                                                     const Relationship& rel,
                                                                                     TextBudget& budget) {
  MergeState& st = k.st;
  Contribution& c = k.c;
  auto source = resolve_part("word/", rel.target);
  if (!source || !d.names.contains(*source)) return std::nullopt;
  const std::string id = "rId" + std::to_string(++st.rel_counter);
  const std::string target(rel.target.substr(rel.target.rfind('/') + 1));
  const size_t dot = target.rfind('.');
  const std::string stem = dot == std::string::npos ? target : target.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "xml" : target.substr(dot + 1);
  const std::string part = "m" + std::to_string(st.rel_counter) + "_" + (dot == std::string::npos ? "hf" : stem) + "." + ext;
  const std::string entry = "word/" + part;
  if (st.used.contains(entry)) return std::nullopt;
  // Its text, with its own relationships carried the same way as the body's.
  auto text = read_part(d, *source, budget);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::nullopt;
  std::string holder;
  auto rels = part_relationships(d, *source, holder, budget);
  if (!rels) return std::unexpected(rels.error());
  const CarriedLinks links = carry_links(st, d, *source, *rels, c, nullptr);
  st.used.insert(entry);
  c.rewritten[entry] = k.carry(**text, k.options(links.ids));
  c.copies[*source] = entry;
  if (!links.elements.empty())
    c.new_entries.emplace_back("word/_rels/" + part + ".rels",
                               std::string(kEmptyRels.substr(0, kEmptyRels.size() - 16)) + links.elements + "</Relationships>");
  const std::string fallback = type_word(rel.type) == "footer"
                                   ? "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"
                                   : "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml";
  insert_before_last(st.content_types, "</Types>",
                     "<Override PartName=\"/" + entry + "\" ContentType=\"" +
                         override_content_type(d.content_types, *source, fallback) + "\"/>");
  return id;
}

// The first of word/{stem}.xml, word/{stem}2.xml, ... that no entry of the output holds.
std::string free_part_name(const MergeState& st, std::string_view stem) {
  std::string name = "word/" + std::string(stem) + ".xml";
  for (uint64_t k = 2; st.used.contains(name); ++k) name = "word/" + std::string(stem) + std::to_string(k) + ".xml";
  return name;
}

// Gives a part the output did not have its place: an entry name, a relationship of the main
// document and a content type.
std::string add_new_part(MergeState& st, std::string_view stem, std::string_view rel_type, std::string_view content_type) {
  const std::string name = free_part_name(st, stem);
  st.used.insert(name);
  insert_before_last(st.rels, "</Relationships>",
                     "<Relationship Id=\"rId" + std::to_string(++st.rel_counter) + "\" Type=\"" + std::string(rel_type) +
                         "\" Target=\"" + name.substr(5) + "\"/>");
  insert_before_last(st.content_types, "</Types>",
                     "<Override PartName=\"/" + name + "\" ContentType=\"" + std::string(content_type) + "\"/>");
  return name;
}

// Carries the notes of one kind of an appended document into the output's notes part; the old
// note ids mapped to the new, none when the document has no such part.
[[nodiscard]] std::expected<std::optional<IdMap>, AppError> carry_notes(const Carrier& k, const DocParts& d, NotesOut& out,
                                                                       TextBudget& budget) {
  auto source = d.part(out.kind);
  if (!source) return std::optional<IdMap>();
  auto text = read_part(d, *source, budget);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::optional<IdMap>();
  std::string holder;
  auto rels = part_relationships(d, *source, holder, budget);
  if (!rels) return std::unexpected(rels.error());
  const CarriedLinks links = carry_links(k.st, d, *source, *rels, k.c, [&] { return out.rels.next_id(); });
  out.rels.added += links.elements;
  if (out.type.empty() && d.rels) {
    for (const Relationship& r : parse_relationships(*d.rels))
      if (type_word(r.type) == out.kind) out.type = r.type;
  }
  const RewriteOptions opt = k.options(links.ids);
  IdMap ids = out.part->carry(**text, [&](std::string_view note) { return k.carry(note, opt); });
  return std::optional<IdMap>(std::move(ids));
}

// Unique wp:docPr and bookmark ids across the parts of the base: an id that an earlier part
// took is renumbered, the others stay.
std::string keep_ids_unique(MergeState& st, std::string_view text) {
  RewriteOptions opt;
  opt.next_drawing_id = &st.next_drawing_id;
  opt.next_bookmark_id = &st.next_bookmark_id;
  opt.taken_drawing_ids = &st.taken_drawing_ids;
  opt.taken_bookmark_ids = &st.taken_bookmark_ids;
  return rewrite_part(text, opt);
}

bool is_story(std::string_view kind) {
  return kind == "header" || kind == "footer" || kind == "footnotes" || kind == "endnotes" || kind == "comments";
}

}  // namespace

std::expected<json, AppError> merge_docx(const MergeRequest& req) {
  if (req.paths.size() < 2) return std::unexpected(unknown("至少选择两个 docx 文件"));
  TextBudget budget;
  auto base_r = read_docx_parts(req.paths[0], budget);
  if (!base_r) return std::unexpected(base_r.error());
  DocParts base = std::move(*base_r);

  MergeState st;
  st.rel_counter = base.rels ? highest_rid(*base.rels) : 0;
  st.picture_counter = base.media_entries;
  st.used = base.names;
  st.rels = base.rels ? *base.rels : std::string(kEmptyRels);
  st.content_types = base.content_types.value_or("");
  st.declared_extensions = declared_extensions(st.content_types);

  const size_t body_open = base.document.find("<w:body>");
  if (body_open == std::string::npos) return std::unexpected(unknown("第一个文档缺少 w:body"));
  const size_t body_close = base.document.rfind("</w:body>");
  if (body_close == std::string::npos) return std::unexpected(unknown("第一个文档缺少 /w:body"));
  auto base_split = split_document_body(base.document);
  if (!base_split) return std::unexpected(unknown(base_split.error()));
  std::string head = base.document.substr(0, body_open);
  const std::string tail = base.document.substr(body_close);

  // The base's other stories (headers, footers, notes, comments), whose drawing and bookmark
  // ids share one space with the body's. Fresh ids start above every id the base uses.
  std::map<std::string, std::string> replaced;  // base entry -> the text written in its place
  std::vector<std::pair<std::string, std::string>> stories;
  for (const auto& [kind, name] : base.parts) {
    if (!is_story(kind) || std::any_of(stories.begin(), stories.end(), [&](const auto& s) { return s.first == name; }))
      continue;
    auto text = read_part(base, name, budget);
    if (!text) return std::unexpected(text.error());
    if (*text) stories.emplace_back(name, std::move(**text));
  }
  const auto above_ids_of = [&](std::string_view text) {
    for (uint64_t v : id_values(text, "wp:docPr", "id")) st.next_drawing_id = std::max(st.next_drawing_id, v + 1);
    for (uint64_t v : id_values(text, "w:bookmarkStart", "w:id")) st.next_bookmark_id = std::max(st.next_bookmark_id, v + 1);
  };
  above_ids_of(base.document);
  for (const auto& [name, text] : stories) above_ids_of(text);

  std::vector<std::pair<std::string, std::string>> sections;
  std::string base_props = remove_page_number_types(base_split->sect_pr);
  if (req.restart_page_num) set_page_number_restart(base_props);
  sections.emplace_back(keep_ids_unique(st, remove_page_number_types(base_split->body)), base_props);
  for (auto& [name, text] : stories) {
    std::string unique = keep_ids_unique(st, text);
    if (unique != text) replaced[name] = unique;
    text = std::move(unique);
  }
  const auto story_text = [&](const std::optional<std::string>& name) -> std::optional<std::string> {
    if (!name) return std::nullopt;
    for (const auto& [n, text] : stories)
      if (n == *name) return text;
    return std::nullopt;
  };
  std::string base_refs;
  for (const Span& s : header_footer_references(base_props)) base_refs += base_props.substr(s.begin, s.end - s.begin);
  // Base text no longer needed beyond this point.
  base.document.clear();
  base.document.shrink_to_fit();

  // The output's lists and notes: the base's, growing with every appended document's.
  std::optional<std::string> numbering_name = base.part("numbering");
  std::optional<std::string> numbering_text;
  if (numbering_name) {
    auto text = read_part(base, *numbering_name, budget);
    if (!text) return std::unexpected(text.error());
    numbering_text = std::move(*text);
    if (!numbering_text) numbering_name.reset();
  }
  NumberingPart numbering(numbering_text);
  std::string numbering_type;
  std::array<NotesOut, 2> notes{NotesOut{"footnotes"}, NotesOut{"endnotes"}};
  for (NotesOut& n : notes) {
    n.name = base.part(n.kind);
    std::optional<std::string> text = story_text(n.name);
    if (!text) n.name.reset();
    n.part.emplace(n.kind == "footnotes" ? "footnote" : "endnote", std::move(text));
    if (n.name) {
      n.rels.name = part_rels_name(*n.name);
      auto rels = read_part(base, n.rels.name, budget);
      if (!rels) return std::unexpected(rels.error());
      n.rels.text = std::move(*rels);
      n.rels.counter = n.rels.text ? highest_rid(*n.rels.text) : 0;
    }
  }
  const StyleLists output_styles(base.styles);

  std::vector<DocParts> appended;
  std::vector<Contribution> contributions;
  std::vector<MergeLeftOut> left_out;
  for (size_t k = 1; k < req.paths.size(); ++k) {
    auto dr = read_docx_parts(req.paths[k], budget);
    if (!dr) return std::unexpected(dr.error());
    DocParts d = std::move(*dr);
    Contribution c;
    auto split = split_document_body(d.document);
    if (!split) return std::unexpected(unknown(split.error()));
    add_root_namespaces(head, d.document, "<w:document");
    const std::vector<Relationship> rels = d.rels ? parse_relationships(*d.rels) : std::vector<Relationship>{};
    // Pictures and links, in the order of the relationships.
    CarriedLinks links = carry_links(st, d, kDocument, rels, c, [&] { return "rId" + std::to_string(++st.rel_counter); });
    IdMap& ids = links.ids;
    std::string block = std::move(links.elements);

    const StyleLists source_styles(d.styles);
    Carrier carrier{st, source_styles, output_styles, nullptr, nullptr, nullptr, c};
    IdMap num_ids;
    if (auto part = d.part("numbering")) {
      auto text = read_part(d, *part, budget);
      if (!text) return std::unexpected(text.error());
      if (*text) num_ids = numbering.carry(**text);
      if (numbering_type.empty())
        for (const Relationship& r : rels)
          if (type_word(r.type) == "numbering") numbering_type = r.type;
    }
    carrier.num_ids = &num_ids;
    std::array<std::optional<IdMap>, 2> note_ids;
    for (size_t n = 0; n < notes.size(); ++n) {
      auto carried = carry_notes(carrier, d, notes[n], budget);
      if (!carried) return std::unexpected(carried.error());
      note_ids[n] = std::move(*carried);
    }
    carrier.footnote_ids = note_ids[0] ? &*note_ids[0] : nullptr;
    carrier.endnote_ids = note_ids[1] ? &*note_ids[1] : nullptr;

    // Headers and footers of every section of this document, closing section first.
    if (!req.use_first_header) {
      std::vector<std::string> ref_ids;
      const auto collect = [&](std::string_view sect) {
        for (const Span& s : header_footer_references(sect)) {
          if (auto v = attribute(sect.substr(s.begin, s.end - s.begin), "r:id")) ref_ids.emplace_back(*v);
        }
      };
      collect(split->sect_pr);
      for (size_t p = split->body.find("<w:sectPr"); p != std::string::npos; p = split->body.find("<w:sectPr", p + 1)) {
        const size_t e = split->body.find("</w:sectPr>", p);
        collect(std::string_view(split->body).substr(p, e == std::string::npos ? std::string::npos : e - p));
      }
      for (const std::string& old : ref_ids) {
        if (ids.contains(old)) continue;
        auto rel = std::find_if(rels.begin(), rels.end(), [&](const Relationship& r) { return r.id == old; });
        if (rel == rels.end() || rel->target_mode == "External" || rel->target.empty() ||
            (rel->type.find("relationships/header") == std::string_view::npos &&
             rel->type.find("relationships/footer") == std::string_view::npos))
          continue;
        auto carried = carry_header_footer(carrier, d, *rel, budget);
        if (!carried) return std::unexpected(carried.error());
        if (!*carried) continue;
        const std::string& id = **carried;
        ids[old] = id;
        block += "<Relationship Id=\"" + id + "\" Type=\"" + std::string(rel->type) + "\" Target=\"" +
                 c.copies[*resolve_part("word/", rel->target)].substr(5) + "\"/>";
      }
    }
    insert_before_last(st.rels, "</Relationships>", block);

    RewriteOptions opt = carrier.options(ids);
    opt.drop_page_numbers = true;
    if (req.use_first_header) opt.section_references = &base_refs;
    std::string body = carrier.carry(split->body, opt);
    std::string props;
    if (req.use_first_header) {
      props = base_props;
    } else {
      RewriteOptions sopt;
      sopt.ids = &ids;
      sopt.drop_page_numbers = true;
      props = rewrite_part(split->sect_pr, sopt);
      if (req.restart_page_num) set_page_number_restart(props);
    }
    sections.emplace_back(std::move(body), std::move(props));
    if (c.comments > 0) left_out.push_back({d.path, c.comments});
    d.document.clear();
    d.document.shrink_to_fit();
    appended.push_back(std::move(d));
    contributions.push_back(std::move(c));
  }

  // Lists and notes: changed parts of the base in place, parts the base lacked as new entries.
  std::vector<std::pair<std::string, std::string>> created;
  if (numbering.changed()) {
    if (numbering_name) {
      replaced[*numbering_name] = numbering.text();
    } else {
      const std::string name = add_new_part(
          st, "numbering",
          numbering_type.empty() ? "http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering"
                                 : numbering_type,
          "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml");
      created.emplace_back(name, numbering.text());
    }
  }
  for (NotesOut& n : notes) {
    if (!n.part->changed()) continue;
    if (!n.name) {
      n.name = add_new_part(st, n.kind, n.type,
                            "application/vnd.openxmlformats-officedocument.wordprocessingml." + n.kind + "+xml");
      n.rels.name = part_rels_name(*n.name);
      created.emplace_back(*n.name, n.part->text());
    } else {
      replaced[*n.name] = n.part->text();
    }
    if (auto rels = n.rels.result()) {
      if (n.rels.text) replaced[n.rels.name] = std::move(*rels);
      else created.emplace_back(n.rels.name, std::move(*rels));
    }
  }

  std::string doc = head + "<w:body>" + sections[0].first;
  for (size_t k = 1; k < sections.size(); ++k) {
    doc += "<w:p><w:pPr>" + sections[k - 1].second + "</w:pPr></w:p>";
    doc += sections[k].first;
  }
  doc += sections.back().second;
  doc += tail;

  std::vector<const zip::Reader*> inputs{&*base.reader};
  for (const DocParts& d : appended) inputs.push_back(&*d.reader);
  if (auto r = refuse_output_among_inputs(req.out_path, inputs); !r) return std::unexpected(r.error());
  auto out = start_output(req.out_path);
  if (!out) return std::unexpected(out.error());
  zip::Writer& w = out->writer();

  const bool had_rels = base.rels.has_value();
  auto copied = copy_package(*base.reader, w, [&](std::string_view name) -> std::optional<std::string> {
    if (name == kDocument) return std::move(doc);
    if (name == kDocumentRels) return st.rels;
    if (name == kContentTypes && base.content_types) return st.content_types;
    if (auto r = replaced.find(std::string(name)); r != replaced.end()) return std::move(r->second);
    return std::nullopt;
  });
  if (!copied) return std::unexpected(copied.error());
  if (!had_rels) {
    if (auto r = w.add(std::string(kDocumentRels), st.rels); !r) return std::unexpected(unknown(r.error()));
  }
  for (auto& [name, text] : created)
    if (auto r = w.add(name, std::move(text)); !r) return std::unexpected(unknown(r.error()));
  for (size_t k = 0; k < appended.size(); ++k) {
    const zip::Reader& r = *appended[k].reader;
    Contribution& c = contributions[k];
    for (uint64_t i = 0; i < r.count(); ++i) {
      auto info = r.info(i);
      if (!info) return std::unexpected(unknown(info.error()));
      auto to = c.copies.find(info->name);
      if (info->is_dir || to == c.copies.end()) continue;
      if (auto text = c.rewritten.find(to->second); text != c.rewritten.end()) {
        if (auto a = w.add(to->second, std::move(text->second)); !a) return std::unexpected(unknown(a.error()));
      } else if (auto a = copy_entry(r, i, w, to->second); !a) {
        return std::unexpected(a.error());
      }
    }
    for (auto& [name, text] : c.new_entries)
      if (auto a = w.add(name, std::move(text)); !a) return std::unexpected(unknown(a.error()));
  }
  if (auto r = out->commit(); !r) return std::unexpected(unknown(r.error()));
  MergeResult result{req.out_path, req.paths.size(), st.images, std::nullopt};
  // What the merge does not carry is named, so that the page can say it.
  if (!left_out.empty()) result.left_out = std::move(left_out);
  return rec::to_json_of(result);
}

CmdResult job_merge_docx(CallCtx&, const Args& args) {
  MergeRequest req{args.texts("paths"), args.text("out_path"), args.boolean("use_first_header"),
                   args.boolean("restart_page_num")};
  auto r = merge_docx(req);
  if (!r) return fail(std::move(r.error()));
  return std::move(*r);
}

}  // namespace qm::docx
