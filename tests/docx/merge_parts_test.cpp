// What a merge carries besides bodies: lists under new ids with their restarts, the list a
// paragraph takes from its style named on the paragraph, notes under new ids, unique drawing
// and bookmark ids, and the document types a package must not declare.
#include <gtest/gtest.h>

#include "commands/docx/docx_text.h"
#include "commands/docx/merge_parts.h"
#include "commands/docx/xml_rewrite.h"

namespace qm::docx {
namespace {

// Three answers are told apart: Plain once the root element, or text that is no markup at all, is
// reached first; Doctype when a declaration comes before the root, in upper or lower case;
// Unfinished when the text ends while the question is still open. So "<!DOC" is Unfinished rather
// than Plain, and a declaration inside a comment or inside the root does not count.
TEST(ScanXmlProlog, FindsADocumentTypeOnlyBeforeTheRoot) {
  const struct {
    // Held as std::string because the UTF-16 cases contain zero bytes. They are built with an
    // explicit length, since building from a bare pointer would stop at the first zero.
    std::string text;
    Prolog want;
  } cases[] = {
      {"<?xml version=\"1.0\"?>\n<w:document/>", Prolog::Plain},
      {"<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a \"b\">]><w:document/>", Prolog::Doctype},
      {"\xEF\xBB\xBF <!-- <w:x> --> <?pi x?>\n<!doctype x SYSTEM \"file:///etc/passwd\"><x/>", Prolog::Doctype},
      {"<w:document><!DOCTYPE x></w:document>", Prolog::Plain},
      {"<!-- <!DOCTYPE x> --><x/>", Prolog::Plain},
      {"<?xml version=\"1.0\"?><!-- never closed", Prolog::Unfinished},
      {"<?xml version=\"1.0\"?>  ", Prolog::Unfinished},
      {"<!DOC", Prolog::Unfinished},
      {"not xml", Prolog::Plain},
      {std::string("\xFF\xFE<\0!\0D\0O\0C\0T\0Y\0P\0E\0 \0x\0>\0", 24), Prolog::Doctype},
      {std::string("<\0x\0/\0>\0", 8), Prolog::Plain},
  };
  for (const auto& c : cases) EXPECT_EQ(scan_xml_prolog(c.text), c.want) << c.text;
}

// Deeper is based on Level2, which is defined after it, so a lookup cannot depend on the order of
// the styles. Loop is based on itself, NoList names list 0, which means "no list" in
// WordprocessingML, and Char carries a list but is a character style.
const std::string kStyles =
    "<w:styles>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"ListBullet\"><w:basedOn w:val=\"Normal\"/>"
    "<w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Deeper\"><w:basedOn w:val=\"Level2\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Level2\"><w:pPr><w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"4\"/></w:numPr></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Loop\"><w:basedOn w:val=\"Loop\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"NoList\"><w:pPr><w:numPr><w:numId w:val=\"0\"/></w:numPr></w:pPr></w:style>"
    "<w:style w:type=\"character\" w:styleId=\"Char\"><w:pPr><w:numPr><w:numId w:val=\"9\"/></w:numPr></w:pPr></w:style>"
    "</w:styles>";

TEST(StyleLists, FollowBasedOnAndTheDefault) {
  const StyleLists lists(kStyles);
  // Folds an answer into "list/level" text. ListBullet has no w:ilvl, so its "1/0" also shows that
  // a missing level is read as 0.
  const auto of = [&](std::string_view id) {
    auto l = lists.of(id);
    return l ? l->num_id + "/" + l->ilvl : std::string("none");
  };
  EXPECT_EQ(of("ListBullet"), "1/0");
  // Deeper has no list of its own. The lookup climbs to Level2 and takes both values from there,
  // list 4 and level 1.
  EXPECT_EQ(of("Deeper"), "4/1");
  EXPECT_EQ(of("Normal"), "none");
  // An empty id stands for a paragraph that names no style, so the default style decides. Here
  // that is Normal, which has no list.
  EXPECT_EQ(of(""), "none");
  // The lookup has to end on a style that is its own base instead of climbing for ever.
  EXPECT_EQ(of("Loop"), "none");
  EXPECT_EQ(of("NoList"), "none");
  EXPECT_EQ(of("Char"), "none") << "character styles are not paragraph styles";
  EXPECT_EQ(of("Missing"), "none");
  // An id the part does not define falls back to the default style, so "Unknown" gets list 7 from
  // Body. "Missing" above gives none only because Normal, the default there, has no list.
  EXPECT_EQ(StyleLists("<w:styles><w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Body\"><w:pPr><w:numPr>"
                       "<w:numId w:val=\"7\"/></w:numPr></w:pPr></w:style></w:styles>")
                .of("Unknown")
                ->num_id,
            "7");
}

// The source styles say which list a paragraph showed before the merge, the output styles which
// one it would show after it. What the source gave is written on the paragraph itself, so that a
// different style of the same name in the output cannot change it.
TEST(PinStyleLists, NamesTheStylesListWhereTheParagraphNamesNone) {
  const StyleLists source(kStyles);
  // Heading is known only to the output. In the source it falls back to Normal and has no list, so
  // its paragraph is pinned to list 0, which cancels the 3 it would otherwise pick up.
  const StyleLists output(
      "<w:styles><w:style w:type=\"paragraph\" w:styleId=\"Heading\"><w:pPr><w:numPr><w:numId w:val=\"3\"/></w:numPr>"
      "</w:pPr></w:style></w:styles>");
  // What ListBullet resolves to, with the level written out. The schema fixes the order of
  // paragraph properties, so this goes after w:pStyle, w:keepNext and w:widowControl but before
  // w:ind and w:jc.
  const std::string np1 = "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>";
  const struct {
    std::string in, out;
  } cases[] = {
      {"<w:p><w:pPr><w:pStyle w:val=\"ListBullet\"/><w:jc w:val=\"left\"/></w:pPr><w:r/></w:p>",
       "<w:p><w:pPr><w:pStyle w:val=\"ListBullet\"/>" + np1 + "<w:jc w:val=\"left\"/></w:pPr><w:r/></w:p>"},
      {"<w:p><w:pPr><w:pStyle w:val=\"ListBullet\"/><w:keepNext/><w:widowControl w:val=\"0\"/><w:ind/></w:pPr></w:p>",
       "<w:p><w:pPr><w:pStyle w:val=\"ListBullet\"/><w:keepNext/><w:widowControl w:val=\"0\"/>" + np1 + "<w:ind/></w:pPr></w:p>"},
      {"<w:p><w:pPr><w:pStyle w:val=\"Deeper\"/></w:pPr></w:p>",
       "<w:p><w:pPr><w:pStyle w:val=\"Deeper\"/><w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"4\"/></w:numPr></w:pPr></w:p>"},
      // The paragraph's own level stays; only the list is added.
      {"<w:p><w:pPr><w:pStyle w:val=\"ListBullet\"/><w:numPr><w:ilvl w:val=\"2\"/></w:numPr></w:pPr></w:p>",
       "<w:p><w:pPr><w:pStyle w:val=\"ListBullet\"/><w:numPr><w:ilvl w:val=\"2\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr></w:p>"},
      // A paragraph naming its own list, or a recorded change naming one, is left alone.
      {"<w:p><w:pPr><w:pStyle w:val=\"ListBullet\"/><w:numPr><w:numId w:val=\"5\"/></w:numPr></w:pPr></w:p>",
       "<w:p><w:pPr><w:pStyle w:val=\"ListBullet\"/><w:numPr><w:numId w:val=\"5\"/></w:numPr></w:pPr></w:p>"},
      {"<w:p><w:pPr><w:pStyle w:val=\"Normal\"/><w:pPrChange><w:pPr><w:numPr><w:numId w:val=\"5\"/></w:numPr></w:pPr>"
       "</w:pPrChange></w:pPr></w:p>",
       "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/><w:pPrChange><w:pPr><w:numPr><w:numId w:val=\"5\"/></w:numPr></w:pPr>"
       "</w:pPrChange></w:pPr></w:p>"},
      // A style with a list only in the output: the paragraph keeps showing none.
      {"<w:p><w:pPr><w:pStyle w:val=\"Heading\"/></w:pPr><w:r/></w:p>",
       "<w:p><w:pPr><w:pStyle w:val=\"Heading\"/><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"0\"/></w:numPr></w:pPr><w:r/></w:p>"},
      {"<w:p><w:r/></w:p><w:p/><w:p><w:pPr/></w:p>", "<w:p><w:r/></w:p><w:p/><w:p><w:pPr/></w:p>"},
      // Look-alike names are not paragraphs.
      {"<w:pict><w:pPr/></w:pict><w:proofErr/>", "<w:pict><w:pPr/></w:pict><w:proofErr/>"},
  };
  for (const auto& c : cases) EXPECT_EQ(pin_style_lists(c.in, source, output), c.out) << c.in;
  // Paragraphs without their own properties, or with empty ones, in a document whose default
  // style gives a list.
  const StyleLists listed("<w:styles><w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"N\"><w:pPr><w:numPr>"
                          "<w:numId w:val=\"2\"/></w:numPr></w:pPr></w:style></w:styles>");
  const std::string np2 = "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"2\"/></w:numPr>";
  // Three shapes need different edits: a paragraph without properties gains a w:pPr as its first
  // child, a self-closed w:p is opened to hold one, and a self-closed w:pPr is opened in place.
  // The attributes of the w:p stay.
  EXPECT_EQ(pin_style_lists("<w:p><w:r/></w:p><w:p/><w:p w:rsidR=\"1\"><w:pPr/></w:p>", listed, output),
            "<w:p><w:pPr>" + np2 + "</w:pPr><w:r/></w:p><w:p><w:pPr>" + np2 + "</w:pPr></w:p><w:p w:rsidR=\"1\"><w:pPr>" +
                np2 + "</w:pPr></w:p>");
}

TEST(NumberingPart, CarriesListsUnderNewIdsWithTheirRestarts) {
  // The base already uses abstract list 0 and list 1, so carried abstract lists are numbered from
  // 1 and carried lists from 2.
  NumberingPart out(
      "<w:numbering xmlns:w=\"w\"><w:abstractNum w:abstractNumId=\"0\"><w:nsid w:val=\"11111111\"/></w:abstractNum>"
      "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num><w:numIdMacAtCleanup w:val=\"1\"/></w:numbering>");
  // Lists 1 and 2 share abstract list 0 and differ only in the restart. List 3 reaches its levels
  // through the style link "Outline", and list 4 points at an abstract list that is not there.
  const std::string appended =
      "<w:numbering xmlns:w=\"w\" xmlns:w15=\"w15\">"
      "<w:abstractNum w:abstractNumId=\"0\" w15:restartNumberingAfterBreak=\"0\"><w:nsid w:val=\"11111111\"/>"
      "<w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:pStyle w:val=\"Heading1\"/><w:lvlPicBulletId w:val=\"0\"/></w:lvl></w:abstractNum>"
      "<w:abstractNum w:abstractNumId=\"5\"><w:numStyleLink w:val=\"Outline\"/></w:abstractNum>"
      "<w:abstractNum w:abstractNumId=\"6\"><w:styleLink w:val=\"Outline\"/><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/></w:lvl></w:abstractNum>"
      "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
      "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"0\"/><w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"1\"/></w:lvlOverride></w:num>"
      "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"5\"/></w:num>"
      "<w:num w:numId=\"4\"><w:abstractNumId w:val=\"99\"/></w:num>"
      "</w:numbering>";
  const IdMap ids = out.carry(appended);
  // List 4 has no entry because abstract list 99 does not exist. The map thus holds only lists
  // that really arrived in the output.
  EXPECT_EQ(ids, (IdMap{{"1", "2"}, {"2", "3"}, {"3", "4"}}));
  EXPECT_TRUE(out.changed());
  EXPECT_FALSE(out.created());
  const std::string& t = out.text();
  // Abstract lists before the lists, lists before the clean-up mark; the restart stays with its list.
  EXPECT_LT(t.find("w:abstractNumId=\"3\""), t.find("<w:num w:numId=\"1\""));
  // Both carried lists still share one abstract list, now numbered 1 instead of 0. The
  // startOverride is what makes the second begin again at 1, so losing it would let that list
  // count on from the first.
  EXPECT_NE(t.find("<w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/></w:num>"
                   "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"1\"/><w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"1\"/>"
                   "</w:lvlOverride></w:num><w:num w:numId=\"4\"><w:abstractNumId w:val=\"2\"/></w:num><w:numIdMacAtCleanup"),
            std::string::npos)
      << t;
  // The style-linked list has the defining list's levels and no links; no level names a style.
  EXPECT_NE(t.find("<w:abstractNum w:abstractNumId=\"2\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/></w:lvl></w:abstractNum>"),
            std::string::npos)
      << t;
  // "Link" catches w:numStyleLink and w:styleLink alike. The other names are references to a
  // style, a picture bullet and an abstract list by their source ids, which could mean something
  // else or nothing in the output.
  for (const char* gone : {"Link", "w:pStyle", "w:lvlPicBulletId", "abstractNumId w:val=\"99\""})
    EXPECT_EQ(t.find(gone), std::string::npos) << gone;
  // Base and appended part use the same w:nsid on purpose. The one match left is the base's own,
  // so the carried list must have been given another value; with equal values the two could be
  // taken for one list.
  EXPECT_EQ(count_occurrences(t, "11111111"), 1u) << "a fresh list identity";
  // The base root declared only w. The carried abstract list has a w15 attribute, so the root must
  // gain that declaration or the part would use an unbound prefix.
  EXPECT_NE(t.find("<w:numbering xmlns:w=\"w\" xmlns:w15=\"w15\">"), std::string::npos);

  // A base without numbering gets the first carried part's root and lists.
  NumberingPart made(std::nullopt);
  // With no base nothing is taken, and numbering starts at list 1 and abstract list 0.
  EXPECT_EQ(made.carry(appended).at("1"), "1");
  EXPECT_TRUE(made.created());
  EXPECT_TRUE(made.text().starts_with("<w:numbering xmlns:w=\"w\" xmlns:w15=\"w15\"><w:abstractNum w:abstractNumId=\"0\""));
  EXPECT_TRUE(made.text().ends_with("</w:num></w:numbering>"));
}

TEST(NotesPart, CarriesNotesUnderNewIdsBehindTheSeparators) {
  const std::string appended =
      "<w:footnotes xmlns:w=\"w\"><w:footnote w:type=\"separator\" w:id=\"0\"><w:p/></w:footnote>"
      "<w:footnote w:type=\"continuationSeparator\" w:id=\"1\"><w:p/></w:footnote>"
      "<w:footnote w:id=\"2\"><w:p><w:r><w:t>two</w:t></w:r></w:p></w:footnote>"
      "<w:footnote w:id=\"3\"><w:p><w:r><w:t>three</w:t></w:r></w:p></w:footnote></w:footnotes>";
  // Stands in for the rewriting of a note's body. It changes only the note that says "two", so the
  // expected text shows both a changed note and one passed through as it was.
  const auto upper = [](std::string_view note) {
    std::string s(note);
    if (const size_t p = s.find("two"); p != std::string::npos) s.replace(p, 3, "TWO");
    return s;
  };
  // The highest id in the base is 4, so the carried notes 2 and 3 become 5 and 6. The base has its
  // own separator, and the appended ones are not copied beside it.
  NotesPart out("footnote", "<w:footnotes xmlns:w=\"w\"><w:footnote w:type=\"separator\" w:id=\"-1\"/>"
                            "<w:footnote w:id=\"4\"><w:p/></w:footnote></w:footnotes>");
  EXPECT_EQ(out.carry(appended, upper), (IdMap{{"2", "5"}, {"3", "6"}}));
  EXPECT_EQ(out.text(),
            "<w:footnotes xmlns:w=\"w\"><w:footnote w:type=\"separator\" w:id=\"-1\"/><w:footnote w:id=\"4\"><w:p/></w:footnote>"
            "<w:footnote w:id=\"5\"><w:p><w:r><w:t>TWO</w:t></w:r></w:p></w:footnote>"
            "<w:footnote w:id=\"6\"><w:p><w:r><w:t>three</w:t></w:r></w:p></w:footnote></w:footnotes>");
  NotesPart made("footnote", std::nullopt);
  // Without a base the separators come from the appended part and keep ids 0 and 1, which leaves 2
  // and 3 free for the notes.
  EXPECT_EQ(made.carry(appended, upper), (IdMap{{"2", "2"}, {"3", "3"}}));
  EXPECT_TRUE(made.text().starts_with("<w:footnotes xmlns:w=\"w\"><w:footnote w:type=\"separator\" w:id=\"0\">"));
  NotesPart none("endnote", std::nullopt);
  // Separators alone are no reason to make a part: the map is empty and the part stays unchanged.
  EXPECT_TRUE(none.carry("<w:endnotes><w:endnote w:type=\"separator\" w:id=\"0\"/></w:endnotes>", upper).empty());
  EXPECT_FALSE(none.changed());
}

TEST(RewritePart, ListsNotesAndCommentsThroughTheirMaps) {
  // List 4, footnote 9 and every endnote are left without an entry, so the input meets both the
  // mapped and the unmapped path.
  const IdMap rels, nums = {{"3", "13"}}, notes = {{"2", "7"}};
  uint64_t comments = 0;
  RewriteOptions opt;
  opt.ids = &rels;
  // Drops a note mark that has no new id: footnote 9 is not in the map, and endnotes have no map
  // at all. The run around the mark stays, empty. Lists differ, as the unmapped 4 becomes 0 and
  // its paragraph shows no list.
  opt.drop_note_marks = true;
  opt.num_ids = &nums;
  opt.footnote_ids = &notes;
  opt.dropped_comments = &comments;
  EXPECT_EQ(rewrite_part("<w:numId w:val=\"3\"/><w:numId w:val=\"4\"/><w:numId w:val=\"0\"/>"
                         "<w:r><w:footnoteReference w:id=\"2\"/></w:r><w:r><w:footnoteReference w:id=\"9\"/></w:r>"
                         "<w:r><w:endnoteReference w:id=\"2\"/></w:r><w:commentRangeStart w:id=\"1\"/>"
                         "<w:r><w:commentReference w:id=\"1\"/></w:r><w:r><w:commentReference w:id=\"2\"/></w:r>",
                         opt),
            "<w:numId w:val=\"13\"/><w:numId w:val=\"0\"/><w:numId w:val=\"0\"/>"
            "<w:r><w:footnoteReference w:id=\"7\"/></w:r><w:r></w:r><w:r></w:r><w:r></w:r><w:r></w:r>");
  // Counted by w:commentReference, of which there are two. The w:commentRangeStart is removed as
  // well but adds nothing.
  EXPECT_EQ(comments, 2u);
}

TEST(RewritePart, TakenIdsStayAndRepeatedOnesAreRenumbered) {
  // Ids in use before this part is rewritten. The call also adds to the set, so a second use
  // within the same part counts as a repeat.
  std::unordered_set<uint64_t> drawings{1}, bookmarks{0};
  uint64_t next_drawing = 9, next_bookmark = 5;
  RewriteOptions opt;
  opt.next_drawing_id = &next_drawing;
  opt.next_bookmark_id = &next_bookmark;
  opt.taken_drawing_ids = &drawings;
  opt.taken_bookmark_ids = &bookmarks;
  // Drawing 1 is taken and becomes 9, the first 2 is free and stays, the second 2 becomes 10, and
  // "x", which is no number, becomes 11. Bookmark 0 is taken and becomes 5, and its end mark must
  // get the same 5 or the pair would come apart.
  EXPECT_EQ(rewrite_part("<wp:docPr id=\"1\"/><wp:docPr id=\"2\"/><wp:docPr id=\"2\"/><wp:docPr id=\"x\"/>"
                         "<w:bookmarkStart w:id=\"0\"/><w:bookmarkEnd w:id=\"0\"/><w:bookmarkStart w:id=\"3\"/><w:bookmarkEnd w:id=\"3\"/>",
                         opt),
            "<wp:docPr id=\"9\"/><wp:docPr id=\"2\"/><wp:docPr id=\"10\"/><wp:docPr id=\"11\"/>"
            "<w:bookmarkStart w:id=\"5\"/><w:bookmarkEnd w:id=\"5\"/><w:bookmarkStart w:id=\"3\"/><w:bookmarkEnd w:id=\"3\"/>");
  // Kept and newly given ids are both recorded, so a later part rewritten with the same set and
  // counter cannot meet them again.
  EXPECT_EQ(drawings, (std::unordered_set<uint64_t>{1, 2, 9, 10, 11}));
}

}  // namespace
}  // namespace qm::docx
