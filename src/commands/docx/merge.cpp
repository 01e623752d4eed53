#include "commands/docx/merge.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "commands/docx/docx_package.h"
#include "commands/docx/docx_text.h"
#include "commands/docx/package_names.h"
#include "commands/docx/xml_rewrite.h"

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
};

[[nodiscard]] std::expected<DocParts, AppError> read_docx_parts(const std::string& path, TextBudget& budget) {
  DocParts d;
  d.path = path;
  auto r = zip::Reader::open(path);
  if (!r) {
    if (r.error().os_errno) return std::unexpected(unknown("无法打开 " + path + ": " + r.error().text));
    return std::unexpected(unknown(path + " 不是有效的 docx: " + r.error().text));
  }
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

// The namespace declarations (xmlns:p="uri") of the root element of a document text.
std::vector<std::pair<std::string, std::string>> root_namespaces(std::string_view doc) {
  std::vector<std::pair<std::string, std::string>> out;
  const size_t open = doc.find("<w:document");
  if (open == std::string_view::npos) return out;
  const size_t gt = doc.find('>', open);
  if (gt == std::string_view::npos) return out;
  const std::string_view tag = doc.substr(open, gt - open);
  for (size_t p = tag.find(" xmlns:"); p != std::string_view::npos; p = tag.find(" xmlns:", p + 1)) {
    const size_t eq = tag.find('=', p);
    if (eq == std::string_view::npos) break;
    const std::string prefix(tag.substr(p + 7, eq - p - 7));
    if (auto uri = attribute(tag, "xmlns:" + prefix); uri && uri->find('"') == std::string_view::npos)
      out.emplace_back(prefix, *uri);
  }
  return out;
}

// Declares on the head's root element every prefix of `from` that it does not declare yet, so
// that an appended body's names stay bound.
void add_root_namespaces(std::string& head, std::string_view from) {
  const size_t open = head.find("<w:document");
  if (open == std::string::npos) return;
  const size_t gt = head.find('>', open);
  if (gt == std::string::npos) return;
  std::string added;
  const std::string_view tag = std::string_view(head).substr(open, gt - open);
  for (const auto& [prefix, uri] : root_namespaces(from))
    if (!attribute(tag, "xmlns:" + prefix) && added.find(" xmlns:" + prefix + "=") == std::string::npos)
      added += " xmlns:" + prefix + "=\"" + uri + "\"";
  const size_t at = head[gt - 1] == '/' ? gt - 1 : gt;
  head.insert(at, added);
}

void insert_before_last(std::string& text, std::string_view closing, std::string_view block) {
  const size_t at = text.rfind(closing);
  if (at != std::string::npos && !block.empty()) text.insert(at, block);
}

// The whole run's shared state: counters, names and the base's edited texts.
struct MergeState {
  uint64_t rel_counter = 0;
  uint64_t picture_counter = 0;
  uint64_t next_drawing_id = 1;
  uint64_t next_bookmark_id = 0;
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

// A header or footer part of an appended package, copied with its own pictures and links.
[[nodiscard]] std::expected<std::optional<std::string>, AppError> carry_header_footer(MergeState& st, const DocParts& d,
                                                                        const Relationship& rel,
                                                                        Contribution& c, TextBudget& budget) {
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
  auto index = d.reader->find(*source);
  if (!index) return std::nullopt;
  auto text = read_text(*d.reader, *index, budget);
  if (!text) return std::unexpected(unknown("拷贝 " + *source + " 失败: " + text.error()));
  const std::string rels_name = part_rels_name(*source);
  std::unordered_map<std::string, std::string> ids;
  std::string own_rels;
  if (auto ri = d.reader->find(rels_name)) {
    auto rels = read_text(*d.reader, *ri, budget);
    if (!rels) return std::unexpected(unknown("拷贝 " + rels_name + " 失败: " + rels.error()));
    for (const Relationship& r : parse_relationships(*rels)) {
      if (r.id.empty()) continue;
      if (r.target_mode == "External") {
        ids[std::string(r.id)] = std::string(r.id);
        own_rels += "<Relationship " + trim(r.attrs) + "/>";
      } else if (r.type.find("relationships/image") != std::string_view::npos) {
        auto src = resolve_part(parent_folder(*source), r.target);
        if (!src) continue;
        auto carried = carry_picture(st, d, *src, c);
        if (!carried) continue;
        ids[std::string(r.id)] = std::string(r.id);
        own_rels += "<Relationship " + trim(with_attribute(r.attrs, "Target", *carried)) + "/>";
      }
    }
  }
  st.used.insert(entry);
  RewriteOptions opt;
  opt.ids = &ids;
  opt.drop_note_marks = true;
  c.rewritten[entry] = rewrite_part(*text, opt);
  c.copies[*source] = entry;
  if (!own_rels.empty()) {
    c.new_entries.emplace_back("word/_rels/" + part + ".rels",
                               std::string(kEmptyRels.substr(0, kEmptyRels.size() - 16)) + own_rels + "</Relationships>");
  }
  insert_before_last(st.content_types, "</Types>",
                     "<Override PartName=\"/" + entry + "\" ContentType=\"" +
                         override_content_type(d.content_types, *source, rel.type) + "\"/>");
  return id;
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
  st.next_drawing_id = highest_id(base.document, "wp:docPr", "id") + 1;
  st.next_bookmark_id = highest_id(base.document, "w:bookmarkStart", "w:id") + 1;

  const size_t body_open = base.document.find("<w:body>");
  if (body_open == std::string::npos) return std::unexpected(unknown("第一个文档缺少 w:body"));
  const size_t body_close = base.document.rfind("</w:body>");
  if (body_close == std::string::npos) return std::unexpected(unknown("第一个文档缺少 /w:body"));
  auto base_split = split_document_body(base.document);
  if (!base_split) return std::unexpected(unknown(base_split.error()));
  std::string head = base.document.substr(0, body_open);
  const std::string tail = base.document.substr(body_close);

  std::vector<std::pair<std::string, std::string>> sections;
  std::string base_props = remove_page_number_types(base_split->sect_pr);
  if (req.restart_page_num) set_page_number_restart(base_props);
  sections.emplace_back(remove_page_number_types(base_split->body), base_props);
  std::string base_refs;
  for (const Span& s : header_footer_references(base_props)) base_refs += base_props.substr(s.begin, s.end - s.begin);
  // Base text no longer needed beyond this point.
  base.document.clear();
  base.document.shrink_to_fit();

  std::vector<DocParts> appended;
  std::vector<Contribution> contributions;
  for (size_t k = 1; k < req.paths.size(); ++k) {
    auto dr = read_docx_parts(req.paths[k], budget);
    if (!dr) return std::unexpected(dr.error());
    DocParts d = std::move(*dr);
    Contribution c;
    auto split = split_document_body(d.document);
    if (!split) return std::unexpected(unknown(split.error()));
    add_root_namespaces(head, d.document);
    const std::vector<Relationship> rels = d.rels ? parse_relationships(*d.rels) : std::vector<Relationship>{};
    std::unordered_map<std::string, std::string> ids;
    std::string block;
    // Pictures and links, in the order of the relationships.
    for (const Relationship& r : rels) {
      if (r.id.empty() || ids.contains(std::string(r.id))) continue;
      if (r.target_mode == "External") {
        const std::string id = "rId" + std::to_string(++st.rel_counter);
        ids[std::string(r.id)] = id;
        block += "<Relationship " + trim(with_attribute(r.attrs, "Id", id)) + "/>";
      } else if (r.type.find("relationships/image") != std::string_view::npos) {
        auto source = resolve_part("word/", r.target);
        if (!source) continue;
        auto carried = carry_picture(st, d, *source, c);
        if (!carried) continue;
        const std::string id = "rId" + std::to_string(++st.rel_counter);
        ids[std::string(r.id)] = id;
        block += "<Relationship " + trim(with_attribute(with_attribute(r.attrs, "Id", id), "Target", *carried)) + "/>";
      }
    }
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
        auto carried = carry_header_footer(st, d, *rel, c, budget);
        if (!carried) return std::unexpected(carried.error());
        if (!*carried) continue;
        const std::string& id = **carried;
        ids[old] = id;
        block += "<Relationship Id=\"" + id + "\" Type=\"" + std::string(rel->type) + "\" Target=\"" +
                 c.copies[*resolve_part("word/", rel->target)].substr(5) + "\"/>";
      }
    }
    insert_before_last(st.rels, "</Relationships>", block);

    RewriteOptions opt;
    opt.ids = &ids;
    opt.drop_page_numbers = true;
    opt.drop_note_marks = true;
    opt.next_drawing_id = &st.next_drawing_id;
    opt.next_bookmark_id = &st.next_bookmark_id;
    if (req.use_first_header) opt.section_references = &base_refs;
    std::string body = rewrite_part(split->body, opt);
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
    d.document.clear();
    d.document.shrink_to_fit();
    appended.push_back(std::move(d));
    contributions.push_back(std::move(c));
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
    return std::nullopt;
  });
  if (!copied) return std::unexpected(copied.error());
  if (!had_rels) {
    if (auto r = w.add(std::string(kDocumentRels), st.rels); !r) return std::unexpected(unknown(r.error()));
  }
  for (size_t k = 0; k < appended.size(); ++k) {
    const zip::Reader& r = *appended[k].reader;
    Contribution& c = contributions[k];
    for (uint64_t i = 0; i < r.count(); ++i) {
      auto info = r.info(i);
      if (!info) return std::unexpected(unknown(info.error()));
      auto to = c.copies.find(info->name);
      if (info->is_dir || to == c.copies.end()) continue;
      std::string data;
      if (auto text = c.rewritten.find(to->second); text != c.rewritten.end()) {
        data = std::move(text->second);
      } else {
        auto bytes = r.read(i, zip::kPictureCap);
        if (!bytes) return std::unexpected(unknown("拷贝 " + info->name + " 失败: " + bytes.error()));
        data = std::move(*bytes);
      }
      if (auto a = w.add(to->second, std::move(data)); !a) return std::unexpected(unknown(a.error()));
    }
    for (auto& [name, text] : c.new_entries)
      if (auto a = w.add(name, std::move(text)); !a) return std::unexpected(unknown(a.error()));
  }
  if (auto r = out->commit(); !r) return std::unexpected(unknown(r.error()));
  return json{{"out_path", req.out_path}, {"files", req.paths.size()}, {"images", st.images}};
}

CmdResult job_merge_docx(CallCtx&, const Args& args) {
  MergeRequest req{args.texts("paths"), args.text("out_path"), args.boolean("use_first_header"),
                   args.boolean("restart_page_num")};
  auto r = merge_docx(req);
  if (!r) return fail(std::move(r.error()));
  return std::move(*r);
}

}  // namespace qm::docx
