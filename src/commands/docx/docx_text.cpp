/*
 * Finds and edits pieces of WordprocessingML by searching for literal tag text instead of building
 * a tree, so tags must carry the w: prefix exactly as the patterns do. The tag scanners work
 * alike: find an opening text, check it where a longer name could match, find the closing mark and
 * go on behind it. Views and byte offsets in the results refer to the caller's text, which has to
 * outlive them unchanged. The relationship and page scans read values through attribute, and run
 * text passes from collect_text_runs through decode_xml_text.
 */
#include "commands/docx/docx_text.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "lib/text.h"

namespace qm::docx {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Tells where the name in "<w:t" ends: in "<w:tbl" a word character follows, so collect_text_runs
// passes it by.
bool is_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
// True when the tag name `open` at pos is complete: white space or ">" follows.
bool opens_at(std::string_view text, size_t pos, std::string_view open) {
  // With "<w:tbl" as open, "<w:tblPr>" fails because "P" follows, and so does "<w:tbl/>", which
  // has no closing tag to pair with.
  const size_t after = pos + open.size();
  return after < text.size() && (is_space(text[after]) || text[after] == '>');
}
// Like opens_at, but a self-closing tag ("/") also ends the name.
bool names_at(std::string_view text, size_t pos, std::string_view open) {
  const size_t after = pos + open.size();
  return after < text.size() && (is_space(text[after]) || text[after] == '>' || text[after] == '/');
}

// Needs a code point up to 0x10FFFF that is no surrogate; decode_xml_text checks that first.
// U+20AC takes the three-byte branch: 0xE0|2, 0x80|2, 0x80|0x2C, giving E2 82 AC.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Length of the UTF-8 sequence starting at s[i], or 0 when it is not well-formed.
size_t utf8_len(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned c = b(i);
  if (c < 0x80) return 1;
  size_t n;
  uint32_t cp;
  // C0 and C1 could only start overlong forms and F5 upwards would pass 0x10FFFF, so they end in
  // the 0 branch along with stray continuation bytes.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // The lead byte alone does not rule out bad values: E0 80 80 decodes to 0 and F4 90 80 80 to
  // 0x110000. Two-byte forms need no test, as their leads start at C2.
  if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  return n;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // Runs of ASCII go eight bytes at a time.
    while (i + 8 <= s.size()) {
      // The mask covers the top bit of each byte, so one non-ASCII byte ends the fast loop in
      // either byte order. utf8_len then takes one character and the fast loop is tried again.
      uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= s.size()) break;
    const size_t n = utf8_len(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// The needle must not be empty: the search advances by its length, and a step of zero would find
// the same place forever.
size_t count_occurrences(std::string_view hay, std::string_view needle) {
  size_t n = 0;
  for (size_t p = hay.find(needle); p != std::string_view::npos; p = hay.find(needle, p + needle.size())) ++n;
  return n;
}

std::expected<BodySplit, std::string> split_document_body(std::string_view doc) {
  const size_t open = doc.find("<w:body>");
  if (open == std::string_view::npos) return std::unexpected(std::string("缺少 w:body"));
  const size_t close = doc.rfind("</w:body>");
  if (close == std::string_view::npos) return std::unexpected(std::string("缺少 /w:body"));
  const size_t start = open + 8;
  // With a closing tag ahead of the opening one the length would wrap round, so that case yields
  // an empty body.
  const std::string_view body = start <= close ? doc.substr(start, close - start) : std::string_view();
  const size_t sect = body.rfind("<w:sectPr");
  if (sect == std::string_view::npos) return BodySplit{std::string(body), {}};
  return BodySplit{std::string(body.substr(0, sect)), std::string(body.substr(sect))};
}

// Copies the stretches between removed elements; from is the end of the last removal. In
// "a<w:pgNumType/>b" p is 1 and gt is 14, so "a" is copied, from becomes 15 and "b" follows at the
// end.
std::string remove_page_number_types(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  for (size_t p = text.find("<w:pgNumType"); p != std::string_view::npos; p = text.find("<w:pgNumType", p + 1)) {
    // The search moves on by one byte and can hit the same text inside an element already removed,
    // where p - from would wrap.
    if (p < from) continue;
    const size_t gt = text.find('>', p);
    if (gt == std::string_view::npos) break;
    if (text[gt - 1] != '/') continue;
    out.append(text.substr(from, p - from));
    from = gt + 1;
  }
  out.append(text.substr(from));
  return out;
}

std::vector<Span> header_footer_references(std::string_view sect_pr) {
  std::vector<Span> out;
  for (size_t p = sect_pr.find("<w:"); p != std::string_view::npos; p = sect_pr.find("<w:", p + 1)) {
    const std::string_view rest = sect_pr.substr(p + 3);
    if (!rest.starts_with("headerReference") && !rest.starts_with("footerReference")) continue;
    const size_t gt = sect_pr.find('>', p);
    // Without a ">" after this match there is none after a later one either, so the search can
    // stop.
    if (gt == std::string_view::npos) break;
    if (sect_pr[gt - 1] != '/') continue;
    out.push_back({p, gt + 1});
    p = gt;
  }
  return out;
}

// Only inserts, without looking for a page-number element already there; where one may exist,
// remove_page_number_types has to run first.
void set_page_number_restart(std::string& s) {
  static constexpr std::string_view kElem = "<w:pgNumType w:start=\"1\"/>";
  if (s.empty()) {
    s = "<w:sectPr>" + std::string(kElem) + "</w:sectPr>";
    return;
  }
  if (s.find("</w:sectPr>") == std::string::npos) {
    std::string_view t = s;
    while (!t.empty() && is_space(t.back())) t.remove_suffix(1);
    // Opens a self-closing section so that it can hold a child: "<w:sectPr />" becomes
    // "<w:sectPr></w:sectPr>".
    if (t.ends_with("/>")) {
      t.remove_suffix(2);
      while (!t.empty() && is_space(t.back())) t.remove_suffix(1);
      s = std::string(t) + "></w:sectPr>";
    }
  }
  // The schema orders a section's children; the page-number element comes right before the
  // columns and everything that follows them.
  static constexpr std::array<std::string_view, 11> kAfter = {
      "<w:cols", "<w:formProt", "<w:vAlign", "<w:noEndnote", "<w:titlePg", "<w:textDirection",
      "<w:bidi", "<w:rtlGutter", "<w:docGrid", "<w:printerSettings", "<w:sectPrChange"};
  // Holds the earliest follower found so far, whatever the order of the list: in
  // "<w:titlePg/><w:docGrid/>" the element lands before titlePg.
  size_t at = std::string::npos;
  for (std::string_view name : kAfter) {
    for (size_t p = s.find(name); p != std::string::npos && p < at; p = s.find(name, p + 1)) {
      if (names_at(s, p, name)) {
        at = p;
        break;
      }
    }
  }
  // With no follower the element becomes the last child. A text without a closing tag takes it
  // behind its first ">", or at its end.
  if (at == std::string::npos) at = s.rfind("</w:sectPr>");
  if (at == std::string::npos) {
    const size_t gt = s.find('>');
    at = gt == std::string::npos ? s.size() : gt + 1;
  }
  s.insert(at, kElem);
}

std::optional<std::string_view> attribute(std::string_view tag, std::string_view name) {
  size_t p = 0;
  while ((p = tag.find(name, p)) != std::string_view::npos) {
    // The blank before and the "=" after make the match exact: a search for "Target" passes over
    // "TargetMode" because "M" follows. A name at the very first byte of tag is not found.
    const bool starts = p > 0 && is_space(tag[p - 1]);
    size_t q = p + name.size();
    while (q < tag.size() && is_space(tag[q])) ++q;
    if (starts && q < tag.size() && tag[q] == '=') {
      ++q;
      while (q < tag.size() && is_space(tag[q])) ++q;
      if (q < tag.size() && (tag[q] == '"' || tag[q] == '\'')) {
        // The value ends at the same quote mark that opened it, so the other kind may stand
        // inside.
        const size_t end = tag.find(tag[q], q + 1);
        if (end == std::string_view::npos) return std::nullopt;
        return tag.substr(q + 1, end - q - 1);
      }
    }
    p += name.size();
  }
  return std::nullopt;
}

bool is_rid(std::string_view id) {
  // all_of is true for an empty range, so without the length test a bare "rId" would pass.
  return id.size() > 3 && id.starts_with("rId") &&
         std::all_of(id.begin() + 3, id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An attribute that is missing reads as an empty view, just like one whose value is empty.
std::vector<Relationship> parse_relationships(std::string_view rels) {
  std::vector<Relationship> out;
  // The trailing blank keeps the enclosing "<Relationships" from matching.
  static constexpr std::string_view kOpen = "<Relationship ";
  for (size_t p = rels.find(kOpen); p != std::string_view::npos; p = rels.find(kOpen, p + 1)) {
    const size_t gt = rels.find('>', p);
    if (gt == std::string_view::npos) break;
    if (rels[gt - 1] != '/') continue;
    Relationship r;
    // The attribute text keeps a leading blank so that the first attribute is found too.
    const std::string_view tag = rels.substr(p + kOpen.size() - 1, gt - 1 - (p + kOpen.size() - 1));
    r.attrs = tag.substr(1);
    r.id = attribute(tag, "Id").value_or("");
    r.type = attribute(tag, "Type").value_or("");
    r.target = attribute(tag, "Target").value_or("");
    r.target_mode = attribute(tag, "TargetMode").value_or("");
    r.span = {p, gt + 1};
    out.push_back(r);
    p = gt;
  }
  return out;
}

// Counts depth so that a nested element belongs to the outer one: "<w:tbl><w:tbl></w:tbl></w:tbl>"
// runs through depths 1, 2, 1, 0 and gives the one span [0, 30).
std::vector<Span> top_level_elements(std::string_view text, std::string_view open, std::string_view close) {
  std::vector<Span> out;
  size_t depth = 0, start = 0;
  size_t p = 0;
  while ((p = text.find('<', p)) != std::string_view::npos) {
    const std::string_view rest = text.substr(p);
    if (rest.starts_with(open) && opens_at(text, p, open)) {
      const size_t gt = text.find('>', p);
      if (gt == std::string_view::npos) break;
      if (depth++ == 0) start = p;
      p = gt + 1;
    } else if (rest.starts_with(close)) {
      // A closing tag at depth 0 has no opener and is ignored; testing depth first keeps the
      // unsigned count from wrapping.
      if (depth > 0 && --depth == 0) out.push_back({start, p + close.size()});
      p += close.size();
    } else {
      ++p;
    }
  }
  return out;
}

std::optional<std::string_view> extract_element(std::string_view text, std::string_view open,
                                                std::string_view close) {
  size_t p = text.find(open);
  while (p != std::string_view::npos && !opens_at(text, p, open)) p = text.find(open, p + 1);
  if (p == std::string_view::npos) return std::nullopt;
  const size_t gt = text.find('>', p);
  if (gt == std::string_view::npos) return std::nullopt;
  // Depth is not counted here, so the result is whole only for an element that does not hold
  // another of its own kind.
  const size_t c = text.find(close, gt + 1);
  if (c == std::string_view::npos) return std::nullopt;
  return text.substr(p, c + close.size() - p);
}

// Decoded output is not scanned again, so "&amp;lt;" gives "&lt;" and not "<".
std::string decode_xml_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const size_t amp = s.find('&', i);
    if (amp == std::string_view::npos) break;
    out.append(s.substr(i, amp - i));
    i = amp;
    const size_t semi = s.find(';', amp);
    const std::string_view ent = semi == std::string_view::npos || semi - amp > 12
                                     ? std::string_view()
                                     : s.substr(amp + 1, semi - amp - 1);
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    bool done = false;
    for (const auto& [name, c] : kNamed) {
      if (ent == name) {
        out.push_back(c);
        done = true;
        break;
      }
    }
    if (!done && ent.size() >= 2 && ent[0] == '#') {
      const bool hex = ent[1] == 'x';
      const std::string_view digits = ent.substr(hex ? 2 : 1);
      uint32_t cp = 0;
      // Eight hex digits just fill 32 bits, so cp cannot wrap. "&#x41;" gives 4 * 16 + 1 = 65, the
      // letter A.
      bool ok = !digits.empty() && digits.size() <= 8;
      for (char c : digits) {
        if (!ok) break;
        uint32_t d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else ok = false, d = 0;
        cp = cp * (hex ? 16 : 10) + d;
      }
      if (ok && cp != 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
        append_utf8(out, cp);
        done = true;
      }
    }
    if (done) {
      i = semi + 1;
    } else {
      // Only the "&" is passed on and scanning resumes right behind it, so "&&lt;" still gives
      // "&<".
      out.push_back('&');
      i = amp + 1;
    }
  }
  if (i < s.size()) out.append(s.substr(i));
  return out;
}

std::string collect_text_runs(std::string_view xml) {
  std::string raw;
  size_t p = 0;
  // Runs are joined without a separator, so a word split over two of them comes out whole:
  // "<w:t>Fig</w:t><w:t>ure</w:t>" gives "Figure".
  while ((p = xml.find("<w:t", p)) != std::string_view::npos) {
    const size_t after = p + 4;
    if (after >= xml.size() || is_word(xml[after])) {
      p = after;
      continue;
    }
    const size_t gt = xml.find('>', after);
    if (gt == std::string_view::npos) break;
    if (xml[gt - 1] == '/') {  // <w:t/> holds no text and opens nothing
      p = gt + 1;
      continue;
    }
    const size_t close = xml.find("</w:t>", gt + 1);
    if (close == std::string_view::npos) break;
    const std::string_view content = xml.substr(gt + 1, close - gt - 1);
    if (content.find('\n') != std::string_view::npos) {  // the run's text may not span lines
      // Resuming behind the name, not behind the closing tag, still finds a later <w:t> inside the
      // rejected stretch.
      p = after;
      continue;
    }
    raw.append(content);
    p = close + 6;
  }
  return std::string(trim_unicode_space(decode_xml_text(raw)));
}

// Dropping single bytes is sound because ASCII values do not occur inside a multi-byte UTF-8
// sequence. The result is empty when nothing else was there.
std::string sanitize_file_stem(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text)
    if (c != '\0' && !std::strchr("\\/:*?\"<>|", c)) kept.push_back(c);
  std::string_view t = trim_unicode_space(kept);
  size_t i = 0, chars = 0;
  // Steps by whole characters so that none is cut in half; 80 of them can take 320 bytes. A
  // malformed byte counts as one.
  while (i < t.size() && chars < 80) {
    const size_t n = utf8_len(t, i);
    i += n == 0 ? 1 : n;
    ++chars;
  }
  return std::string(t.substr(0, i));
}

// One page break and three sections typed nothing, "continuous" and "nextPage" give 1 + 1 + 0 + 1
// = 3; the first section is covered by the starting 1.
uint32_t count_document_pages(std::string_view doc) {
  uint64_t pages = 1 + count_occurrences(doc, "w:type=\"page\"");
  // Sections after the first start a page unless they run on in the same page or column.
  bool first = true;
  for (size_t p = doc.find("<w:sectPr"); p != std::string_view::npos; p = doc.find("<w:sectPr", p + 1)) {
    if (doc.substr(p).starts_with("<w:sectPrChange")) {
      // A tracked change holds the former properties in a <w:sectPr> of its own, which must not
      // count as a section.
      const size_t end = doc.find("</w:sectPrChange>", p);
      if (end == std::string_view::npos) break;
      p = end;
      continue;
    }
    if (!names_at(doc, p, "<w:sectPr")) continue;
    if (first) {
      first = false;
      continue;
    }
    // npos is the largest size_t, so min picks whichever mark exists. Stopping at the change
    // record keeps its old type from being read.
    size_t end = std::min(doc.find("</w:sectPr>", p), doc.find("<w:sectPrChange", p));
    const size_t gt = doc.find('>', p);
    // Without this, end would lie in a later section, whose type would then be read for this one.
    if (gt != std::string_view::npos && doc[gt - 1] == '/') end = gt;
    const std::string_view sect = doc.substr(p, end == std::string_view::npos ? std::string_view::npos : end - p);
    std::string_view type;
    for (size_t t = sect.find("<w:type"); t != std::string_view::npos; t = sect.find("<w:type", t + 1)) {
      if (!names_at(sect, t, "<w:type")) continue;
      const size_t tgt = sect.find('>', t);
      type = attribute(sect.substr(t, tgt == std::string_view::npos ? std::string_view::npos : tgt - t), "w:val")
                 .value_or("");
      break;
    }
    // An absent type means a new page, the format's default.
    if (type != "continuous" && type != "nextColumn") ++pages;
  }
  for (size_t p = doc.find("<w:pageBreakBefore"); p != std::string_view::npos;
       p = doc.find("<w:pageBreakBefore", p + 1)) {
    if (!names_at(doc, p, "<w:pageBreakBefore")) continue;
    const size_t gt = doc.find('>', p);
    const auto val = attribute(doc.substr(p, gt == std::string_view::npos ? std::string_view::npos : gt - p), "w:val");
    // The element without w:val is switched on; only an explicit off value keeps it from counting.
    if (!val || (*val != "0" && *val != "false" && *val != "off")) ++pages;
  }
  return static_cast<uint32_t>(std::min<uint64_t>(pages, UINT32_MAX));
}

Prolog scan_xml_prolog(std::string_view text) {
  std::string narrow;
  // UTF-16 in either byte order: a mark, or a NUL beside the first "<".
  const bool utf16 = text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF") ||
                     (text.size() >= 2 && (text[0] == '\0' || text[1] == '\0'));
  // Dropping the NULs turns ASCII markup into single bytes, and no other characters matter here.
  // text then views narrow, which has to outlive this block.
  if (utf16) {
    for (char c : text)
      if (c != '\0') narrow.push_back(c);
    text = narrow;
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) text.remove_prefix(2);
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  size_t p = 0;
  while (true) {
    while (p < text.size() && is_space(text[p])) ++p;
    if (p == text.size()) return Prolog::Unfinished;
    if (text[p] != '<') return Prolog::Plain;
    const std::string_view rest = text.substr(p);
    std::string_view close;
    if (rest.starts_with("<?")) close = "?>";
    else if (rest.starts_with("<!--")) close = "-->";
    else if (!rest.starts_with("<!")) return Prolog::Plain;
    else if (rest.size() < 9) return Prolog::Unfinished;
    else if (std::equal(rest.begin(), rest.begin() + 9, std::string_view("<!doctype").begin(),
                        [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; }))
      return Prolog::Doctype;
    else return Prolog::Plain;
    // Jumping to the closing mark keeps a "<!DOCTYPE" written inside a comment from being taken
    // for a declaration.
    const size_t e = text.find(close, p + 2);
    if (e == std::string_view::npos) return Prolog::Unfinished;
    p = e + close.size();
  }
}

}  // namespace qm::docx
