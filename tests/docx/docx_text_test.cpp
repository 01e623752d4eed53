// The DOCX text routines on the cases where a plain pattern would go wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "commands/docx/docx_text.h"
#include "commands/docx/jpeg_quality.h"
#include "commands/docx/package_names.h"
#include "commands/docx/xml_rewrite.h"

namespace qm::docx {
namespace {

// The section goes in as the text in and is changed in place; out is the whole text expected
// afterwards.
struct RestartCase {
  std::string in, out;
};
class PageNumberRestart : public ::testing::TestWithParam<RestartCase> {};
TEST_P(PageNumberRestart, PutsTheElementAtItsSchemaPlace) {
  std::string s = GetParam().in;
  set_page_number_restart(s);
  EXPECT_EQ(s, GetParam().out);
}
// An empty string yields a new section, and a self-closing one is opened up with its attributes
// kept. The element's place matters because the schema fixes the order of a section's children:
// after the page size and margins, before the columns.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageNumberRestart,
    ::testing::Values(
        RestartCase{"", "<w:sectPr><w:pgNumType w:start=\"1\"/></w:sectPr>"},
        RestartCase{"<w:sectPr w:rsidR=\"1\" />", "<w:sectPr w:rsidR=\"1\"><w:pgNumType w:start=\"1\"/></w:sectPr>"},
        RestartCase{"<w:sectPr><w:headerReference r:id=\"rId1\"/><w:pgSz/><w:cols w:space=\"1\"/><w:docGrid/></w:sectPr>",
                    "<w:sectPr><w:headerReference r:id=\"rId1\"/><w:pgSz/><w:pgNumType w:start=\"1\"/><w:cols "
                    "w:space=\"1\"/><w:docGrid/></w:sectPr>"},
        // No columns: before the first later child; none of them: at the end.
        RestartCase{"<w:sectPr><w:pgMar/><w:titlePg/><w:docGrid/></w:sectPr>",
                    "<w:sectPr><w:pgMar/><w:pgNumType w:start=\"1\"/><w:titlePg/><w:docGrid/></w:sectPr>"},
        RestartCase{"<w:sectPr><w:pgSz/></w:sectPr>", "<w:sectPr><w:pgSz/><w:pgNumType w:start=\"1\"/></w:sectPr>"},
        // A revision's copy of the section comes last and is not looked into.
        RestartCase{"<w:sectPr><w:pgSz/><w:sectPrChange><w:sectPr><w:cols/></w:sectPr></w:sectPrChange></w:sectPr>",
                    "<w:sectPr><w:pgSz/><w:pgNumType w:start=\"1\"/><w:sectPrChange><w:sectPr><w:cols/></w:sectPr></"
                    "w:sectPrChange></w:sectPr>"},
        // "<w:colsX" is not the columns element.
        RestartCase{"<w:sectPr><w:colsX/></w:sectPr>", "<w:sectPr><w:colsX/><w:pgNumType w:start=\"1\"/></w:sectPr>"}));

// Earlier sections stay in the body; the last one is handed out separately.
TEST(SplitDocumentBody, DividesAtTheLastSectionAndNamesWhatIsMissing) {
  auto s = split_document_body("<w:document><w:body><w:p/><w:sectPr a/><w:p/><w:sectPr b/></w:body></w:document>");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->body, "<w:p/><w:sectPr a/><w:p/>");
  EXPECT_EQ(s->sect_pr, "<w:sectPr b/>");
  // A body with no section is no error: the section just comes back empty. A missing body tag,
  // opening or closing, is an error that names the tag.
  EXPECT_EQ(split_document_body("<w:body><w:p/></w:body>")->sect_pr, "");
  EXPECT_EQ(split_document_body("<w:p/></w:body>").error(), "缺少 w:body");
  EXPECT_EQ(split_document_body("<w:body><w:p/>").error(), "缺少 /w:body");
}

// The pair with separate opening and closing tags stays, even though it is empty too.
TEST(RemovePageNumberTypes, OnlySelfClosingOnes) {
  EXPECT_EQ(remove_page_number_types("a<w:pgNumType w:start=\"5\"/>b<w:pgNumType></w:pgNumType><w:pgNumType/>"),
            "ab<w:pgNumType></w:pgNumType>");
}

struct TextCase {
  std::string xml, text;
};
class CollectTextRuns : public ::testing::TestWithParam<TextCase> {};
TEST_P(CollectTextRuns, ReadsTheVisibleText) { EXPECT_EQ(collect_text_runs(GetParam().xml), GetParam().text); }
// Entities are decoded once, so "&amp;lt;" becomes "&lt;" and not "<". References to 0, to a
// surrogate such as 0xD800 or to an unknown name stay as written. White space is trimmed from the
// ends of the joined text, not from each run: "a" and " b " give "a b". The bytes E3 80 80 are the
// ideographic space, which is trimmed as well. Tags that merely begin with "<w:t", such as tab,
// tbl and tc, open no run.
INSTANTIATE_TEST_SUITE_P(
    Cases, CollectTextRuns,
    ::testing::Values(TextCase{"<w:t>a</w:t><w:t xml:space=\"preserve\"> b </w:t>", "a b"},
                      // An empty run opens nothing: the text after it is not swallowed.
                      TextCase{"<w:t/></w:r><w:r><w:tab/><w:t>Cap</w:t>", "Cap"},
                      TextCase{"<w:tbl><w:tc><w:t>x</w:t>", "x"},
                      TextCase{"<w:t>x &amp;lt; y</w:t>", "x &lt; y"},
                      TextCase{"<w:t>&#x41;&#66;&#0;&#xD800;&bogus;</w:t>", "AB&#0;&#xD800;&bogus;"},
                      TextCase{"<w:t>&#x4E2D;&#25991;</w:t>", "中文"},
                      // A run whose text spans a line feed is no match.
                      TextCase{"<w:t>a\nb</w:t><w:t>c</w:t>", "c"},
                      TextCase{"\xE3\x80\x80<w:t>\xE3\x80\x80x\xE3\x80\x80</w:t>", "x"}));

TEST(SanitizeFileStem, RemovesReservedCharactersAndCutsAt80) {
  // The slash and colon are removed, not replaced, and the outer spaces are trimmed: " A/B: 1 "
  // becomes "AB 1".
  EXPECT_EQ(sanitize_file_stem(" A/B: 1 "), "AB 1");
  EXPECT_EQ(sanitize_file_stem("*?<>|"), "");
  EXPECT_EQ(sanitize_file_stem(std::string(100, 'x')), std::string(80, 'x'));
  std::string han;
  for (int i = 0; i < 90; ++i) han += "中";
  // The limit counts characters, not bytes: 80 characters of three bytes each are 240 bytes.
  EXPECT_EQ(sanitize_file_stem(han).size(), 80u * 3);
}

// The inner cell raises the depth, so the first closing tag does not end the outer cell. The stray
// closing tag, the self-closing cell and the one left open yield nothing, "<w:tcPr/>" is no cell,
// and a line feed may end the tag's name.
TEST(TopLevelElements, NestedAndUnclosedAndLookAlikes) {
  const std::string t = "<w:tc><w:tcPr/><w:tbl><w:tc>i</w:tc></w:tbl></w:tc></w:tc><w:tc/><w:tc\n>x</w:tc><w:tc>open";
  const auto cells = top_level_elements(t, "<w:tc", "</w:tc>");
  ASSERT_EQ(cells.size(), 2u);
  // The results are offsets into t, with end one past the last byte, so t must outlive their use.
  EXPECT_EQ(t.substr(cells[0].begin, cells[0].end - cells[0].begin),
            "<w:tc><w:tcPr/><w:tbl><w:tc>i</w:tc></w:tbl></w:tc>");
  EXPECT_EQ(t.substr(cells[1].begin, cells[1].end - cells[1].begin), "<w:tc\n>x</w:tc>");
}

TEST(CountDocumentPages, BreaksSectionsAndPageBreakBefore) {
  const std::string doc =
      "<w:br w:type=\"page\"/><w:sectPr/><w:sectPr><w:type w:val=\"continuous\"/></w:sectPr>"
      "<w:sectPr><w:type w:val=\"nextColumn\"/></w:sectPr><w:sectPr><w:type w:val=\"oddPage\"/></w:sectPr>"
      "<w:sectPr><w:pgSz/><w:sectPrChange><w:sectPr><w:type w:val=\"continuous\"/></w:sectPr></w:sectPrChange></w:sectPr>"
      "<w:pageBreakBefore/><w:pageBreakBefore w:val=\"false\"/><w:pageBreakBefore w:val=\"1\"/>";
  // The terms are the page every document has, the explicit break, two pages from the sections and
  // two from pageBreakBefore, where the value "false" does not count. The continuous type inside
  // the revision's copy must not be taken for that of its section.
  EXPECT_EQ(count_document_pages(doc), 1u + 1 + 2 + 2);
  EXPECT_EQ(count_document_pages(""), 1u);
}

// A leading slash starts from the package root, and ".." climbs from the base folder. One step up
// from word/ reaches the root; a second would leave the package, so there is no result. An outside
// address or an empty target gives none either.
TEST(ResolvePart, StaysInsideThePackage) {
  EXPECT_EQ(resolve_part("word/", "media/a.png"), "word/media/a.png");
  EXPECT_EQ(resolve_part("word/", "/word/media/a.png"), "word/media/a.png");
  EXPECT_EQ(resolve_part("word/", "../customXml/x.xml"), "customXml/x.xml");
  EXPECT_EQ(resolve_part("word/", "../../x"), std::nullopt);
  EXPECT_EQ(resolve_part("word/", "https://x/y.png"), std::nullopt);
  EXPECT_EQ(resolve_part("word/", ""), std::nullopt);
}

TEST(RewritePart, RepointsRemovesAndRenumbersInOnePass) {
  // The two ids are swapped. Replacing one after the other would turn both into the same id, so
  // every reference has to be mapped once, from its original value.
  const std::unordered_map<std::string, std::string> ids = {{"rId1", "rId2"}, {"rId2", "rId1"}};
  uint64_t drawing = 10, bookmark = 5;
  RewriteOptions opt;
  opt.ids = &ids;
  opt.drop_note_marks = true;
  opt.drop_page_numbers = true;
  // The counters belong to the caller and hold the next free number. They are moved on through the
  // pointers, so further calls can go on from there without repeating an id.
  opt.next_drawing_id = &drawing;
  opt.next_bookmark_id = &bookmark;
  const std::string in =
      "<w:p><a:blip r:embed=\"rId1\"/><a:blip r:embed='rId2' r:link=\"rId2\"/>"
      "<w:r><w:drawing><wp:docPr id=\"1\"/><c:chart r:id=\"rId9\"/></w:drawing></w:r>"
      "<w:r><w:drawing><wp:docPr id=\"1\"/></w:drawing></w:r>"
      "<w:hyperlink r:id=\"rId7\"><w:t>keep</w:t></w:hyperlink><o:OLEObject r:id=\"rId8\">x</o:OLEObject>"
      "<w:bookmarkStart w:id=\"0\"/><w:bookmarkEnd w:id=\"0\"/><w:r><w:footnoteReference w:id=\"1\"/></w:r>"
      "<w:pgNumType w:start=\"3\"/><!-- r:id=\"rId9\" --></w:p>";
  // What happens to an id missing from the map depends on its element: the hyperlink loses the
  // attribute but keeps its text, the OLE object goes, and the chart takes its whole drawing with
  // it. The removed drawing had already used 10, so the next gets 11. Both ends of the bookmark
  // get the same new number, and XML comments are copied unread.
  EXPECT_EQ(rewrite_part(in, opt),
            "<w:p><a:blip r:embed=\"rId2\"/><a:blip r:embed='rId1' r:link=\"rId1\"/>"
            "<w:r></w:r>"
            "<w:r><w:drawing><wp:docPr id=\"11\"/></w:drawing></w:r>"
            "<w:hyperlink><w:t>keep</w:t></w:hyperlink>"
            "<w:bookmarkStart w:id=\"5\"/><w:bookmarkEnd w:id=\"5\"/><w:r></w:r>"
            "<!-- r:id=\"rId9\" --></w:p>");
  EXPECT_EQ(drawing, 12u);  // ids stay unique; the removed drawing's number is not reused
}

// The section's own references give way to the new ones, and a self-closing section is opened to
// hold them. The map is empty, yet rId3 survives: inserted references are not mapped again.
TEST(RewritePart, SectionsTakeTheGivenReferences) {
  const std::unordered_map<std::string, std::string> none;
  const std::string refs = "<w:headerReference w:type=\"default\" r:id=\"rId3\"/>";
  RewriteOptions opt;
  opt.ids = &none;
  opt.section_references = &refs;
  EXPECT_EQ(rewrite_part("<w:sectPr><w:headerReference r:id=\"rId8\"/><w:pgSz/></w:sectPr><w:sectPr/>", opt),
            "<w:sectPr>" + refs + "<w:pgSz/></w:sectPr><w:sectPr>" + refs + "</w:sectPr>");
}

TEST(EstimateJpegQuality, ReadsStoredTablesInZigzagOrder) {
  // A quality-90 table as libjpeg stores it: the standard table scaled, in zigzag order.
  static const int kStd[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19,  26,  58,  60,  55,
                               14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29,  51,  87,  80,  62,
                               18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64,  81,  104, 113, 92,
                               49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98,  112, 100, 103, 99};
  static const int kZz[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                              41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                              30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
  for (int q : {95, 90, 50, 30, 25}) {
    // This is libjpeg's scaling: quality 90 gives 20 percent, so the first entry is (16 * 20 + 50)
    // / 100 = 3. Below 50 the division rounds, as 5000 / 30 gives 166, and the estimate must still
    // come back as exactly 30.
    const int scale = q < 50 ? 5000 / q : 200 - 2 * q;
    std::string jpg = "\xFF\xD8\xFF\xE0";
    // The length is passed because the bytes include zeros, at which a plain literal would end.
    jpg += std::string("\x00\x04\x00\x00", 4);  // an APP0 segment first
    // The segment length 0x43 is 67: two bytes for itself, one for precision and table number, and
    // 64 entries.
    jpg += std::string("\xFF\xDB\x00\x43\x00", 5);
    for (int k = 0; k < 64; ++k) jpg.push_back(static_cast<char>(std::clamp((kStd[kZz[k]] * scale + 50) / 100, 1, 255)));
    EXPECT_EQ(estimate_jpeg_quality(jpg), q);
    // With the last entry missing the table is incomplete, and no quality is guessed from the
    // rest.
    EXPECT_EQ(estimate_jpeg_quality(jpg.substr(0, jpg.size() - 1)), std::nullopt);
  }
  // The scan marker comes before any table, so there is nothing to estimate from.
  EXPECT_EQ(estimate_jpeg_quality("\xFF\xD8\xFF\xDA\x00\x02"), std::nullopt);
  EXPECT_EQ(estimate_jpeg_quality("\x89PNG\r\n"), std::nullopt);
}

TEST(IsValidUtf8, RejectsOverlongSurrogatesAndTruncation) {
  EXPECT_TRUE(is_valid_utf8("plain ascii text that is long enough 中文 \xF0\x9F\x98\x80"));
  // In order: an overlong slash, the surrogate U+D800, a three-byte character missing its last
  // byte, a value just above U+10FFFF, and a bad byte after eight good ones, so a clean start must
  // not settle the answer.
  for (std::string bad : {"\xC0\xAF", "\xED\xA0\x80", "\xE4\xB8", "\xF4\x90\x80\x80", "abcdefgh\xFF"})
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
}

}  // namespace
}  // namespace qm::docx
