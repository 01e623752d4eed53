/*
 * Works out part names and content types by plain text handling, with no package open.
 * Relationship targets are resolved against a folder, and content types are looked up by scanning
 * the tags of the content-types text. Extensions are lower-cased before they are compared, so
 * declared_extensions and default_content_type agree on "PNG" and "png". Lookups that find no
 * declaration fall back to a built-in table or to the caller's value.
 */
#include "commands/docx/package_names.h"

#include <algorithm>
#include <vector>

#include "commands/docx/docx_text.h"

namespace qm::docx {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string parent_folder(std::string_view part) {
  const size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// Walks the segments and lets ".." take back the one before it: folder "word/" with target
// "../media/a.png" gives "media/a.png". A ".." with nothing left to take back means the target
// leaves the package, so there is no result.
std::optional<std::string> resolve_part(std::string_view folder, std::string_view target) {
  // A colon marks a target with a scheme, such as "http:" or "mailto:", which names no entry of
  // the package.
  if (target.empty() || target.find(':') != std::string_view::npos) return std::nullopt;
  std::string whole = target.front() == '/' ? std::string(target.substr(1)) : std::string(folder) + std::string(target);
  // The segments are views into whole, so whole must stay alive and unchanged until out has been
  // joined.
  std::vector<std::string_view> parts;
  std::string_view rest = whole;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.push_back(seg);
  }
  // A target can also cancel down to nothing, as ".." does in "word/"; the package root is not an
  // entry.
  if (parts.empty()) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

std::string part_rels_name(std::string_view part) {
  const size_t slash = part.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? std::string_view() : part.substr(0, slash + 1);
  const std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
  return std::string(folder) + "_rels/" + std::string(file) + ".rels";
}

std::string media_extension(std::string_view file_name) {
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return "png";
  const std::string_view ext = file_name.substr(dot + 1);
  // The case is kept, so "photo.JPG" gives "JPG". An empty extension ("photo."), one over ten
  // characters or one with other characters becomes "bin".
  const bool plain = !ext.empty() && ext.size() <= 10 && std::all_of(ext.begin(), ext.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
  return plain ? std::string(ext) : "bin";
}

bool is_image_extension(std::string_view ext) {
  static constexpr std::string_view kExts[] = {"png", "jpg", "jpeg", "gif", "bmp", "tif", "tiff", "webp", "emf", "wmf"};
  const std::string lower = ascii_lower(ext);
  return std::find(std::begin(kExts), std::end(kExts), lower) != std::end(kExts);
}

namespace {

// Each element named `open` of a content-types text, as its tag text.
template <typename F>
void each_tag(std::string_view ct, std::string_view open, F&& f) {
  // The callers' names end in a space so that longer element names do not match. The text passed
  // to f stops before the '>', and a tag without one ends the scan.
  for (size_t p = ct.find(open); p != std::string_view::npos; p = ct.find(open, p + 1)) {
    const size_t gt = ct.find('>', p);
    if (gt == std::string_view::npos) return;
    f(ct.substr(p, gt - p));
  }
}

}  // namespace

std::set<std::string> declared_extensions(std::string_view content_types) {
  std::set<std::string> out;
  each_tag(content_types, "<Default ", [&](std::string_view tag) {
    if (auto e = attribute(tag, "Extension")) out.insert(ascii_lower(*e));
  });
  return out;
}

std::string default_content_type(const std::optional<std::string>& content_types, std::string_view ext) {
  const std::string lower = ascii_lower(ext);
  std::string found;
  if (content_types) {
    each_tag(*content_types, "<Default ", [&](std::string_view tag) {
      auto e = attribute(tag, "Extension");
      auto t = attribute(tag, "ContentType");
      // The first usable declaration wins. A single-quoted attribute may hold a double quote; such
      // a type is passed over, so the result fits inside a double-quoted attribute.
      if (found.empty() && e && t && ascii_lower(*e) == lower && t->find('"') == std::string_view::npos) found = *t;
    });
  }
  if (!found.empty()) return found;
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"png", "image/png"},   {"jpg", "image/jpeg"},   {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
      {"bmp", "image/bmp"},   {"tif", "image/tiff"},   {"tiff", "image/tiff"}, {"webp", "image/webp"},
      {"emf", "image/x-emf"}, {"wmf", "image/x-wmf"}, {"svg", "image/svg+xml"}};
  for (const auto& [e, t] : kTypes)
    if (e == lower) return std::string(t);
  return "application/octet-stream";
}

std::string override_content_type(const std::optional<std::string>& content_types, std::string_view part,
                                  std::string_view fallback) {
  std::string found;
  if (content_types) {
    // Override elements name parts from the package root with a leading "/", while entry names
    // here have none. The comparison is exact, case included.
    const std::string name = "/" + std::string(part);
    each_tag(*content_types, "<Override ", [&](std::string_view tag) {
      auto n = attribute(tag, "PartName");
      auto t = attribute(tag, "ContentType");
      if (found.empty() && n && t && *n == name && t->find('"') == std::string_view::npos) found = *t;
    });
  }
  if (!found.empty()) return found;
  return std::string(fallback);
}

}  // namespace qm::docx
