/*
 * Rewrites package XML by plain text search, without parsing it, so what is not replaced passes
 * through byte for byte. renamed looks up one path in the rename map, and edit_attribute applies
 * such a change to attribute values. The relationship rewrite is one such sweep; the content types
 * take two steps, first the Overrides and then the missing Defaults, which are worked out from the
 * result of the first. Attribute values are recognised in double quotes.
 */
#include "commands/compress/media_names.h"

#include <algorithm>
#include <optional>
#include <set>

namespace qm::compress {

namespace {

// Changes ASCII letters only and does not depend on the locale.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The renamed value of an attribute, when it names a renamed picture through one of prefixes.
std::optional<std::string> renamed(std::string_view value, const MediaRenames& renames,
                                   std::initializer_list<std::string_view> prefixes) {
  for (std::string_view p : prefixes) {
    if (!value.starts_with(p)) continue;
    // What follows the prefix must equal a key completely. With "image1.png" mapped to
    // "image1.jpg", "../media/image1.png" becomes "../media/image1.jpg", so a relative target
    // stays relative, while "media/image1.png.bak" finds nothing.
    auto it = renames.find(std::string(value.substr(p.size())));
    if (it != renames.end()) return std::string(p) + it->second;
  }
  return std::nullopt;
}

// Calls edit(value) for every attr="value" in text and writes its answer in place of value.
template <class Edit>
std::string edit_attribute(std::string_view text, std::string_view attr, Edit&& edit) {
  // The key includes the opening quote, so the value starts right behind a match.
  const std::string key = std::string(attr) + "=\"";
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (;;) {
    size_t at = text.find(key, pos);
    // A longer attribute name that ends in attr (TargetMode does not, xTarget would) is not it.
    while (at != std::string_view::npos && at > 0 && text[at - 1] != ' ' && text[at - 1] != '\t' &&
           text[at - 1] != '\n' && text[at - 1] != '\r') {
      at = text.find(key, at + 1);
    }
    if (at == std::string_view::npos) break;
    const size_t start = at + key.size();
    const size_t end = text.find('"', start);
    // A value without a closing quote ends the loop, and the rest of the text is appended
    // unchanged.
    if (end == std::string_view::npos) break;
    // Copies up to and including the opening quote. pos then rests on the closing quote, which
    // goes out with the next piece: in <R Target="a"/> start is 11, end is 12 and copying resumes
    // at 12.
    out.append(text.substr(pos, start - pos));
    out.append(edit(text.substr(start, end - start)));
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

// The result is a view into element and becomes invalid once that string is changed. The space at
// the front of the key keeps a longer name that ends in attr from matching.
std::optional<std::string_view> attribute(std::string_view element, std::string_view attr) {
  const std::string key = " " + std::string(attr) + "=\"";
  size_t at = element.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t start = at + key.size();
  const size_t end = element.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return element.substr(start, end - start);
}

std::string_view extension_of(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

}  // namespace

// Expects a lower-case extension without its dot; "JPG" would get the general binary type.
std::string_view picture_content_type(std::string_view ext) {
  if (ext == "jpg") return "image/jpeg";
  if (ext == "png") return "image/png";
  if (ext == "webp") return "image/webp";
  return "application/octet-stream";
}

std::string rename_relationship_targets(std::string_view text, const MediaRenames& renames) {
  if (renames.empty()) return std::string(text);
  return edit_attribute(text, "Target", [&](std::string_view v) {
    // Targets that name no renamed picture, such as "styles.xml", are put back as they were.
    return renamed(v, renames, {"media/", "../media/", "/word/media/"}).value_or(std::string(v));
  });
}

std::string rewrite_content_types(std::string_view text, const MediaRenames& renames,
                                  const std::vector<std::string>& produced) {
  // Overrides of renamed parts: the new name and the new format's type.
  std::string out;
  out.reserve(text.size() + 256);
  size_t pos = 0;
  for (;;) {
    const size_t at = text.find("<Override", pos);
    if (at == std::string_view::npos) break;
    const size_t end = text.find('>', at);
    if (end == std::string_view::npos) break;
    std::string element(text.substr(at, end + 1 - at));
    const auto part = attribute(element, "PartName");
    if (part) {
      // to is a string of its own, which matters because part points into element, and element is
      // replaced below.
      if (auto to = renamed(*part, renames, {"/word/media/"})) {
        // The type follows the new extension: an Override for "/word/media/image1.png" renamed to
        // "image1.jpg" changes from "image/png" to "image/jpeg".
        const std::string type(picture_content_type(extension_of(*to)));
        element = edit_attribute(element, "PartName", [&](std::string_view) { return *to; });
        element = edit_attribute(element, "ContentType", [&](std::string_view) { return type; });
      }
    }
    // The text between two Overrides is copied as it stands, and pos moves past the element just
    // handled.
    out.append(text.substr(pos, at - pos));
    out.append(element);
    pos = end + 1;
  }
  out.append(text.substr(pos));

  // Defaults for the extensions written that none declares yet.
  std::set<std::string> declared;
  for (size_t at = out.find("<Default"); at != std::string::npos; at = out.find("<Default", at + 1)) {
    const size_t end = out.find('>', at);
    if (end == std::string::npos) break;
    // Stored in lower case, so an existing Extension="JPG" counts as "jpg" and no second Default
    // is added.
    if (auto ext = attribute(std::string_view(out).substr(at, end + 1 - at), "Extension")) declared.insert(lower(*ext));
  }
  // "jpg" is wanted even if no picture was renamed. With "png" declared and "webp" produced,
  // Defaults for "jpg" and "webp" are added.
  std::vector<std::string> wanted = {"jpg"};
  for (const auto& e : produced) {
    if (std::find(wanted.begin(), wanted.end(), lower(e)) == wanted.end()) wanted.push_back(lower(e));
  }
  std::string defaults;
  for (const auto& e : wanted) {
    if (declared.count(e)) continue;
    defaults += "<Default Extension=\"" + e + "\" ContentType=\"" + std::string(picture_content_type(e)) + "\"/>";
  }
  const size_t close = out.find("</Types>");
  // A text without the closing tag has no place for the Defaults and is returned without them.
  if (!defaults.empty() && close != std::string::npos) out.insert(close, defaults);
  return out;
}

}  // namespace qm::compress
