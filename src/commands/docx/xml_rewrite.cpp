/*
 * Rewrites ids and removes elements in the text of an XML part without building a tree.
 * rewrite_part scans the tags once, keeping a stack of open elements, and records edits and
 * removed ranges as offsets into the unchanged input. A second pass then copies the input,
 * applying the edits and leaving out the ranges, so untouched text stays byte for byte. The id
 * counters and taken sets in the options belong to the caller and are advanced here, so ids stay
 * distinct across calls that share them. highest_id finds the largest number already in use.
 */
#include "commands/docx/xml_rewrite.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <vector>

#include "commands/docx/docx_text.h"

namespace qm::docx {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The end of the tag starting at p ('<'): the position after its '>', quotes respected.
size_t tag_end(std::string_view t, size_t p) {
  // A '>' is legal inside an attribute value, so the open quote is tracked and just its own kind
  // closes it.
  char quote = 0;
  for (size_t i = p + 1; i < t.size(); ++i) {
    const char c = t[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

struct Attr {
  std::string_view name;
  size_t value_begin, value_end;  // positions in the whole text
};

// Attributes of the tag text [p, end) (end after '>').
std::vector<Attr> attributes_of(std::string_view t, size_t p, size_t end, size_t name_end) {
  std::vector<Attr> out;
  size_t i = name_end;
  while (i < end) {
    while (i < end && (is_space(t[i]) || t[i] == '/' || t[i] == '>')) ++i;
    const size_t n0 = i;
    while (i < end && !is_space(t[i]) && t[i] != '=' && t[i] != '>' && t[i] != '/') ++i;
    const size_t n1 = i;
    while (i < end && is_space(t[i])) ++i;
    // A name without '=' is passed over and the search goes on after it.
    if (i >= end || t[i] != '=') {
      if (i == n0) ++i;
      continue;
    }
    ++i;
    while (i < end && is_space(t[i])) ++i;
    if (i >= end || (t[i] != '"' && t[i] != '\'')) continue;
    const char q = t[i];
    const size_t v0 = i + 1;
    const size_t v1 = t.find(q, v0);
    if (v1 == std::string_view::npos || v1 >= end) break;
    out.push_back({t.substr(n0, n1 - n0), v0, v1});
    i = v1 + 1;
  }
  (void)p;
  return out;
}

// begin is the offset of the start tag. With remove set, the range from there to the end of the
// closing tag is cut once that tag is met.
struct Open {
  std::string_view name;
  size_t begin;
  bool remove = false;
};

// Replaces [begin, end) of the input. Equal positions make an insertion, and an empty text makes a
// deletion.
struct Edit {
  size_t begin, end;
  std::string text;
};

bool is_note_mark(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kMarks = {
      "w:footnoteReference", "w:endnoteReference", "w:commentReference", "w:commentRangeStart",
      "w:commentRangeEnd"};
  return std::find(kMarks.begin(), kMarks.end(), name) != kMarks.end();
}

// The id an element keeps or gets: kept when `taken` is given and does not hold it yet, else
// the next free number; none when it stays as written.
std::optional<std::string> next_id(std::string_view value, std::unordered_set<uint64_t>* taken, uint64_t& next) {
  // With taken {1, 2} and next 2, the value "2" is refused by the set, next moves to 3, and "3" is
  // given, leaving next at 4. A value that is not a plain unsigned number gets a fresh id too.
  // Without a set, every value is renumbered.
  uint64_t n = 0;
  const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  const bool number = ec == std::errc() && ptr == value.data() + value.size();
  if (taken && number && taken->insert(n).second) return std::nullopt;
  while (taken && taken->contains(next)) ++next;
  const uint64_t given = next++;
  if (taken) taken->insert(given);
  return std::to_string(given);
}

bool is_container(std::string_view name) { return name == "w:drawing" || name == "w:pict" || name == "w:object"; }

}  // namespace

std::string rewrite_part(std::string_view t, const RewriteOptions& opt) {
  std::vector<Open> stack;
  std::vector<Edit> edits;
  std::vector<std::pair<size_t, size_t>> removed;
  std::unordered_map<std::string, std::string> bookmarks;

  const auto remove_element = [&](size_t begin, size_t end, bool self_closing, std::string_view name) {
    // The drawing, picture or object that holds a dangling reference goes as a whole.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
      // The container's end is not known yet, so it is marked here and cut when its closing tag
      // arrives. The innermost container is the one that goes.
      if (is_container(it->name)) {
        it->remove = true;
        return;
      }
    }
    if (self_closing) removed.emplace_back(begin, end);
    else stack.push_back({name, begin, true});
  };

  size_t p = 0;
  while ((p = t.find('<', p)) != std::string_view::npos) {
    const std::string_view rest = t.substr(p);
    // A '<' inside a comment or CDATA section starts no tag, so both are skipped whole. An
    // unterminated one ends the scan, and the rest is copied without further edits.
    if (rest.starts_with("<!--")) {
      const size_t e = t.find("-->", p + 4);
      if (e == std::string_view::npos) break;
      p = e + 3;
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      const size_t e = t.find("]]>", p + 9);
      if (e == std::string_view::npos) break;
      p = e + 3;
      continue;
    }
    if (rest.starts_with("<?") || rest.starts_with("<!")) {
      const size_t e = t.find('>', p);
      if (e == std::string_view::npos) break;
      p = e + 1;
      continue;
    }
    const size_t end = tag_end(t, p);
    if (end == std::string_view::npos) break;
    if (rest.starts_with("</")) {
      size_t n1 = p + 2;
      while (n1 < end && !is_space(t[n1]) && t[n1] != '>') ++n1;
      const std::string_view name = t.substr(p + 2, n1 - p - 2);
      // Looks for the nearest open element of this name, so elements left open inside it are
      // closed along with it. A closing tag that matches nothing leaves the stack alone.
      auto it = std::find_if(stack.rbegin(), stack.rend(), [&](const Open& o) { return o.name == name; });
      if (it != stack.rend()) {
        // The index of the matching element: with body, p and r open, closing p gives 1, so p and
        // r are popped and body stays.
        const size_t keep = static_cast<size_t>(stack.rend() - it) - 1;
        // Elements closed here, innermost first; the outermost one removed wins.
        for (size_t k = stack.size(); k-- > keep;)
          if (stack[k].remove) removed.emplace_back(stack[k].begin, end);
        stack.resize(keep);
      }
      p = end;
      continue;
    }
    size_t n1 = p + 1;
    while (n1 < end && !is_space(t[n1]) && t[n1] != '>' && t[n1] != '/') ++n1;
    const std::string_view name = t.substr(p + 1, n1 - p - 1);
    const bool self_closing = t[end - 2] == '/';
    // A note reference with an id map is kept even when note marks are dropped, because its note
    // has been carried and the reference can be re-pointed.
    const bool mapped_note = (name == "w:footnoteReference" && opt.footnote_ids) ||
                             (name == "w:endnoteReference" && opt.endnote_ids);
    bool drop = (opt.drop_note_marks && is_note_mark(name) && !mapped_note) ||
                (opt.drop_page_numbers && name == "w:pgNumType");
    // Counts just the reference mark, so a comment that also has range start and end marks is
    // counted once.
    if (drop && name == "w:commentReference" && opt.dropped_comments) ++*opt.dropped_comments;
    // Held apart until the whole tag has been looked at: a later attribute may still drop the
    // element, and its earlier edits must then go unused.
    std::vector<Edit> tag_edits;
    if (!drop) {
      for (const Attr& a : attributes_of(t, p, end, n1)) {
        const std::string_view value = t.substr(a.value_begin, a.value_end - a.value_begin);
        if (a.name.starts_with("r:") && opt.ids) {
          auto found = opt.ids->find(std::string(value));
          if (found != opt.ids->end()) {
            tag_edits.push_back({a.value_begin, a.value_end, found->second});
          } else if (name == "w:hyperlink") {
            // A link whose target was not carried keeps its text.
            size_t b = a.value_begin;
            while (b > p && t[b - 1] != ' ' && !is_space(t[b - 1])) --b;
            // Takes out the attribute with the space before it and its closing quote, so the
            // remaining attributes stay singly spaced.
            tag_edits.push_back({b - 1, a.value_end + 1, ""});
          } else {
            drop = true;
            break;
          }
        } else if (opt.next_drawing_id && name == "wp:docPr" && a.name == "id") {
          if (auto id = next_id(value, opt.taken_drawing_ids, *opt.next_drawing_id))
            tag_edits.push_back({a.value_begin, a.value_end, std::move(*id)});
        } else if (opt.next_bookmark_id && (name == "w:bookmarkStart" || name == "w:bookmarkEnd") && a.name == "w:id") {
          // Start and end share their id: the first of the two met decides it for both.
          auto [it, fresh] = bookmarks.try_emplace(std::string(value));
          // A kept id is stored as well. Asking next_id again for the matching end would find the
          // number taken and give the end a different id from its start.
          if (fresh) it->second = next_id(value, opt.taken_bookmark_ids, *opt.next_bookmark_id).value_or(std::string(value));
          if (it->second != value) tag_edits.push_back({a.value_begin, a.value_end, it->second});
        } else if (opt.num_ids && name == "w:numId" && a.name == "w:val" && value != "0") {
          auto found = opt.num_ids->find(std::string(value));
          // List 0 means no list, so a paragraph whose list is not in the map becomes plain
          // instead of joining an unrelated list of the output. A value already "0" is left as it
          // is.
          tag_edits.push_back({a.value_begin, a.value_end, found == opt.num_ids->end() ? "0" : found->second});
        } else if (const IdMap* notes = name == "w:footnoteReference" ? opt.footnote_ids
                                         : name == "w:endnoteReference" ? opt.endnote_ids
                                                                        : nullptr;
                   notes && a.name == "w:id") {
          auto found = notes->find(std::string(value));
          // The note was not carried, so the reference would point at nothing and is removed.
          if (found == notes->end()) {
            drop = true;
            break;
          }
          tag_edits.push_back({a.value_begin, a.value_end, found->second});
        }
      }
    }
    if (drop) {
      remove_element(p, end, self_closing, name);
      p = end;
      continue;
    }
    // Section properties inside w:sectPrChange record the former state of a tracked change, so
    // they get no references.
    if (opt.section_references && name == "w:sectPr" &&
        std::none_of(stack.begin(), stack.end(), [](const Open& o) { return o.name == "w:sectPrChange"; })) {
      // A self-closing tag has no inside, so its last two characters are replaced by '>', the
      // references and a closing tag. Otherwise they go right after the start tag, since header
      // and footer references come first in a section's properties.
      if (self_closing) tag_edits.push_back({end - 2, end, ">" + *opt.section_references + "</w:sectPr>"});
      else tag_edits.push_back({end, end, *opt.section_references});
    }
    for (auto& e : tag_edits) edits.push_back(std::move(e));
    if (!self_closing) stack.push_back({name, p, false});
    p = end;
  }
  // Elements never closed that had to go run to the end of the text.
  for (const Open& o : stack)
    if (o.remove) removed.emplace_back(o.begin, t.size());

  // Disjoint removed ranges in order; edits inside one are dropped with it.
  std::sort(removed.begin(), removed.end());
  std::vector<std::pair<size_t, size_t>> cut;
  // Ranges that overlap or touch become one: (10, 20), (15, 30) and (40, 50) give (10, 30) and
  // (40, 50). The copying below relies on this order and separation.
  for (const auto& rg : removed) {
    if (!cut.empty() && rg.first <= cut.back().second) cut.back().second = std::max(cut.back().second, rg.second);
    else cut.push_back(rg);
  }
  std::string out;
  out.reserve(t.size());
  size_t pos = 0, r = 0;
  // Copies the input from pos up to until, jumping over cut ranges. Both pos and r move just
  // forward, which works because the scan records its edits in text order.
  const auto copy_to = [&](size_t until) {
    while (pos < until) {
      while (r < cut.size() && cut[r].second <= pos) ++r;
      if (r < cut.size() && cut[r].first <= pos) {
        pos = std::min(until, cut[r].second);
        continue;
      }
      const size_t stop = r < cut.size() ? std::min(until, cut[r].first) : until;
      out.append(t.substr(pos, stop - pos));
      pos = stop;
    }
  };
  for (const Edit& e : edits) {
    // Starts inside text that an earlier edit has already replaced.
    if (e.begin < pos) continue;
    copy_to(e.begin);
    while (r < cut.size() && cut[r].second <= e.begin) ++r;
    // An insertion at the start of a removed range still stands; a replacement there goes.
    if (r < cut.size() && (cut[r].first < e.begin || (cut[r].first == e.begin && e.end > e.begin))) continue;
    out.append(e.text);
    // Continues after the replaced text; for an insertion this is the same position, so nothing is
    // lost.
    pos = e.end;
  }
  copy_to(t.size());
  return out;
}

// Returns 0 when no element has a numeric value, so one more than the result is a free id in
// either case, short of the largest 64-bit number.
uint64_t highest_id(std::string_view text, std::string_view tag, std::string_view attr) {
  uint64_t best = 0;
  const std::string open = "<" + std::string(tag);
  for (size_t p = text.find(open); p != std::string_view::npos; p = text.find(open, p + 1)) {
    const size_t after = p + open.size();
    // The name must end here: a search for "w:num" must not count "w:numId" or "w:numPr".
    if (after >= text.size() || !(is_space(text[after]) || text[after] == '/' || text[after] == '>')) continue;
    const size_t gt = text.find('>', p);
    if (gt == std::string_view::npos) break;
    if (auto v = attribute(text.substr(p, gt - p), attr)) {
      uint64_t n = 0;
      const auto [ptr, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
      // The whole value has to be a number that fits 64 bits; "12a", "-1" or an overflowing value
      // is ignored.
      if (ec == std::errc() && ptr == v->data() + v->size()) best = std::max(best, n);
    }
  }
  return best;
}

}  // namespace qm::docx
