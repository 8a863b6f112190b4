// DOCPROPERTY fields refreshed through the engine: every story (body, headers and footers of
// each kind, text boxes in both of their branches, footnotes), numbered across the stories,
// and only the changed parts written back.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TestConstants.h"
#include "TestPackages.h"
#include "engine/EmbeddedProvider.h"
#include "engine/WordPackage.h"
#include "word/Errors.h"

namespace engine {
namespace {

using testing::PackageBuilder;
using testing::RawEntry;
using testing::TempFolder;
using testing::TextProperty;

// Writes packages whose fields hold old results, has the engine update them by number, saves, and
// then reads the entries of the saved file back as text. The tests of story order ask WordPackage
// for its parts directly; the others go through the application and document interfaces, as a
// caller would. The order matters throughout: a field's new result reaches the file only after
// UpdateField and then Save. Two parameterised suites cover section breaks in content controls and
// stories of very different sizes.
constexpr std::string_view kRel = test_constants::kRelationshipTypes;
constexpr std::string_view kNamespaces =
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
    " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\""
    " xmlns:v=\"urn:schemas-microsoft-com:vml\"";

// A field spread over five runs: begin, instruction, separator, result and end. The key is not
// quoted, so it must be one word; old_result is what the document shows until the field is
// updated.
std::string Complex(std::string_view key, std::string_view old_result) {
  return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> "
         "DOCPROPERTY " +
         std::string(key) +
         " \\* MERGEFORMAT </w:instrText></w:r><w:r><w:fldChar "
         "w:fldCharType=\"separate\"/></w:r><w:r><w:t>" +
         std::string(old_result) + "</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}

// The one-element form of a field: the instruction is an attribute and the result is the element's
// content. It has no switch, unlike the complex form above.
std::string Simple(std::string_view key, std::string_view old_result) {
  return "<w:fldSimple w:instr=\" DOCPROPERTY " + std::string(key) + " \"><w:r><w:t>" +
         std::string(old_result) + "</w:t></w:r></w:fldSimple>";
}

std::string Paragraph(std::string_view content) {
  return "<w:p>" + std::string(content) + "</w:p>";
}

// The same content goes into the drawing and into its VML fallback, so one field passed in here
// counts as two for FieldCount and both must be refreshed.
std::string TextBox(std::string_view content) {
  const std::string box = "<w:txbxContent>" + Paragraph(content) + "</w:txbxContent>";
  return "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor><a:graphic>"
         "<a:graphicData><wps:wsp><wps:txbx>" +
         box +
         "</wps:txbx></wps:wsp></a:graphicData>"
         "</a:graphic></wp:anchor></w:drawing></mc:Choice><mc:Fallback><w:pict><v:shape>"
         "<v:textbox>" +
         box + "</v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r>";
}

// A whole part: the XML declaration and a root that declares every prefix the fragments use.
std::string Story(std::string_view root, std::string_view content) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:" + std::string(root) +
         std::string(kNamespaces) + ">" + std::string(content) + "</w:" + std::string(root) + ">";
}

// A title page in the body, a first-page, a default and an even header, a footer with a
// text box (the frame of a drawing), an unreferenced header and footnotes; filler_bytes of
// plain paragraphs after the title page make the body as long as a whole thesis.
PackageBuilder DiplomaDocument(std::size_t filler_bytes = 0) {
  // Grows paragraph by paragraph until it has at least filler_bytes bytes; with 0 it stays empty
  // and the body is only the title page.
  std::string filler;
  while (filler.size() < filler_bytes) filler += Paragraph("<w:r><w:t>Текст главы</w:t></w:r>");
  // The section names its headers in the order even, default, first, which leads to header3,
  // header1 and header2. Part names and reading order differ on purpose of the checks below: a
  // sort by name or by relationship would give another list.
  const std::string body =
      "<w:body>" + Paragraph("<w:r><w:t>Тема: </w:t></w:r>" + Complex("тема", "старая тема")) +
      Paragraph(Simple("группа", "старая группа")) +
      Paragraph("<w:fldSimple w:instr=\" PAGE \"><w:r><w:t>1</w:t></w:r></w:fldSimple>") + filler +
      "<w:sectPr><w:headerReference w:type=\"even\" r:id=\"rIdH3\"/>"
      "<w:headerReference w:type=\"default\" r:id=\"rIdH1\"/>"
      "<w:headerReference w:type=\"first\" r:id=\"rIdH2\"/>"
      "<w:footerReference w:type=\"default\" r:id=\"rIdF1\"/><w:titlePg/></w:sectPr></w:body>";
  PackageBuilder builder;
  builder.Part("word/document.xml", Story("document", body));
  builder.Part("word/header1.xml", Story("hdr", Paragraph(Simple("группа", "x"))));
  builder.Part("word/header2.xml", Story("hdr", Paragraph(Complex("студент", "x"))));
  builder.Part("word/header3.xml", Story("hdr", Paragraph(Complex("тема", "x"))));
  // Has a relationship but no section refers to it, and it holds no field. It is still a story,
  // yet a save has nothing to change in it.
  builder.Part("word/header4.xml", Story("hdr", Paragraph("<w:r><w:t>без полей</w:t></w:r>")));
  builder.Part("word/footer1.xml", Story("ftr", Paragraph(TextBox(Complex("код", "x")))));
  builder.Part("word/footnotes.xml",
               Story("footnotes",
                     "<w:footnote w:id=\"1\">" + Paragraph(Simple("год", "x")) + "</w:footnote>"));
  // A part of the document that is no story: it must not appear among the story parts and must
  // stay as it was after a save.
  builder.Part("word/styles.xml", Story("styles", ""));
  // The short type is joined to the common prefix of relationship types, and the targets are
  // relative to the word folder, where the parts were added.
  for (const auto& [id, type, target] :
       std::vector<std::tuple<const char*, const char*, const char*>>{
           {"rIdS", "styles", "styles.xml"},
           {"rIdH1", "header", "header1.xml"},
           {"rIdH2", "header", "header2.xml"},
           {"rIdH3", "header", "header3.xml"},
           {"rIdH4", "header", "header4.xml"},
           {"rIdF1", "footer", "footer1.xml"},
           {"rIdN", "footnotes", "footnotes.xml"}}) {
    builder.DocumentRelationship(id, std::string(kRel) + type, target);
  }
  // The property is spelled "Тема" and the fields say "тема", so the refresh only works if names
  // are matched without regard to case.
  builder.CustomProperties(TextProperty(2, "Тема", "Новая тема") +
                           TextProperty(3, "группа", "ИС-41") +
                           TextProperty(4, "студент", "Иванов И. И.") +
                           TextProperty(5, "код", "ВКР.07ПЗ") + TextProperty(6, "год", "2026"));
  return builder;
}

// Counts every place where the text begins, overlapping ones included, since the search goes on
// one byte after each hit. The texts looked for here cannot overlap themselves.
std::size_t Count(const std::string& text, std::string_view what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

// A short body and one long enough for its sections to be read beside the scan of its fields.
TEST(Fields, StoriesAreNumberedBodyThenSectionOrderThenTheRest) {
  // The second size is 3 MiB, 3 145 728 bytes. Both sizes must give the same order, whichever way
  // the sections are read.
  for (const std::size_t filler : {std::size_t{0}, std::size_t{3} << 20}) {
    SCOPED_TRACE(filler);
    TempFolder folder;
    DiplomaDocument(filler).WriteTo(folder / "d.docx");
    // The file system is created first because the package is opened on it; declared in this
    // order, it also outlives the document.
    PosixFileSystem fs;
    auto document =
        WordPackage::Open(fs, PackageSettings{}, (folder / "d.docx").string(), "d.docx");
    ASSERT_TRUE(document) << document.error().description;
    auto parts = (*document)->StoryParts();
    ASSERT_TRUE(parts) << parts.error().description;
    // First the body, then the parts in the order the section names them, then header4, which no
    // section names, and the footnotes last.
    EXPECT_EQ(*parts,
              (std::vector<std::string>{"word/document.xml", "word/header3.xml", "word/header1.xml",
                                        "word/header2.xml", "word/footer1.xml", "word/header4.xml",
                                        "word/footnotes.xml"}));
  }
}

TEST(Fields, SectionBreaksInParagraphsCountInTheirOrder) {
  // Three sections in document order: one ends in a plain paragraph (footer B), one in a paragraph
  // inside a content control (header C), and the last is the body's own (header A). The
  // relationships are declared as A, B, C, so only reading the body in order gives B, C, A.
  const std::string body = "<w:body>" +
                           Paragraph(
                               "<w:pPr><w:sectPr><w:footerReference w:type=\"default\" "
                               "r:id=\"rIdB\"/></w:sectPr></w:pPr>") +
                           "<w:sdt><w:sdtContent>" +
                           Paragraph(
                               "<w:pPr><w:sectPr><w:headerReference w:type=\"default\" "
                               "r:id=\"rIdC\"/></w:sectPr></w:pPr>") +
                           "</w:sdtContent></w:sdt><w:sectPr><w:headerReference w:type=\"default\" "
                           "r:id=\"rIdA\"/></w:sectPr></w:body>";
  PackageBuilder builder;
  builder.Part("word/document.xml", Story("document", body));
  // All three parts have a header's root, the one used as a footer too. That is enough here, as
  // only the order of the parts is checked and no field is read.
  for (const char* part : {"a", "b", "c"}) {
    builder.Part(std::string("word/") + part + ".xml", Story("hdr", Paragraph("")));
  }
  builder.DocumentRelationship("rIdA", std::string(kRel) + "header", "a.xml");
  builder.DocumentRelationship("rIdB", std::string(kRel) + "footer", "b.xml");
  builder.DocumentRelationship("rIdC", std::string(kRel) + "header", "c.xml");
  TempFolder folder;
  builder.WriteTo(folder / "d.docx");
  PosixFileSystem fs;
  auto document = WordPackage::Open(fs, PackageSettings{}, (folder / "d.docx").string(), "d.docx");
  ASSERT_TRUE(document);
  EXPECT_EQ(*(*document)->StoryParts(), (std::vector<std::string>{"word/document.xml", "word/b.xml",
                                                                  "word/c.xml", "word/a.xml"}));
}

// One reference to a default header; the id must belong to a relationship of the package, or there
// is no part to find.
std::string HeaderReference(std::string_view id) {
  return "<w:headerReference w:type=\"default\" r:id=\"" + std::string(id) + "\"/>";
}

// A paragraph that ends a section whose header is relationship id.
std::string SectionEnd(std::string_view id) {
  return Paragraph("<w:pPr><w:sectPr>" + HeaderReference(id) + "</w:sectPr></w:pPr>");
}

// A body with section breaks in content controls and the order of header parts it must lead to.
struct SectionCase {
  const char* name;
  std::string body;  // inside w:body, before its own w:sectPr (header rIdA)
  // Part names without folder and extension. All five headers must be listed, as those that no
  // section refers to follow at the end.
  std::vector<std::string> parts;
};
// Prints the name alone, which also keeps the body out of the test output: in the deepest row it
// is many megabytes long.
void PrintTo(const SectionCase& row, std::ostream* out) { *out << row.name; }

class SectionsInContentControls : public ::testing::TestWithParam<SectionCase> {};

TEST_P(SectionsInContentControls, CountInDocumentOrder) {
  PackageBuilder builder;
  // The body's own section closes every row and refers to header A, so "a" comes after the
  // sections of the row itself.
  builder.Part("word/document.xml",
               Story("document", "<w:body>" + GetParam().body + "<w:sectPr>" +
                                     HeaderReference("rIdA") + "</w:sectPr></w:body>"));
  // Every row gets all five headers with their relationships, whether its body refers to them or
  // not. The unused ones come out in this order: with only C and A in use the list ends in b, d,
  // e.
  for (const auto& [id, part] : std::vector<std::pair<std::string, std::string>>{
           {"rIdA", "a"}, {"rIdB", "b"}, {"rIdC", "c"}, {"rIdD", "d"}, {"rIdE", "e"}}) {
    builder.Part("word/" + part + ".xml", Story("hdr", Paragraph("")));
    builder.DocumentRelationship(id, std::string(kRel) + "header", part + ".xml");
  }
  TempFolder folder;
  builder.WriteTo(folder / "d.docx");
  PosixFileSystem fs;
  auto document = WordPackage::Open(fs, PackageSettings{}, (folder / "d.docx").string(), "d.docx");
  ASSERT_TRUE(document) << document.error().description;
  auto parts = (*document)->StoryParts();
  ASSERT_TRUE(parts) << parts.error().description;
  std::vector<std::string> expected{"word/document.xml"};
  for (const std::string& part : GetParam().parts) expected.push_back("word/" + part + ".xml");
  EXPECT_EQ(*parts, expected);
}

// Wraps the content in depth controls, written with two loops and not by recursion. Each level
// adds 21 bytes of opening and 23 of closing tags, so a million levels make about 44 MB. A reader
// that called itself for each level would risk running out of stack.
std::string Nested(int depth, const std::string& inside) {
  std::string xml;
  for (int i = 0; i < depth; ++i) xml += "<w:sdt><w:sdtContent>";
  xml += inside;
  for (int i = 0; i < depth; ++i) xml += "</w:sdtContent></w:sdt>";
  return xml;
}

// The second row names C before B, so an order taken from the ids would fail. The names become
// parts of test names and must consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Bodies, SectionsInContentControls,
                         ::testing::Values(
                             // A section break directly in the control, outside its content, is no
                             // block: its header counts only with those no section refers to.
                             SectionCase{"controls_inside_controls",
                                         "<w:sdt><w:sdtPr/><w:sectPr>" + HeaderReference("rIdE") +
                                             "</w:sectPr><w:sdtContent>" + SectionEnd("rIdB") +
                                             Nested(1, SectionEnd("rIdC")) + SectionEnd("rIdD") +
                                             "</w:sdtContent></w:sdt>",
                                         {"b", "c", "d", "a", "e"}},
                             SectionCase{"two_contents_in_one_control",
                                         "<w:sdt><w:sdtContent>" + SectionEnd("rIdC") +
                                             "</w:sdtContent><w:sdtContent>" + SectionEnd("rIdB") +
                                             "</w:sdtContent></w:sdt>" + SectionEnd("rIdD"),
                                         {"c", "b", "d", "a", "e"}},
                             SectionCase{"a_million_nested_controls",
                                         Nested(1000000, SectionEnd("rIdC")),
                                         {"c", "a", "b", "d", "e"}}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(Fields, EveryStoryShowsTheNewValuesAndUntouchedPartsStayRaw) {
  TempFolder folder;
  const auto path = folder / "diplom.docx";
  DiplomaDocument().WriteTo(path);
  // The entries are read before the engine opens the file, to be compared at the end with the
  // entries of the saved one.
  const std::vector<RawEntry> before = testing::ReadRawEntries(path);
  // The provider is a temporary and is gone after this statement, so the application has to work
  // without it from here on.
  word::ApplicationPtr word = EmbeddedProvider().CreateInstance();
  auto document = word->DocumentsOpen(path.string());
  ASSERT_TRUE(document) << document.error().description;
  auto count = (*document)->FieldCount();
  ASSERT_TRUE(count) << count.error().description;
  // body 3, three headers 1 each, the text box twice, footnotes 1
  EXPECT_EQ(*count, 9);
  // Every update must succeed, that of the PAGE field included, although its result stays as it
  // is.
  for (int index = 0; index < *count; ++index) {
    EXPECT_TRUE((*document)->UpdateField(index)) << "field " << index;
  }
  ASSERT_TRUE((*document)->Save());

  const std::string body = *testing::ReadEntry(path, "word/document.xml");
  EXPECT_NE(body.find("Новая тема"), std::string::npos) << "looked up ignoring case";
  EXPECT_EQ(body.find("старая тема"), std::string::npos);
  EXPECT_NE(body.find("ИС-41"), std::string::npos);
  EXPECT_NE(body.find("<w:t>1</w:t>"), std::string::npos) << "PAGE keeps its result";
  EXPECT_NE(testing::ReadEntry(path, "word/header1.xml")->find("ИС-41"), std::string::npos);
  EXPECT_NE(testing::ReadEntry(path, "word/header2.xml")->find("Иванов И. И."), std::string::npos)
      << "first-page header";
  EXPECT_NE(testing::ReadEntry(path, "word/header3.xml")->find("Новая тема"), std::string::npos)
      << "even header";
  // The footer holds the value twice, once in the drawing and once in the fallback. A refresh of
  // one branch alone would give 1.
  EXPECT_EQ(Count(*testing::ReadEntry(path, "word/footer1.xml"), "ВКР.07ПЗ"), 2u)
      << "both branches of the text box";
  EXPECT_NE(testing::ReadEntry(path, "word/footnotes.xml")->find("2026"), std::string::npos);

  const std::vector<RawEntry> after = testing::ReadRawEntries(path);
  // Entries are compared by position, so the number of entries and then each name must match
  // before their contents mean anything.
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].name, before[i].name);
    const std::string& name = before[i].name;
    // These are the entries that hold no changed field. The body, headers 1 to 3, the footer and
    // the footnotes do change and are checked by name only.
    const bool unchanged = name == "word/styles.xml" || name == "word/header4.xml" ||
                           name == "docProps/custom.xml" || name == "[Content_Types].xml" ||
                           name == "_rels/.rels" || name == "word/_rels/document.xml.rels";
    if (unchanged) {
      EXPECT_EQ(after[i], before[i]) << name << " had nothing to change";
    }
  }
}

// A changed story is written with only its changed paragraphs serialised anew, whatever its
// size: the field shows the new value and every other paragraph keeps its bytes as read.
struct StorySizeCase {
  const char* name;
  int filler_paragraphs;
};

// One test body for both sizes, so that a small and a very large story are held to the same
// result.
class StorySize : public ::testing::TestWithParam<StorySizeCase> {};

TEST_P(StorySize, TheFieldShowsTheNewValueAndTheRestReadsTheSame) {
  const StorySizeCase& row = GetParam();
  TempFolder folder;
  const auto path = folder / "d.docx";
  // A character reference reads as the letter it stands for: written anew, it would become one.
  const std::string filler = Paragraph("<w:r><w:t>Абзац R&amp;D &#x41;</w:t></w:r>");
  // The only field stands in the first paragraph, so every filler paragraph after it is one the
  // save has no reason to touch.
  std::string body = Paragraph(Complex("тема", "прежняя"));
  // Reserves the final size at once, so that the long body is not copied again and again as it
  // grows.
  body.reserve(filler.size() * static_cast<std::size_t>(row.filler_paragraphs) + body.size());
  for (int i = 0; i < row.filler_paragraphs; ++i) body += filler;
  PackageBuilder::Document(body)
      .CustomProperties(TextProperty(2, "тема", "Новая тема"))
      .WriteTo(path);
  {
    // The block releases the document and then the application before the file is read, so the
    // checks below see only what Save wrote.
    word::ApplicationPtr word = EmbeddedProvider().CreateInstance();
    auto document = word->DocumentsOpen(path.string());
    ASSERT_TRUE(document) << document.error().description;
    ASSERT_EQ(*(*document)->FieldCount(), 1);
    ASSERT_TRUE((*document)->UpdateField(0));
    ASSERT_TRUE((*document)->Save());
  }
  const std::string saved = *testing::ReadEntry(path, "word/document.xml");
  // The angle brackets make sure the value is the whole text of its element and not a part of a
  // longer one.
  EXPECT_NE(saved.find(">Новая тема<"), std::string::npos);
  EXPECT_EQ(saved.find("прежняя"), std::string::npos);
  // Counts the filler paragraphs up to the letter, and the next check counts those that still have
  // the reference after it. If paragraphs were written anew, this count would still hold while the
  // other fell, as the reference would have become a plain "A".
  EXPECT_EQ(Count(saved, "Абзац R&amp;D "), static_cast<std::size_t>(row.filler_paragraphs));
  EXPECT_EQ(Count(saved, "Абзац R&amp;D &#x41;"), static_cast<std::size_t>(row.filler_paragraphs));
  // What the next open reads: the same paragraphs.
  word::ApplicationPtr word = EmbeddedProvider().CreateInstance();
  auto reopened = word->DocumentsOpen(path.string());
  ASSERT_TRUE(reopened) << reopened.error().description;
  EXPECT_EQ(*(*reopened)->FieldCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StorySize,
    ::testing::Values(StorySizeCase{"a_small_story_keeps_every_other_byte", 1000},
                      // Over 16 MiB of markup.
                      StorySizeCase{"a_story_of_many_megabytes_keeps_every_other_byte_too",
                                    400000}),
    [](const auto& row) { return std::string(row.param.name); });

// The first field names a property the document does not have, the second one that it has. The
// failure must belong to the first alone.
TEST(Fields, UnknownPropertyFailsTheUpdateAndKeepsTheResult) {
  TempFolder folder;
  const auto path = folder / "d.docx";
  PackageBuilder::Document(Paragraph(Complex("нет-такого", "прежний результат")) +
                           Paragraph(Complex("тема", "x")))
      .CustomProperties(TextProperty(2, "тема", "Тема"))
      .WriteTo(path);
  word::ApplicationPtr word = EmbeddedProvider().CreateInstance();
  auto document = word->DocumentsOpen(path.string());
  ASSERT_TRUE(document);
  ASSERT_EQ(*(*document)->FieldCount(), 2);
  auto unknown = (*document)->UpdateField(0);
  ASSERT_FALSE(unknown);
  // The caller gets a number of its own for this case and a description that names the property,
  // so that a user can find the field.
  EXPECT_EQ(unknown.error().number, word::Number(word::ErrorCode::kUnknownPropertyInField));
  EXPECT_NE(unknown.error().description.find("нет-такого"), std::string::npos)
      << unknown.error().description;
  // A failed update neither blocks the next one nor the save, and the saved body keeps the old
  // result of the first field.
  ASSERT_TRUE((*document)->UpdateField(1));
  ASSERT_TRUE((*document)->Save());
  const std::string body = *testing::ReadEntry(path, "word/document.xml");
  EXPECT_NE(body.find("прежний результат"), std::string::npos);
  EXPECT_NE(body.find(">Тема<"), std::string::npos);
}

// A paragraph that binds the main namespace to a prefix of its own, and field characters that
// do inside a w:p: their fields are listed, refreshed and saved like any other.
TEST(Fields, AFieldUnderAnotherPrefixOfTheMainNamespaceIsRefreshed) {
  const std::string main = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  std::string x_paragraph = Paragraph(Complex("тема", "старая x"));
  // Renames every prefix in the paragraph, on elements and attributes alike. The search may go on
  // at the same place because the text put there no longer contains "w:".
  for (std::size_t at = x_paragraph.find("w:"); at != std::string::npos;
       at = x_paragraph.find("w:", at)) {
    x_paragraph.replace(at, 2, "x:");
  }
  // Position 4 is right behind "<x:p", so the declaration lands in the paragraph's opening tag and
  // covers everything inside it.
  x_paragraph.insert(4, " xmlns:x=\"" + main + "\"");  // "<x:p xmlns:x=…>"
  std::string y_chars = Paragraph(Complex("тема", "старая y"));
  for (std::size_t at = y_chars.find("w:fldChar w:fldCharType"); at != std::string::npos;
       at = y_chars.find("w:fldChar w:fldCharType", at)) {
    // The text replaced is 23 bytes long: 9 for the element, one space and 13 for the attribute.
    // These elements are empty and have no closing tag that would need the new prefix as well, and
    // the new text no longer matches the search, so the loop ends.
    y_chars.replace(at, 23, "y:fldChar xmlns:y=\"" + main + "\" y:fldCharType");
  }
  TempFolder folder;
  const auto path = folder / "d.docx";
  PackageBuilder::Document(x_paragraph + y_chars)
      .CustomProperties(TextProperty(2, "тема", "Тема"))
      .WriteTo(path);
  word::ApplicationPtr word = EmbeddedProvider().CreateInstance();
  auto document = word->DocumentsOpen(path.string());
  ASSERT_TRUE(document);
  // Had the fields been found by the prefix "w" and not by the namespace, fewer than two would be
  // counted.
  ASSERT_EQ(*(*document)->FieldCount(), 2) << "a field under another prefix is not listed";
  for (int i = 0; i < 2; ++i) ASSERT_TRUE((*document)->UpdateField(i)) << i;
  ASSERT_TRUE((*document)->Save());
  // The same application opens the file again below, so the document is closed first.
  ASSERT_TRUE((*document)->Close());
  const std::string body = *testing::ReadEntry(path, "word/document.xml");
  EXPECT_EQ(body.find("старая"), std::string::npos) << body;
  auto reopened = word->DocumentsOpen(path.string());
  ASSERT_TRUE(reopened);
  ASSERT_EQ(*(*reopened)->FieldCount(), 2);
  // Reads the instructions from the saved file, to see that they came through the save with the
  // name of the property.
  for (int i = 0; i < 2; ++i) {
    const auto code = (*reopened)->FieldCode(i);
    ASSERT_TRUE(code);
    EXPECT_NE(code->find("тема"), std::string::npos) << *code;
  }
}

TEST(Fields, FieldsAlreadyCurrentWriteNothing) {
  TempFolder folder;
  const auto path = folder / "d.docx";
  PackageBuilder::Document(Paragraph(Complex("тема", "Тема")))
      .CustomProperties(TextProperty(2, "тема", "Тема"))
      .WriteTo(path);
  // The whole file is kept, not single entries: a save with nothing changed must leave even the
  // archive around the parts as it was.
  const std::string bytes = testing::ReadFile(path);
  word::ApplicationPtr word = EmbeddedProvider().CreateInstance();
  auto document = word->DocumentsOpen(path.string());
  ASSERT_EQ(*(*document)->FieldCount(), 1);
  ASSERT_TRUE((*document)->UpdateField(0));
  ASSERT_TRUE((*document)->Save());
  // Compares inside EXPECT_TRUE, so that a failure does not print two binary files.
  EXPECT_TRUE(testing::ReadFile(path) == bytes) << "nothing changed, nothing written";
}

TEST(Fields, AChangeOnlyInsideAnotherFieldsInstructionIsSaved) {
  // The nested field names the property the outer one shows. Its new result differs in
  // case only, which leaves the outer field as it was: the part changed all the same.
  TempFolder folder;
  const auto path = folder / "d.docx";
  // The outer instruction stops after the keyword. The nested field put in next supplies the name,
  // and outer_end goes on with the separator and the result.
  const std::string outer_begin =
      "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\">"
      " DOCPROPERTY </w:instrText></w:r>";
  const std::string outer_end =
      "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>Тема</w:t></w:r>"
      "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
  // «ключ» holds "ТЕМА", so the nested result changes from "тема" to "ТЕМА". The outer field then
  // names "ТЕМА", which matches the property "тема" without regard to case and gives "Тема", the
  // text it shows already.
  PackageBuilder::Document(Paragraph(outer_begin + Complex("ключ", "тема") + outer_end))
      .CustomProperties(TextProperty(2, "ключ", "ТЕМА") + TextProperty(3, "тема", "Тема"))
      .WriteTo(path);
  word::ApplicationPtr word = EmbeddedProvider().CreateInstance();
  auto document = word->DocumentsOpen(path.string());
  ASSERT_TRUE(document) << document.error().description;
  ASSERT_EQ(*(*document)->FieldCount(), 2);
  // One call for field 0 is all that is made, yet the saved part must hold the nested field's new
  // result. A save that only looked for changes in the outer result would skip the part.
  ASSERT_TRUE((*document)->UpdateField(0));
  ASSERT_TRUE((*document)->Save());
  const std::string saved = *testing::ReadEntry(path, "word/document.xml");
  EXPECT_NE(saved.find("<w:t>ТЕМА</w:t>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<w:t>Тема</w:t>"), std::string::npos) << saved;
}

TEST(Fields, MultiLineValueReachesTheField) {
  TempFolder folder;
  const auto path = folder / "d.docx";
  PackageBuilder::Document(Paragraph(Complex("тема", "x")))
      .CustomProperties(TextProperty(2, "тема", "x"))
      .WriteTo(path);
  word::ApplicationPtr word = EmbeddedProvider().CreateInstance();
  auto document = word->DocumentsOpen(path.string());
  // The value is set in the open document and not saved before the update, so the field has to see
  // the property as it stands in memory.
  ASSERT_TRUE((*document)->SetCustomProperty("тема", std::string("Первая строка\r\nвторая")));
  ASSERT_TRUE((*document)->UpdateField(0));
  ASSERT_TRUE((*document)->Save());
  const std::string body = *testing::ReadEntry(path, "word/document.xml");
  EXPECT_NE(body.find("Первая строка"), std::string::npos);
  // A raw line end in the text of a run would be read as white space, so the break must be saved
  // as an element of its own.
  EXPECT_NE(body.find("<w:br/>"), std::string::npos) << body;
}

}  // namespace
}  // namespace engine
