// Random field shapes, from a fixed seed: whatever the markup (fields open over paragraphs,
// nested, unterminated, stray ends, text boxes, bookmarks, deletions), updating never breaks
// the part, and a second update finds nothing to do.

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FuzzChecks.h"
#include "StoryXml.h"
#include "engine/core/Xml.h"
#include "engine/core/XmlPatch.h"

namespace {

using engine::FieldUpdate;
using engine::StoryFields;
using namespace fields_test;

// One random story: a run of paragraphs built from the pieces fields are made of.
std::string RandomBody(std::mt19937& random) {
  const std::vector<std::string> pieces = {
      Begin(),
      Begin(" w:fldLock=\"1\""),
      Code(" DOCPROPERTY тема "),
      Code(" DOCPROPERTY \"группа\" \\* CHARFORMAT ", "<w:rPr><w:i/></w:rPr>"),
      Code(" DOCPROPERTY нет "),
      Code(" PAGE "),
      Code(" DOCPROPERTY дата \\@ \"d MMMM yyyy\" \\* Upper "),
      Separate(),
      End(),
      TextRun("текст"),
      TextRun(" два ", "<w:rPr><w:b/></w:rPr>"),
      "<w:r><w:fldChar w:fldCharType=\"separate\"/><w:t>x</w:t><w:fldChar "
      "w:fldCharType=\"end\"/></w:r>",
      "<w:bookmarkStart w:id=\"1\" w:name=\"a\"/>",
      "<w:bookmarkEnd w:id=\"1\"/>",
      "<w:proofErr w:type=\"spellStart\"/>",
      "<w:r><w:commentReference w:id=\"0\"/></w:r>",
      "<w:fldSimple w:instr=\" DOCPROPERTY тема \">" + TextRun("старая") + "</w:fldSimple>",
      "<w:del w:id=\"2\" w:author=\"a\">" + Begin() + Separate() + End() + "</w:del>",
      "<w:hyperlink w:anchor=\"x\">" + TextRun("ссылка") + End() + "</w:hyperlink>",
      "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:txbxContent>" +
          Paragraph(Begin() + Code(" DOCPROPERTY тема ") + Separate()) +
          "</w:txbxContent></mc:Choice><mc:Fallback><w:txbxContent>" +
          Paragraph(Field(" DOCPROPERTY тема ", TextRun("x"))) +
          "</w:txbxContent></mc:Fallback></mc:AlternateContent></w:r>",
      // Markup a parse evens out, and tags hidden where only a reader of XML sees through them.
      "<!-- a > b </w:p> -->",
      "<?pi </w:p> ?>",
      "<w:r><w:t><![CDATA[x</w:p>y]]></w:t></w:r>",
      "<w:bookmarkStart w:id='3' w:name=\"b&gt;/\"  />",
  };
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<int> count(0, 6);
  std::string body;
  const int paragraphs = 1 + count(random) / 2;
  for (int p = 0; p < paragraphs; ++p) {
    const bool table = count(random) == 0;
    body += table ? "<w:tbl><w:tr><w:tc><w:p>" : "<w:p>";
    if (count(random) == 0) body += "<w:pPr><w:sectPr/></w:pPr>";
    for (int n = count(random) + count(random); n > 0; --n) body += pieces[piece(random)];
    body += table ? "</w:p></w:tc></w:tr></w:tbl>" : "</w:p>";
  }
  return body;
}

TEST(FieldShapesTest, UpdatingNeverBreaksThePartAndReachesAFixedPoint) {
  const Properties properties = {{"тема", std::string("Новая\r\nтема")},
                                 {"группа", std::string("ИВТ-1\tА")},
                                 {"дата", word::DateTime{2024, 2, 29, 0, 0, 0}}};
  const engine::PropertyLookup lookup = LookupIn(properties);
  std::mt19937 random(20241229);
  for (int story = 0; story < 3000; ++story) {
    const std::string body = RandomBody(random);
    SCOPED_TRACE(body);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(Story(body).c_str(), kParseOptions));
    StoryFields fields = StoryFields::Scan(document);
    // Last to first as well as first to last: an inner field may be updated before the
    // field whose result holds it.
    for (int i = fields.Count() - 1; i >= 0; --i) (void)fields.Update(i, lookup);
    for (int i = 0; i < fields.Count(); ++i) (void)fields.Update(i, lookup);

    const std::string once = Saved(document);
    pugi::xml_document reread;
    ASSERT_TRUE(reread.load_string(once.c_str(), kParseOptions)) << once;
    StoryFields again = StoryFields::Scan(reread);
    for (int i = 0; i < again.Count(); ++i) {
      ASSERT_NE(again.Update(i, lookup), FieldUpdate::kUpdated) << again.Instruction(i) << "\n"
                                                                << once;
    }
    ASSERT_EQ(Saved(reread), once);
  }
}

// The save writes only the paragraphs that changed where it can tell that nothing else did:
// read again, that must be the part a whole write makes. Both ways must come up in the run.
TEST(FieldShapesTest, WritingOnlyTheChangedParagraphsReadsAsTheWholePart) {
  const Properties properties = {{"тема", std::string("Новая & <тема>")},
                                 {"группа", std::string("ИВТ-1\tА")},
                                 {"дата", word::DateTime{2024, 2, 29, 0, 0, 0}}};
  const engine::PropertyLookup lookup = LookupIn(properties);
  std::mt19937 random(20261225);
  int patched = 0;
  int whole_only = 0;
  for (int story = 0; story < 3000; ++story) {
    const std::string body = RandomBody(random);
    SCOPED_TRACE(body);
    auto part = engine::ParseXml(Story(body), engine::KeepOriginal::kYes);
    ASSERT_TRUE(part);
    StoryFields fields = StoryFields::Scan((*part)->doc);
    for (int i = fields.Count() - 1; i >= 0; --i) (void)fields.Update(i, lookup);
    for (int i = 0; i < fields.Count(); ++i) (void)fields.Update(i, lookup);
    if (!fields.Changed()) continue;
    const auto paragraphs = fields.ChangedParagraphs();
    const auto ranges = paragraphs ? engine::PlanPatch(**part, *paragraphs)
                                   : std::optional<std::vector<engine::PatchRange>>();
    if (!ranges) {
      ++whole_only;
      continue;
    }
    ++patched;
    ASSERT_EQ(fuzz::PatchDisagreement(**part, *ranges, engine::SerializeRaw(**part)), "");
  }
  EXPECT_GT(patched, 0);
  EXPECT_GT(whole_only, 0);
}

}  // namespace
