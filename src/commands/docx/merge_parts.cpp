/*
 * Works on WordprocessingML as plain text: elements are found by scanning for their tags, then
 * copied, cut or spliced by offset, with no tree built. StyleLists reads which list a paragraph
 * style gives, and pin_style_lists writes that choice into paragraphs, so that they keep it under
 * another set of styles. NumberingPart and NotesPart hold the text of an output part; their
 * constructors gather the ids in use, and carry then appends renumbered elements and returns a map
 * from old ids to new ones for the references in the carried text. Their counters and text build
 * up from one carry to the next, so one object has to serve all appended documents.
 */
#include "commands/docx/merge_parts.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

#include "commands/docx/docx_text.h"

namespace qm::docx {

namespace {

bool blank_char(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The first tag named `open` ("<w:pStyle") at or after `from` whose name ends there (white
// space, "/" or ">" follows); npos when none.
size_t find_named(std::string_view text, std::string_view open, size_t from = 0) {
  // A plain search for "<w:p" also hits "<w:pPr" and "<w:pStyle"; the character after the name
  // tells them apart, and a false hit moves the search on by one character.
  for (size_t p = text.find(open, from); p != std::string_view::npos; p = text.find(open, p + 1)) {
    const size_t after = p + open.size();
    if (after < text.size() && (blank_char(text[after]) || text[after] == '/' || text[after] == '>')) return p;
  }
  return std::string_view::npos;
}

// The end of the tag that starts at p (after its ">"); npos when it does not end.
size_t tag_close(std::string_view text, size_t p) {
  const size_t gt = text.find('>', p);
  return gt == std::string_view::npos ? gt : gt + 1;
}

// tag_end is the offset just past ">", as tag_close returns it. For "<w:p/>" that is 6, so the
// slash is looked for at 4.
bool self_closing(std::string_view text, size_t tag_end) { return tag_end >= 2 && text[tag_end - 2] == '/'; }

// The end of the element whose tag starts at p, nested elements of the same name counted;
// npos when it does not end.
size_t element_end(std::string_view text, size_t p, std::string_view open) {
  const size_t first = tag_close(text, p);
  if (first == std::string_view::npos || self_closing(text, first)) return first;
  // substr(1) drops the "<" of `open`, so "<w:p" gives "</w:p>".
  const std::string close = "</" + std::string(open.substr(1)) + ">";
  size_t depth = 1, q = first;
  while (depth > 0) {
    const size_t o = find_named(text, open, q), c = text.find(close, q);
    if (c == std::string_view::npos) return std::string_view::npos;
    // An opening tag before the next closing one is nested. In "<w:p>A<w:p>B</w:p>C</w:p>" the
    // depth goes 1, 2, 1, 0, and the result is the end of the second "</w:p>", not the first.
    if (o != std::string_view::npos && o < c) {
      const size_t e = tag_close(text, o);
      if (e == std::string_view::npos) return e;
      // A self-closing element has no closing tag to bring the depth down again, so it is stepped
      // over without being counted.
      if (!self_closing(text, e)) ++depth;
      q = e;
    } else {
      --depth;
      q = c + close.size();
    }
  }
  return q;
}

// The text without the elements named `open`, their contents included.
std::string without_elements(std::string_view text, std::string_view open) {
  std::string out;
  size_t pos = 0;
  for (size_t p = find_named(text, open); p != std::string_view::npos; p = find_named(text, open, pos)) {
    const size_t e = element_end(text, p, open);
    // An element that does not end stops the removal; it and the text after it are kept as they
    // are.
    if (e == std::string_view::npos) break;
    out.append(text.substr(pos, p - pos));
    pos = e;
  }
  out.append(text.substr(pos));
  return out;
}

// The value of attribute attr of the first element named `open` in the text.
std::optional<std::string> value_of(std::string_view text, std::string_view open, std::string_view attr) {
  // Just the first element of that name is looked at: if it lacks the attribute, the result is
  // empty even when a later one has it.
  const size_t p = find_named(text, open);
  if (p == std::string_view::npos) return std::nullopt;
  const size_t e = tag_close(text, p);
  if (e == std::string_view::npos) return std::nullopt;
  auto v = attribute(text.substr(p, e - p), attr);
  if (!v) return std::nullopt;
  return std::string(*v);
}

// The whole text must be a number: "-1" gives -1, while "", "12a", "+3" and a value too large for
// 64 bits all give 0.
int64_t signed_number(std::string_view s) {
  int64_t n = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  return ec == std::errc() && ptr == s.data() + s.size() ? n : 0;
}

// The start tag of a root element `root` and its end, in a part's text.
std::optional<std::pair<size_t, size_t>> root_tag(std::string_view text, std::string_view root) {
  const size_t p = find_named(text, root);
  if (p == std::string_view::npos) return std::nullopt;
  const size_t e = tag_close(text, p);
  if (e == std::string_view::npos) return std::nullopt;
  return std::pair{p, e};
}

// A new part made of the root start tag of an appended part (its declarations bind the
// carried text), the given children and the closing tag.
std::string part_from(std::string_view source, std::string_view root, std::string_view children) {
  const auto tag = root_tag(source, root);
  const std::string close = "</" + std::string(root.substr(1)) + ">";
  if (!tag) return std::string(children);
  // The copy starts at the beginning of the source, so an XML declaration in front of the root
  // comes along.
  std::string head(source.substr(0, tag->second));
  // A root without children may be written "<w:numbering .../>"; its "/>" becomes ">" so that the
  // children and the closing tag can follow.
  if (self_closing(head, head.size())) head.replace(head.size() - 2, 2, ">");
  return head + std::string(children) + close;
}

// The spans of the elements named `open` that are not inside one another, in order; a
// self-closing one is an element too.
std::vector<Span> elements_named(std::string_view text, std::string_view open) {
  std::vector<Span> out;
  for (size_t p = find_named(text, open); p != std::string_view::npos;) {
    const size_t e = element_end(text, p, open);
    if (e == std::string_view::npos) break;
    out.push_back({p, e});
    // Going on from the end of the element, not from inside it, is what leaves nested ones out of
    // the list.
    p = find_named(text, open, e);
  }
  return out;
}

// Callers pass the result of a search straight in, so npos is accepted and leaves the text
// unchanged.
void insert_at(std::string& text, size_t at, std::string_view what) {
  if (at != std::string::npos && !what.empty()) text.insert(at, what);
}

}  // namespace

// Moves on by one character after each hit, so nested elements are counted too. A value that is
// not wholly an unsigned number, such as "-1" or "x3", is skipped.
std::vector<uint64_t> id_values(std::string_view text, std::string_view tag, std::string_view attr) {
  std::vector<uint64_t> out;
  const std::string open = "<" + std::string(tag);
  for (size_t p = find_named(text, open); p != std::string_view::npos; p = find_named(text, open, p + 1)) {
    const size_t e = tag_close(text, p);
    if (e == std::string_view::npos) break;
    if (auto v = attribute(text.substr(p, e - p), attr)) {
      uint64_t n = 0;
      const auto [ptr, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
      if (ec == std::errc() && ptr == v->data() + v->size()) out.push_back(n);
    }
  }
  return out;
}

// Carried elements use prefixes declared on the root of their own part, so that root's
// declarations must be present on `head` too, or the joined XML would have unbound prefixes.
// Offsets into `head` taken before this call are stale after it.
void add_root_namespaces(std::string& head, std::string_view from, std::string_view root) {
  const auto mine = root_tag(head, root);
  const auto theirs = root_tag(from, root);
  if (!mine || !theirs) return;
  const std::string_view tag = std::string_view(head).substr(mine->first, mine->second - mine->first);
  const std::string_view other = from.substr(theirs->first, theirs->second - theirs->first);
  std::string added;
  for (size_t p = other.find(" xmlns:"); p != std::string_view::npos; p = other.find(" xmlns:", p + 1)) {
    const size_t eq = other.find('=', p);
    if (eq == std::string_view::npos) break;
    // 7 is the length of " xmlns:". In ` xmlns:w14="..."` the name starts at p + 7 and runs for eq
    // - p - 7 = 3 characters.
    const std::string prefix(other.substr(p + 7, eq - p - 7));
    auto uri = attribute(other, "xmlns:" + prefix);
    // The declaration is written between double quotes below, so a value that holds one is left
    // out.
    if (!uri || uri->find('"') != std::string_view::npos) continue;
    if (!attribute(tag, "xmlns:" + prefix) && added.find(" xmlns:" + prefix + "=") == std::string::npos)
      added += " xmlns:" + prefix + "=\"" + std::string(*uri) + "\"";
  }
  // `tag` is a view into `head`, so the insertion waits until the loop is done with it. It goes
  // before "/>" or ">", inside the root tag.
  const size_t at = self_closing(head, mine->second) ? mine->second - 2 : mine->second - 1;
  head.insert(at, added);
}

// The element must begin with the tag to change. The value is put in unescaped, so it has to be
// fit for an attribute as it stands; the calls here pass decimal or hexadecimal digits.
std::string with_tag_attribute(std::string_view element, std::string_view name, std::string_view value) {
  const size_t e = tag_close(element, 0);
  if (e == std::string_view::npos) return std::string(element);
  std::string out(element);
  if (auto v = attribute(element.substr(0, e), name)) {
    // The value found is a view into `element`, so its distance from the start is also the right
    // offset in the copy.
    out.replace(static_cast<size_t>(v->data() - element.data()), v->size(), value);
  } else {
    out.insert(self_closing(element, e) ? e - 2 : e - 1, " " + std::string(name) + "=\"" + std::string(value) + "\"");
  }
  return out;
}

StyleLists::StyleLists(std::string_view styles) {
  for (const Span& s : elements_named(styles, "<w:style")) {
    const std::string_view el = styles.substr(s.begin, s.end - s.begin);
    const size_t e = tag_close(el, 0);
    const std::string_view tag = el.substr(0, e);
    // A style without w:type counts as a paragraph style.
    if (attribute(tag, "w:type").value_or("paragraph") != "paragraph") continue;
    auto id = attribute(tag, "w:styleId");
    if (!id) continue;
    Style st;
    st.based_on = value_of(el, "<w:basedOn", "w:val").value_or("");
    const size_t ppr = find_named(el, "<w:pPr");
    if (ppr != std::string_view::npos) {
      const size_t ppr_end = element_end(el, ppr, "<w:pPr");
      const std::string_view props =
          el.substr(ppr, ppr_end == std::string_view::npos ? std::string_view::npos : ppr_end - ppr);
      // Absent and "0" mean different things here: without a w:numId the style inherits its list,
      // while "0" turns an inherited one off. The value therefore stays optional.
      st.num_id = value_of(props, "<w:numId", "w:val");
      st.ilvl = value_of(props, "<w:ilvl", "w:val");
    }
    const auto def = attribute(tag, "w:default");
    // The first style marked as default is kept; later ones do not replace it.
    if (def && (*def == "1" || *def == "true" || *def == "on") && m_default.empty()) m_default = *id;
    m_styles.emplace(std::string(*id), std::move(st));
  }
}

// Follows w:basedOn until a style names a list. If A has no w:numId and is based on B with numId 5
// and no level, A gives {5, "0"}. An unknown or empty id is looked up as the default style.
std::optional<StyleLists::List> StyleLists::of(std::string_view style_id) const {
  auto it = m_styles.find(std::string(style_id));
  if (it == m_styles.end()) it = m_styles.find(m_default);
  // A chain of w:basedOn is short; a loop in it must not hold the merge.
  for (int step = 0; step < 64 && it != m_styles.end(); ++step) {
    if (it->second.num_id) {
      if (*it->second.num_id == "0") return std::nullopt;
      return List{*it->second.num_id, it->second.ilvl.value_or("0")};
    }
    if (it->second.based_on.empty()) break;
    it = m_styles.find(it->second.based_on);
  }
  return std::nullopt;
}

// Makes the list that a style implies explicit in each paragraph without a w:numId of its own. The
// ids written are those of the source's numbering, so references must be mapped through
// NumberingPart::carry after this step, not before.
std::string pin_style_lists(std::string_view text, const StyleLists& source, const StyleLists& output) {
  // Children of w:pPr that come before w:numPr in the schema's order.
  static constexpr std::array<std::string_view, 6> kBefore = {"<w:pStyle",         "<w:keepNext", "<w:keepLines",
                                                              "<w:pageBreakBefore", "<w:framePr",  "<w:widowControl"};
  std::string out;
  // Text before pos has been dealt with in `out`. A paragraph skipped with `continue` leaves pos
  // alone, so it is copied along with the next stretch or by the final append.
  size_t pos = 0;
  // Searching on from p + 1 also reaches paragraphs nested in another one, such as those in a text
  // box. Edits stay at the start of a paragraph, so their offsets still rise and pos never moves
  // back.
  for (size_t p = find_named(text, "<w:p"); p != std::string_view::npos; p = find_named(text, "<w:p", p + 1)) {
    const size_t open_end = tag_close(text, p);
    if (open_end == std::string_view::npos) break;
    // The paragraph's own properties: a w:pPr first among its children, up to a recorded change.
    size_t ppr = open_end;
    while (ppr < text.size() && blank_char(text[ppr])) ++ppr;
    const bool empty_para = self_closing(text, open_end);
    // The match must lie exactly at the first child; a w:pPr found further on belongs to another
    // paragraph.
    const bool has_ppr = !empty_para && find_named(text, "<w:pPr", ppr) == ppr;
    size_t ppr_end = has_ppr ? element_end(text, ppr, "<w:pPr") : std::string_view::npos;
    if (has_ppr && ppr_end == std::string_view::npos) break;
    std::string_view own;
    size_t content = ppr;
    if (has_ppr) {
      content = tag_close(text, ppr);
      const bool ppr_closed = self_closing(text, content);
      own = ppr_closed ? std::string_view() : text.substr(content, ppr_end - content);
      // A recorded change holds the former properties. Cutting it off keeps an old w:numId from
      // being taken for a current one. `own` still starts at `content`, so content plus an offset
      // in `own` is an offset in the text.
      if (const size_t change = find_named(own, "<w:pPrChange"); change != std::string_view::npos)
        own = own.substr(0, change);
    }
    // A direct w:numId already wins over the style, "0" included, so nothing has to be pinned.
    if (find_named(own, "<w:numId") != std::string_view::npos) continue;
    const std::string style = value_of(own, "<w:pStyle", "w:val").value_or("");
    std::string num_id, ilvl;
    if (auto l = source.of(style)) {
      num_id = l->num_id;
      ilvl = l->ilvl;
    } else if (output.of(style)) {
      // The source shows no list but the output's style of that name, or its default style, would
      // add one; numId 0 switches it off.
      num_id = "0";
      ilvl = "0";
    } else {
      continue;
    }
    const std::string id_el = "<w:numId w:val=\"" + num_id + "\"/>";
    const std::string num_pr = "<w:numPr><w:ilvl w:val=\"" + ilvl + "\"/>" + id_el + "</w:numPr>";
    // Where the new text goes, and what it replaces.
    size_t at = 0, cut = 0;
    std::string insert;
    if (empty_para) {
      // "<w:p/>" has to be opened to hold properties: its last two characters, "/>", give way to
      // the inserted text, which also closes the paragraph.
      at = open_end - 2;
      cut = 2;
      insert = "><w:pPr>" + num_pr + "</w:pPr></w:p>";
    } else if (!has_ppr) {
      at = open_end;
      insert = "<w:pPr>" + num_pr + "</w:pPr>";
    } else if (self_closing(text, content)) {
      at = content - 2;
      cut = 2;
      insert = ">" + num_pr + "</w:pPr>";
    } else if (const size_t np = find_named(own, "<w:numPr"); np != std::string_view::npos) {
      const size_t np_open_end = tag_close(own, np);
      if (np_open_end == std::string_view::npos) continue;
      if (self_closing(own, np_open_end)) {
        at = content + np;
        cut = np_open_end - np;
        insert = num_pr;
      } else {
        // A w:numPr with just a level keeps that level: with w:ilvl 2 in the paragraph and list 5
        // from the style, the result is list 5 at level 2.
        const size_t close = own.find("</w:numPr>", np_open_end);
        if (close == std::string_view::npos) continue;
        at = content + close;  // w:numId follows w:ilvl
        insert = id_el;
      }
    } else {
      // Finds the furthest end among the elements that must come first. With `<w:pStyle
      // w:val="A"/><w:jc .../>` it is 21, so w:numPr lands between the two; with none of them
      // present it is 0 and w:numPr goes first.
      size_t after = 0;
      for (std::string_view name : kBefore) {
        const size_t q = find_named(own, name);
        if (q == std::string_view::npos) continue;
        const size_t e = element_end(own, q, name);
        if (e != std::string_view::npos) after = std::max(after, e);
      }
      at = content + after;
      insert = num_pr;
    }
    out.append(text.substr(pos, at - pos));
    out.append(insert);
    pos = at + cut;
  }
  out.append(text.substr(pos));
  return out;
}

NumberingPart::NumberingPart(std::optional<std::string> base) {
  m_created = !base;
  if (!base) return;
  m_text = std::move(*base);
  // New ids start past the highest one in use and gaps are not filled: with 0 and 3 taken, the
  // next is 4.
  for (uint64_t v : id_values(m_text, "w:abstractNum", "w:abstractNumId")) m_next_abstract = std::max(m_next_abstract, v + 1);
  for (uint64_t v : id_values(m_text, "w:num", "w:numId")) m_next_num = std::max(m_next_num, v + 1);
  for (size_t p = find_named(m_text, "<w:nsid"); p != std::string::npos; p = find_named(m_text, "<w:nsid", p + 1)) {
    const size_t e = tag_close(m_text, p);
    if (e == std::string::npos) break;
    if (auto v = attribute(std::string_view(m_text).substr(p, e - p), "w:val")) m_nsids.insert(std::string(*v));
  }
}

// Abstract lists are renumbered first, since each w:num must then be pointed at the new id of its
// abstract list. The map returned is from old w:numId to new.
IdMap NumberingPart::carry(std::string_view numbering) {
  const std::vector<Span> abstracts = elements_named(numbering, "<w:abstractNum");
  const auto element = [&](const Span& s) { return numbering.substr(s.begin, s.end - s.begin); };
  IdMap abstract_ids;
  std::string carried_abstracts;
  for (const Span& s : abstracts) {
    std::string el(element(s));
    const auto old = value_of(el, "<w:abstractNum", "w:abstractNumId");
    if (!old) continue;
    // A list that follows a numbering style takes the levels of the list that defines the
    // style, so that it no longer depends on the base's styles.
    if (auto link = value_of(el, "<w:numStyleLink", "w:val")) {
      for (const Span& t : abstracts) {
        const std::string_view def = element(t);
        // An abstract list without w:styleLink yields no value, which is never equal to `link`.
        // The definition is read from the unedited source, so it may stand before or after the
        // list that needs it.
        if (value_of(def, "<w:styleLink", "w:val") != link) continue;
        std::string levels;
        for (const Span& l : elements_named(def, "<w:lvl")) levels.append(def.substr(l.begin, l.end - l.begin));
        const size_t close = el.rfind("</w:abstractNum>");
        if (close != std::string::npos) el.insert(close, levels);
        break;
      }
    }
    // These refer to styles and picture bullets of the appended document, which are not carried
    // here. It has to follow the copying of levels: the link is needed until then, and copied
    // levels can bring such references with them.
    for (std::string_view drop : {"<w:numStyleLink", "<w:styleLink", "<w:pStyle", "<w:lvlPicBulletId"})
      el = without_elements(el, drop);
    const std::string id = std::to_string(m_next_abstract++);
    abstract_ids[*old] = id;
    el = with_tag_attribute(el, "w:abstractNumId", id);
    // A fresh list identity, so that no program takes the carried list for one of the base's.
    if (const size_t n = find_named(el, "<w:nsid"); n != std::string::npos) {
      // Eight hexadecimal digits and the terminating zero. The seed comes from the id counter
      // alone, so the same input gives the same values; the loop repeats until one is unused, and
      // the set remembers it for later lists.
      char nsid[9];
      uint32_t seed = static_cast<uint32_t>(m_next_abstract * 2654435761u);
      do {
        seed = seed * 1664525u + 1013904223u;
        std::snprintf(nsid, sizeof nsid, "%08X", seed);
      } while (m_nsids.contains(nsid));
      m_nsids.insert(nsid);
      const size_t e = tag_close(el, n);
      el.replace(n, e - n, with_tag_attribute(std::string_view(el).substr(n, e - n), "w:val", nsid));
    }
    carried_abstracts += el;
  }
  IdMap num_ids;
  std::string carried_nums;
  for (const Span& s : elements_named(numbering, "<w:num")) {
    std::string el(element(s));
    const auto old = value_of(el, "<w:num", "w:numId");
    const auto abstract = value_of(el, "<w:abstractNumId", "w:val");
    // A list whose abstract list was not carried is dropped and stays out of the map, so the
    // caller finds no new id for it.
    if (!old || !abstract || !abstract_ids.contains(*abstract)) continue;
    const std::string id = std::to_string(m_next_num++);
    num_ids[*old] = id;
    el = without_elements(el, "<w:pStyle");
    el = with_tag_attribute(el, "w:numId", id);
    const size_t a = find_named(el, "<w:abstractNumId");
    const size_t e = tag_close(el, a);
    el.replace(a, e - a, with_tag_attribute(std::string_view(el).substr(a, e - a), "w:val", abstract_ids[*abstract]));
    carried_nums += el;
  }
  if (carried_abstracts.empty() && carried_nums.empty()) return num_ids;
  m_changed = true;
  // With no text yet, the appended part supplies the root. Later calls find text here and take the
  // path below.
  if (m_text.empty()) {
    m_text = part_from(numbering, "<w:numbering", carried_abstracts + carried_nums);
    return num_ids;
  }
  add_root_namespaces(m_text, numbering, "<w:numbering");
  // The schema's order: abstract lists, then lists, then the clean-up mark.
  const size_t cleanup = find_named(m_text, "<w:numIdMacAtCleanup");
  // Taken after the namespaces are added, because that shifts every offset behind the root tag.
  const size_t end = cleanup != std::string::npos ? cleanup : m_text.rfind("</w:numbering>");
  insert_at(m_text, end, carried_nums);
  // Searched after the lists are in: if the base had none, the first carried list marks the place,
  // and the abstract lists still come before it. This position is not past `end`, so inserting the
  // lists first keeps both offsets usable.
  const size_t first_num = find_named(m_text, "<w:num");
  insert_at(m_text, first_num != std::string::npos ? first_num : end, carried_abstracts);
  return num_ids;
}

// A kind of "footnote" gives the element "<w:footnote", and carry adds an "s" for the root
// "<w:footnotes".
NotesPart::NotesPart(std::string_view kind, std::optional<std::string> base)
    : m_open("<w:" + std::string(kind)) {
  m_created = !base;
  if (!base) return;
  m_text = std::move(*base);
  for (const Span& s : elements_named(m_text, m_open)) {
    const std::string_view el = std::string_view(m_text).substr(s.begin, s.end - s.begin);
    // Note ids can be negative, hence the signed reading: separators with -1 and 0 put the next id
    // at 1 or above.
    if (auto id = value_of(el, m_open, "w:id")) m_next = std::max(m_next, signed_number(*id) + 1);
  }
}

// Gives each normal note a new id and returns the map from old to new. Separators are gone through
// first, because their ids can raise the counter from which the normal notes are numbered.
IdMap NotesPart::carry(std::string_view notes, const std::function<std::string(std::string_view)>& rewrite) {
  IdMap ids;
  std::string carried, special;
  const std::vector<Span> all = elements_named(notes, m_open);
  const auto is_normal = [&](std::string_view el) { return value_of(el, m_open, "w:type").value_or("normal") == "normal"; };
  for (const Span& s : all) {
    const std::string_view el = notes.substr(s.begin, s.end - s.begin);
    if (is_normal(el)) continue;
    special.append(el);
    // A part made from this one keeps these notes' ids: the carried ones come after them.
    if (auto id = value_of(el, m_open, "w:id"); id && m_text.empty()) m_next = std::max(m_next, signed_number(*id) + 1);
  }
  for (const Span& s : all) {
    const std::string_view el = notes.substr(s.begin, s.end - s.begin);
    const auto old = value_of(el, m_open, "w:id");
    if (!is_normal(el) || !old) continue;
    const std::string id = std::to_string(m_next++);
    ids[*old] = id;
    // The id is set on the first tag of what `rewrite` returns, so that text must still begin with
    // the note's own tag.
    carried += with_tag_attribute(rewrite(el), "w:id", id);
  }
  // A part with nothing but separators adds no text and does not mark this one as changed.
  if (carried.empty()) return ids;
  m_changed = true;
  const std::string root = m_open + "s";
  if (m_text.empty()) {
    // The separators of the first carried part come along: the notes area needs them.
    m_text = part_from(notes, root, special + carried);
    return ids;
  }
  add_root_namespaces(m_text, notes, root);
  // Separators are left out here, since a part that already has text keeps its own.
  insert_at(m_text, m_text.rfind("</" + root.substr(1) + ">"), carried);
  return ids;
}

}  // namespace qm::docx
