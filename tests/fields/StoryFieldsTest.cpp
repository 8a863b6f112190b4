/*
 * Runs StoryFields against small Word stories and checks what a refresh writes, what it leaves
 * alone and what it reports. A test builds a body from XML fragments, parses it with pugixml,
 * scans it into a numbered list of fields, then calls Update by number with a property lookup.
 * Updates edit the scanned document in place, so results are read back by saving that same
 * document. Tables cover updating, values already shown and scanning; the single tests cover a
 * foreign prefix, bad indexes, text boxes and very deep nesting.
 */
#include "engine/fields/StoryFields.h"

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StoryXml.h"

namespace {

using engine::FieldUpdate;
using engine::StoryFields;
using namespace fields_test;

// Three distinct formattings. Giving the code run and the result runs different ones lets a row
// show which run the new text took its properties from.
const std::string kBold = "<w:rPr><w:b/></w:rPr>";
const std::string kItalic = "<w:rPr><w:i/></w:rPr>";
const std::string kSmall = "<w:rPr><w:sz w:val=\"16\"/></w:rPr>";

// The canonical form of a body: parsed and saved as the engine does.
std::string Canonical(const std::string& body) {
  // Expected bodies take the same parse and save as the document under test, so spelling
  // differences such as an empty w:pPr pair against a self-closed one do not fail a row.
  pugi::xml_document document;
  // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile in a
  // function that returns a string. A malformed expectation still fails, with its body printed.
  EXPECT_TRUE(document.load_string(Story(body).c_str(), kParseOptions)) << body;
  return BodyOf(document);
}

std::string SavedDocument(const pugi::xml_document& document) { return Saved(document); }

// Calls Update for each index in rising order, which is document order with an outer field ahead
// of those nested in it. A status is what that call found at that moment: a nested DOCPROPERTY
// field already refreshed or removed by its outer field's update reports kUnchanged.
std::vector<FieldUpdate> UpdateAll(StoryFields& fields, const Properties& properties) {
  std::vector<FieldUpdate> statuses;
  const engine::PropertyLookup lookup = LookupIn(properties);
  for (int i = 0; i < fields.Count(); ++i) statuses.push_back(fields.Update(i, lookup));
  return statuses;
}

// One story, the properties to refresh it from and the outcome. The test derives the expected
// Changed() flag from the statuses, so it has no member here.
struct UpdateCase {
  std::string name;
  std::string body;
  Properties properties;
  // One per field found, in scan order, nested fields included; a missing or extra field fails the
  // row even if the text comes out right. An empty list claims that the scan finds no field.
  std::vector<FieldUpdate> statuses;
  std::string expected;  // the body after the update; "" when it must not change
};

void PrintTo(const UpdateCase& row, std::ostream* out) { *out << row.name; }

// Name in quotes plus MERGEFORMAT. With this switch the new text takes the properties of the first
// old result run, which is also what happens with no switch at all.
const std::string kTopic = " DOCPROPERTY \"тема\" \\* MERGEFORMAT ";

std::vector<UpdateCase> UpdateCases() {
  const Properties topic = {{"тема", std::string("Новая тема")}};
  // Bookmark marks are empty elements that stand beside runs. An update replaces the old runs
  // between them and keeps the marks, so the bookmark still encloses the new text.
  const std::string bookmark_start = "<w:bookmarkStart w:id=\"1\" w:name=\"Тема\"/>";
  const std::string bookmark_end = "<w:bookmarkEnd w:id=\"1\"/>";
  // A complete field of a kind that is not refreshed. On its own it must keep its 3; inside the
  // result of a DOCPROPERTY field it goes with the old result, and in both cases its status is
  // kNotDocProperty.
  const std::string nested_page = Begin() + Code(" PAGE ") + Separate() + TextRun("3") + End();
  const std::string text_box_field = Paragraph(Field(kTopic, TextRun("старая")));
  const std::string new_text_box_field = Paragraph(Field(kTopic, TextRun("Новая тема")));
  // A text box is stored twice, as a drawing in mc:Choice and as older VML in mc:Fallback, and a
  // reader shows one of them. Both copies hold their own field, so the row expects two statuses
  // and new text in both; refreshing one would leave readers of the other with the stale text.
  auto text_box = [](const std::string& choice, const std::string& fallback) {
    return Paragraph(
        "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wps:wsp><wps:txbx>"
        "<w:txbxContent>" +
        choice +
        "</w:txbxContent></wps:txbx></wps:wsp></w:drawing></mc:Choice><mc:Fallback><w:pict>"
        "<v:shape><v:textbox><w:txbxContent>" +
        fallback + "</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback>" +
        "</mc:AlternateContent></w:r>");
  };
  // A w:sectPr inside paragraph properties ends a section at that paragraph, so the paragraph
  // cannot be dropped without losing its page settings. When only the last result paragraph has
  // one, the merged paragraph takes those properties; when two have one, the paragraphs stay
  // apart, the new text goes into the first and the others are emptied of old text.
  const std::string section = "<w:pPr><w:sectPr><w:pgSz w:w=\"11906\"/></w:sectPr></w:pPr>";

  // What the rows fix about a refresh: the old result becomes one run, and its spelling marks,
  // content controls and nested fields go with it, while bookmarks, comment ranges and the comment
  // reference stay. A result over several paragraphs is folded into the first, and text after the
  // end mark joins it, unless the start and the end lie in different containers, as when one is in
  // a table cell. kLocked also covers a field with no usable end and one inside a tracked
  // deletion. An unknown property name keeps the old result.
  return {
      {"QuotedName",
       Paragraph(TextRun("Тема: ") + Field(kTopic, TextRun("старая", kBold))),
       topic,
       {FieldUpdate::kUpdated},
       Paragraph(TextRun("Тема: ") + Field(kTopic, TextRun("Новая тема", kBold)))},
      {"UnquotedName",
       Paragraph(Field(" DOCPROPERTY тема ", TextRun("старая"))),
       topic,
       {FieldUpdate::kUpdated},
       Paragraph(Field(" DOCPROPERTY тема ", TextRun("Новая тема")))},
      {"InstructionSplitOverRuns",
       Paragraph(Begin() + Code(" DOCPRO") + Code("PERTY \"те") + Code("ма\" \\* Up") +
                 Code("per ") + Separate() + TextRun("x") + End()),
       {{"тема", std::string("иванов")}},
       {FieldUpdate::kUpdated},
       Paragraph(Begin() + Code(" DOCPRO") + Code("PERTY \"те") + Code("ма\" \\* Up") +
                 Code("per ") + Separate() + TextRun("ИВАНОВ") + End())},
      {"NoSeparateGetsOneInCodeFormatting",
       Paragraph(Begin() + Code(" DOCPROPERTY тема ", kItalic) + End()),
       topic,
       {FieldUpdate::kUpdated},
       Paragraph(Begin() + Code(" DOCPROPERTY тема ", kItalic) + "<w:r>" + kItalic +
                 "<w:fldChar w:fldCharType=\"separate\"/></w:r>" + TextRun("Новая тема", kItalic) +
                 End())},
      {"RunsAndProofingMarksBecomeOneRun",
       Paragraph(Begin() + Code(kTopic) + Separate() + "<w:proofErr w:type=\"spellStart\"/>" +
                 TextRun("i", kSmall) + "<w:proofErr w:type=\"spellEnd\"/>" +
                 TextRun(" will be ", kBold) + TextRun("spllchecked!") + End()),
       topic,
       {FieldUpdate::kUpdated},
       Paragraph(Field(kTopic, TextRun("Новая тема", kSmall)))},
      {"SameTextOverTwoRunsIsRewritten",
       Paragraph(Field(kTopic, TextRun("Новая ", kBold) + TextRun("тема", kBold))),
       topic,
       {FieldUpdate::kUpdated},
       Paragraph(Field(kTopic, TextRun("Новая тема", kBold)))},
      {"ResultOverParagraphsCollapsesIntoTheFirst",
       "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr>" + TextRun("До ") + Begin() + Code(kTopic) +
           Separate() + TextRun("строка 1") + "</w:p>" + Paragraph(TextRun("строка 2")) +
           "<w:p><w:pPr><w:jc w:val=\"right\"/></w:pPr>" + TextRun("строка 3") + End() +
           TextRun(" после") + "</w:p>" + Paragraph(TextRun("Дальше")),
       topic,
       {FieldUpdate::kUpdated},
       "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr>" + TextRun("До ") +
           Field(kTopic, TextRun("Новая тема")) + TextRun(" после") + "</w:p>" +
           Paragraph(TextRun("Дальше"))},
      {"SectionBreakOfTheLastResultParagraphIsKept",
       Paragraph(Begin() + Code(kTopic) + Separate() + TextRun("a")) + "<w:p>" + section +
           TextRun("b") + End() + "</w:p>",
       topic,
       {FieldUpdate::kUpdated},
       "<w:p>" + section + Field(kTopic, TextRun("Новая тема")) + "</w:p>"},
      {"TwoSectionBreaksKeepTheirParagraphs",
       Paragraph(Begin() + Code(kTopic) + Separate() + TextRun("a")) + "<w:p>" + section +
           TextRun("b") + "</w:p><w:p>" + section + TextRun("c") + End() + "</w:p>",
       topic,
       {FieldUpdate::kUpdated},
       Paragraph(Begin() + Code(kTopic) + Separate() + TextRun("Новая тема")) + "<w:p>" + section +
           "</w:p><w:p>" + section + End() + "</w:p>"},
      {"ContentControlInTheResultGoesWithIt",
       Paragraph(Field(kTopic, "<w:sdt><w:sdtPr><w:alias w:val=\"x\"/></w:sdtPr><w:sdtContent>" +
                                   TextRun("старая") + "</w:sdtContent></w:sdt>")),
       topic,
       {FieldUpdate::kUpdated},
       Paragraph(Field(kTopic, TextRun("Новая тема")))},
      {"EndInsideAHyperlink",
       Paragraph(Begin() + Code(kTopic) + Separate() + "<w:hyperlink w:anchor=\"x\">" +
                 TextRun("старая") + End() + TextRun(" ссылка") + "</w:hyperlink>"),
       topic,
       {FieldUpdate::kUpdated},
       Paragraph(Begin() + Code(kTopic) + Separate() + TextRun("Новая тема") +
                 "<w:hyperlink w:anchor=\"x\">" + End() + TextRun(" ссылка") + "</w:hyperlink>")},
      {"ResultLeavingATableCellKeepsTheParagraphs",
       "<w:tbl><w:tr><w:tc>" + Paragraph(Begin() + Code(kTopic) + Separate() + TextRun("a")) +
           "</w:tc></w:tr></w:tbl>" + Paragraph(TextRun("b") + End() + TextRun(" после")),
       topic,
       {FieldUpdate::kUpdated},
       "<w:tbl><w:tr><w:tc>" +
           Paragraph(Begin() + Code(kTopic) + Separate() + TextRun("Новая тема")) +
           "</w:tc></w:tr></w:tbl>" + Paragraph(End() + TextRun(" после"))},
      {"BookmarkAroundTheResultStillEnclosesIt",
       Paragraph(Field(kTopic, bookmark_start + TextRun("старая") + bookmark_end)),
       topic,
       {FieldUpdate::kUpdated},
       Paragraph(Field(kTopic, bookmark_start + TextRun("Новая тема") + bookmark_end))},
      {"CommentRangeOverParagraphsSurvives",
       Paragraph(Begin() + Code(kTopic) + Separate() + "<w:commentRangeStart w:id=\"0\"/>" +
                 TextRun("a")) +
           Paragraph(TextRun("b") + "<w:commentRangeEnd w:id=\"0\"/>" +
                     "<w:r><w:commentReference w:id=\"0\"/></w:r>") +
           Paragraph(TextRun("c") + End()),
       topic,
       {FieldUpdate::kUpdated},
       Paragraph(Begin() + Code(kTopic) + Separate() + "<w:commentRangeStart w:id=\"0\"/>" +
                 TextRun("Новая тема") + "<w:commentRangeEnd w:id=\"0\"/>" +
                 "<w:r><w:commentReference w:id=\"0\"/></w:r>" + End())},
      {"NestedFieldInTheResultGoesWithIt",
       Paragraph(Field(kTopic,
                       TextRun("до ") + Field(" DOCPROPERTY группа ", TextRun("x")) + nested_page)),
       {{"тема", std::string("Новая тема")}, {"группа", std::string("ИВТ-1")}},
       {FieldUpdate::kUpdated, FieldUpdate::kUnchanged, FieldUpdate::kNotDocProperty},
       Paragraph(Field(kTopic, TextRun("Новая тема")))},
      {"NestedFieldInTheInstructionGivesTheName",
       Paragraph(Begin() + Code(" DOCPROPERTY ") + Begin() + Code(" QUOTE тема ") + Separate() +
                 TextRun("тема") + End() + Code(" \\* Upper ") + Separate() + TextRun("старая") +
                 End()),
       {{"тема", std::string("значение")}},
       {FieldUpdate::kUpdated, FieldUpdate::kNotDocProperty},
       Paragraph(Begin() + Code(" DOCPROPERTY ") + Begin() + Code(" QUOTE тема ") + Separate() +
                 TextRun("тема") + End() + Code(" \\* Upper ") + Separate() + TextRun("ЗНАЧЕНИЕ") +
                 End())},
      {"TextBoxInChoiceAndFallback",
       text_box(text_box_field, text_box_field),
       topic,
       {FieldUpdate::kUpdated, FieldUpdate::kUpdated},
       text_box(new_text_box_field, new_text_box_field)},
      {"LockedComplexField",
       Paragraph(Begin(" w:fldLock=\"1\"") + Code(kTopic) + Separate() + TextRun("старая") + End()),
       topic,
       {FieldUpdate::kLocked},
       ""},
      {"LockedSimpleField",
       Paragraph("<w:fldSimple w:instr=\" DOCPROPERTY тема \" w:fldLock=\"true\">" +
                 TextRun("старая") + "</w:fldSimple>"),
       topic,
       {FieldUpdate::kLocked},
       ""},
      {"FieldInsideTrackedDeletion",
       Paragraph("<w:del w:id=\"1\" w:author=\"a\">" + Begin() +
                 "<w:r><w:delInstrText xml:space=\"preserve\"> DOCPROPERTY тема </w:delInstrText>"
                 "</w:r>" +
                 Separate() + "<w:r><w:delText>старая</w:delText></w:r>" + End() + "</w:del>"),
       topic,
       {FieldUpdate::kLocked},
       ""},
      {"UnknownNameKeepsTheResult",
       Paragraph(Field(" DOCPROPERTY нет-такого ", TextRun("старая"))),
       topic,
       {FieldUpdate::kUnknownProperty},
       ""},
      {"NameIsNotTrimmedOrGuessed",
       Paragraph(Field(" DOCPROPERTY \"тема \" ", TextRun("старая"))),
       topic,
       {FieldUpdate::kUnknownProperty},
       ""},
      {"OtherKindsKeepTheirResults",
       Paragraph(nested_page + Field(" TITLE ", TextRun("Заголовок")) +
                 "<w:fldSimple w:instr=\" NUMPAGES \">" + TextRun("9") + "</w:fldSimple>"),
       topic,
       {FieldUpdate::kNotDocProperty, FieldUpdate::kNotDocProperty, FieldUpdate::kNotDocProperty},
       ""},
      {"UnterminatedFieldIsLeftAlone",
       Paragraph(Begin() + Code(kTopic) + Separate() + TextRun("старая")),
       topic,
       {FieldUpdate::kLocked},
       ""},
      {"StrayEndIsIgnored",
       Paragraph(End() + Field(kTopic, TextRun("старая"))),
       topic,
       {FieldUpdate::kUpdated},
       Paragraph(End() + Field(kTopic, TextRun("Новая тема")))},
      {"SimpleField",
       Paragraph("<w:fldSimple w:instr=\" DOCPROPERTY &quot;тема&quot;  \\* MERGEFORMAT \">" +
                 TextRun("xxx", kBold) + "</w:fldSimple>"),
       topic,
       {FieldUpdate::kUpdated},
       Paragraph("<w:fldSimple w:instr=\" DOCPROPERTY &quot;тема&quot;  \\* MERGEFORMAT \">" +
                 TextRun("Новая тема", kBold) + "</w:fldSimple>")},
      {"SimpleFieldKeepsItsBookmarks",
       Paragraph("<w:fldSimple w:instr=\" DOCPROPERTY тема \">" + bookmark_start + TextRun("a") +
                 TextRun("b") + bookmark_end + "</w:fldSimple>"),
       topic,
       {FieldUpdate::kUpdated},
       Paragraph("<w:fldSimple w:instr=\" DOCPROPERTY тема \">" + bookmark_start +
                 TextRun("Новая тема") + bookmark_end + "</w:fldSimple>")},
      {"CharFormatTakesTheCodeFormatting",
       Paragraph(Begin() + Code(" DOCPROPERTY тема \\* CHARFORMAT ", kItalic) + Separate() +
                 TextRun("старая", kBold) + End()),
       topic,
       {FieldUpdate::kUpdated},
       Paragraph(Begin() + Code(" DOCPROPERTY тема \\* CHARFORMAT ", kItalic) + Separate() +
                 TextRun("Новая тема", kItalic) + End())},
      {"CharFormatRewritesSameTextInOtherFormatting",
       Paragraph(Begin() + Code(" DOCPROPERTY тема \\* CHARFORMAT ", kItalic) + Separate() +
                 TextRun("Новая тема", kBold) + End()),
       topic,
       {FieldUpdate::kUpdated},
       Paragraph(Begin() + Code(" DOCPROPERTY тема \\* CHARFORMAT ", kItalic) + Separate() +
                 TextRun("Новая тема", kItalic) + End())},
      {"MergeFormatTakesTheFirstResultRun",
       Paragraph(Begin() + Code(kTopic, kItalic) + Separate() + TextRun("а", kBold) +
                 TextRun("б", kSmall) + End()),
       topic,
       {FieldUpdate::kUpdated},
       Paragraph(Begin() + Code(kTopic, kItalic) + Separate() + TextRun("Новая тема", kBold) +
                 End())},
      {"NoSwitchTakesTheFirstResultRun",
       Paragraph(Begin() + Code(" DOCPROPERTY тема ", kItalic) + Separate() + TextRun("а", kBold) +
                 End()),
       topic,
       {FieldUpdate::kUpdated},
       Paragraph(Begin() + Code(" DOCPROPERTY тема ", kItalic) + Separate() +
                 TextRun("Новая тема", kBold) + End())},
      {"LineBreaksAndTabs",
       Paragraph(Field(kTopic, TextRun("старая"))),
       {{"тема", std::string("a\r\nb\tc\nd\re")}},
       {FieldUpdate::kUpdated},
       Paragraph(Field(kTopic,
                       "<w:r><w:t>a</w:t><w:br/><w:t>b</w:t><w:tab/><w:t>c</w:t><w:br/>"
                       "<w:t>d</w:t><w:br/><w:t>e</w:t></w:r>"))},
      {"ControlCharactersAreDropped",
       Paragraph(Field(kTopic, TextRun("старая"))),
       {{"тема", std::string("a\x01z\x1F\x7F")}},
       {FieldUpdate::kUpdated},
       Paragraph(Field(kTopic, TextRun("az\x7F")))},
      {"BlanksArePreserved",
       Paragraph(Field(kTopic, TextRun("старая"))),
       {{"тема", std::string(" два  пробела ")}},
       {FieldUpdate::kUpdated},
       Paragraph(Field(kTopic, TextRun(" два  пробела ")))},
      {"EmptyValueKeepsTheFormattingRun",
       Paragraph(Field(kTopic, TextRun("старая", kBold))),
       {{"тема", std::string()}},
       {FieldUpdate::kUpdated},
       Paragraph(Field(kTopic, "<w:r>" + kBold + "</w:r>"))},
      {"TypedValues",
       Paragraph(
           Field(" DOCPROPERTY число ", TextRun("0")) + Field(" DOCPROPERTY дробь ", TextRun("0")) +
           Field(" DOCPROPERTY флаг ", TextRun("N")) + Field(" DOCPROPERTY дата ", TextRun("0")) +
           Begin() + Code(" DOCPROPERTY дата \\@ \"d MMM") + Code("M yyyy\" ") + Separate() +
           TextRun("0") + End()),
       {{"число", std::int64_t{-42}},
        {"дробь", 2.5},
        {"флаг", true},
        {"дата", word::DateTime{2019, 6, 11, 10, 0, 0}}},
       {FieldUpdate::kUpdated, FieldUpdate::kUpdated, FieldUpdate::kUpdated, FieldUpdate::kUpdated,
        FieldUpdate::kUpdated},
       Paragraph(Field(" DOCPROPERTY число ", TextRun("-42")) +
                 Field(" DOCPROPERTY дробь ", TextRun("2,5")) +
                 Field(" DOCPROPERTY флаг ", TextRun("Y")) +
                 Field(" DOCPROPERTY дата ", TextRun("11.06.2019")) + Begin() +
                 Code(" DOCPROPERTY дата \\@ \"d MMM") + Code("M yyyy\" ") + Separate() +
                 TextRun("11 июня 2019") + End())},
      {"CaseSwitchesOnCyrillic",
       Paragraph(Field(" DOCPROPERTY имя \\* Upper ", TextRun("x")) +
                 Field(" DOCPROPERTY имя \\* Lower ", TextRun("x")) +
                 Field(" DOCPROPERTY имя \\* FirstCap ", TextRun("x")) +
                 Field(" DOCPROPERTY имя \\* Caps ", TextRun("x"))),
       {{"имя", std::string("алиев рашид Мамед оглы")}},
       {FieldUpdate::kUpdated, FieldUpdate::kUpdated, FieldUpdate::kUpdated, FieldUpdate::kUpdated},
       Paragraph(Field(" DOCPROPERTY имя \\* Upper ", TextRun("АЛИЕВ РАШИД МАМЕД ОГЛЫ")) +
                 Field(" DOCPROPERTY имя \\* Lower ", TextRun("алиев рашид мамед оглы")) +
                 Field(" DOCPROPERTY имя \\* FirstCap ", TextRun("Алиев рашид Мамед оглы")) +
                 Field(" DOCPROPERTY имя \\* Caps ", TextRun("Алиев Рашид Мамед Оглы")))},
      {"SeparateAndEndInOneRun",
       Paragraph(Begin() + Code(kTopic) +
                 "<w:r><w:fldChar w:fldCharType=\"separate\"/><w:t>старая</w:t>"
                 "<w:fldChar w:fldCharType=\"end\"/></w:r>"),
       topic,
       {FieldUpdate::kUpdated},
       Paragraph(Field(kTopic, TextRun("Новая тема")))},
      {"WholeFieldInOneRun",
       Paragraph("<w:r><w:fldChar w:fldCharType=\"begin\"/><w:instrText> DOCPROPERTY тема "
                 "</w:instrText><w:fldChar w:fldCharType=\"separate\"/><w:t>старая</w:t>"
                 "<w:fldChar w:fldCharType=\"end\"/></w:r>"),
       topic,
       {FieldUpdate::kUpdated},
       Paragraph("<w:r><w:fldChar w:fldCharType=\"begin\"/><w:instrText> DOCPROPERTY тема "
                 "</w:instrText><w:fldChar w:fldCharType=\"separate\"/></w:r>" +
                 TextRun("Новая тема") + End())},
      {"FieldAfterAMergedResultStillUpdates",
       Paragraph(Begin() + Code(kTopic) + Separate() + TextRun("a")) +
           Paragraph(TextRun("b") + End() + TextRun(", ") +
                     Field(" DOCPROPERTY группа ", TextRun("x"))),
       {{"тема", std::string("Новая тема")}, {"группа", std::string("ИВТ-1")}},
       {FieldUpdate::kUpdated, FieldUpdate::kUpdated},
       Paragraph(Field(kTopic, TextRun("Новая тема")) + TextRun(", ") +
                 Field(" DOCPROPERTY группа ", TextRun("ИВТ-1")))},
      // Text standing outside any run shows nothing and is kept where it was: the next
      // refresh must find the result current all the same.
      {"TextOutsideRunsInAResultIsKept",
       Paragraph(Begin() + Code(kTopic) + Separate() + TextRun("старая") + "r" + End()),
       topic,
       {FieldUpdate::kUpdated},
       Paragraph(Begin() + Code(kTopic) + Separate() + TextRun("Новая тема") + "r" + End())},
      {"TextOutsideRunsAsTheWholeResult",
       Paragraph("<w:r><w:fldChar w:fldCharType=\"begin\"/><w:instrText>DOCPROPERTY тема"
                 "</w:instrText><w:fldChar w:fldCharType=\"separate\"/></w:r>r" +
                 End()),
       topic,
       {FieldUpdate::kUpdated},
       Paragraph("<w:r><w:fldChar w:fldCharType=\"begin\"/><w:instrText>DOCPROPERTY тема"
                 "</w:instrText><w:fldChar w:fldCharType=\"separate\"/></w:r>r" +
                 TextRun("Новая тема") + End())},
      {"TextOutsideRunsInAResultOverTwoParagraphs",
       "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/><w:instrText>DOCPROPERTY тема"
       "</w:instrText><w:fldChar w:fldCharType=\"separate\"/></w:r>5<w:pPr></w:pPr></w:p>" +
           Paragraph(End()),
       topic,
       {FieldUpdate::kUpdated},
       "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/><w:instrText>DOCPROPERTY тема"
       "</w:instrText><w:fldChar w:fldCharType=\"separate\"/></w:r>5" +
           TextRun("Новая тема") + "<w:pPr/>" + End() + "</w:p>"},
      // Word evaluates a field nested in an instruction before the field that holds it.
      {"FieldNestedInAnInstructionIsRefreshedFirst",
       Paragraph(Begin() + Code(" DOCPROPERTY ") + Begin() + Code(" DOCPROPERTY ключ ") +
                 Separate() + TextRun("старый") + End() + Code(" ") + Separate() +
                 TextRun("старая") + End()),
       {{"ключ", std::string("тема")}, {"тема", std::string("Новая тема")}},
       {FieldUpdate::kUpdated, FieldUpdate::kUnchanged},
       Paragraph(Begin() + Code(" DOCPROPERTY ") + Begin() + Code(" DOCPROPERTY ключ ") +
                 Separate() + TextRun("тема") + End() + Code(" ") + Separate() +
                 TextRun("Новая тема") + End())},
      {"FieldNestedWithoutAResultGivesTheInstructionOne",
       Paragraph(Begin() + Code(" DOCPROPERTY ") + Begin() + Code(" DOCPROPERTY ключ ") + End() +
                 Separate() + End()),
       {{"ключ", std::string("тема")}, {"тема", std::string("Новая тема")}},
       {FieldUpdate::kUpdated, FieldUpdate::kUnchanged},
       Paragraph(Begin() + Code(" DOCPROPERTY ") + Begin() + Code(" DOCPROPERTY ключ ") +
                 Separate() + TextRun("тема") + End() + Separate() + TextRun("Новая тема") +
                 End())},
      {"FieldCharactersOutsideARunMarkNoField",
       Paragraph("<w:r><w:rPr><w:fldChar w:fldCharType=\"begin\"/><w:instrText>DOCPROPERTY тема"
                 "</w:instrText></w:rPr><w:fldChar w:fldCharType=\"end\"/></w:r>"),
       topic,
       {},
       ""},
      {"AFieldEndedInsideRunPropertiesNeverEndsAndIsLeftAlone",
       Paragraph("<w:r><w:fldChar w:fldCharType=\"begin\"/><w:instrText>DOCPROPERTY тема"
                 "</w:instrText><w:rPr><w:p><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>"
                 "</w:rPr></w:r>"),
       topic,
       {FieldUpdate::kLocked},
       ""},
      // Run properties hold no fields: one that a broken file put there is refreshed where it
      // stands and is not copied into the runs of the new result.
      {"AFieldInsideRunPropertiesIsNotCopiedIntoTheNewResult",
       Paragraph(Begin() +
                 Code(" DOCPROPERTY тема ",
                      "<w:rPr><w:b/><w:fldSimple w:instr=\" DOCPROPERTY тема \"/></w:rPr>") +
                 End()),
       topic,
       {FieldUpdate::kUpdated, FieldUpdate::kUpdated},
       Paragraph(
           Begin() +
           Code(" DOCPROPERTY тема ", "<w:rPr><w:b/><w:fldSimple w:instr=\" DOCPROPERTY тема \">" +
                                          TextRun("Новая тема") + "</w:fldSimple></w:rPr>") +
           "<w:r>" + kBold + "<w:fldChar w:fldCharType=\"separate\"/></w:r>" +
           TextRun("Новая тема", kBold) + End())},
      // Nor do paragraph properties: a field begun in them pairs with no end outside, so the
      // end stays the outer field's, and the properties go with the old result they stood in.
      {"AFieldBegunInParagraphPropertiesPairsWithNothingOutside",
       Paragraph(Begin() + Code(" DOCPROPERTY тема ") + Separate() +
                 "<w:pPr><w:r><w:fldChar w:fldCharType=\"begin\"/><w:instrText>DOCPROPERTY "
                 "тема</w:instrText></w:r></w:pPr>" +
                 TextRun("старая") + End()),
       topic,
       {FieldUpdate::kUpdated, FieldUpdate::kUnchanged},
       Paragraph(Begin() + Code(" DOCPROPERTY тема ") + Separate() + TextRun("Новая тема") +
                 End())},
      // An end smuggled into another run's content bounds no result that could be replaced.
      {"AnEndInsideAnotherRunsContentIsLeftAlone",
       Paragraph(Begin() + Code(" DOCPROPERTY тема ") + Separate() + TextRun("старая") +
                 "<w:r><w:instrText><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"
                 "</w:instrText></w:r>"),
       topic,
       {FieldUpdate::kLocked},
       ""},
      {"TextOutsideRunsInASimpleFieldIsKept",
       Paragraph("<w:fldSimple w:instr=\" DOCPROPERTY тема \">r" + TextRun("старая") +
                 "</w:fldSimple>"),
       topic,
       {FieldUpdate::kUpdated},
       Paragraph("<w:fldSimple w:instr=\" DOCPROPERTY тема \">r" + TextRun("Новая тема") +
                 "</w:fldSimple>")},
  };
}

class UpdateTest : public testing::TestWithParam<UpdateCase> {};

// Takes a row through four stages: the first update, a second one on the same scan, a third on a
// fresh scan, and a parse of the saved text. The later stages catch an update that looks right but
// does not settle, for example one that adds a run each time.
TEST_P(UpdateTest, ResultAfterUpdate) {
  const UpdateCase& row = GetParam();
  pugi::xml_document document;
  // A fatal check: pugixml can leave a partial tree after a failed parse, and later comparisons on
  // it would mean nothing.
  ASSERT_TRUE(document.load_string(Story(row.body).c_str(), kParseOptions));
  // Saved after the parse and ahead of the scan, so that the scan itself is held to changing
  // nothing when no field is updated.
  const std::string before = SavedDocument(document);

  StoryFields fields = StoryFields::Scan(document);
  EXPECT_EQ(UpdateAll(fields, row.properties), row.statuses);
  // A single kUpdated is enough to make the document changed. With kUpdated, kUnchanged,
  // kNotDocProperty the flag is expected to be true; with kLocked alone it is false.
  const bool any_updated = std::find(row.statuses.begin(), row.statuses.end(),
                                     FieldUpdate::kUpdated) != row.statuses.end();
  EXPECT_EQ(fields.Changed(), any_updated);
  // An empty expectation is a stricter check, not a skipped one: the saved document must equal the
  // earlier text byte for byte, with no pass through Canonical.
  if (row.expected.empty()) {
    EXPECT_EQ(SavedDocument(document), before);
  } else {
    EXPECT_EQ(BodyOf(document), Canonical(row.expected));
  }

  // Updating again, with the same scan or a fresh one, changes nothing.
  const std::string once = SavedDocument(document);
  // Compared with NE, because a settled field may answer kUnchanged, kLocked, kUnknownProperty or
  // kNotDocProperty depending on the row; kUpdated is the one answer that means another write.
  for (FieldUpdate status : UpdateAll(fields, row.properties)) {
    EXPECT_NE(status, FieldUpdate::kUpdated);
  }
  EXPECT_EQ(SavedDocument(document), once);
  // A fresh scan knows only what is in the tree, as when a saved file is opened again. It would
  // find a result that the first scan considers done but that does not read back as current.
  StoryFields rescanned = StoryFields::Scan(document);
  for (FieldUpdate status : UpdateAll(rescanned, row.properties)) {
    EXPECT_NE(status, FieldUpdate::kUpdated);
  }
  EXPECT_FALSE(rescanned.Changed());
  EXPECT_EQ(SavedDocument(document), once);

  // What was written is well-formed XML again.
  pugi::xml_document reparsed;
  EXPECT_TRUE(reparsed.load_string(once.c_str(), kParseOptions));
}

INSTANTIATE_TEST_SUITE_P(Fields, UpdateTest, testing::ValuesIn(UpdateCases()),
                         [](const testing::TestParamInfo<UpdateCase>& row) {
                           // A row name becomes part of the test name, so it must be unique and
                           // made of letters, digits and underscores; gtest rejects others when
                           // the tests are registered.
                           return row.param.name;
                         });

// A story whose single field already shows the value, so it has no statuses or expected text: the
// outcome is the same for all rows.
struct UnchangedCase {
  std::string name;
  std::string body;
  // Stored under the name тема, which the instructions in this table must use; a different name
  // would give kUnknownProperty in place of kUnchanged.
  word::PropertyValue value;
};

void PrintTo(const UnchangedCase& row, std::ostream* out) { *out << row.name; }

class UnchangedTest : public testing::TestWithParam<UnchangedCase> {};

TEST_P(UnchangedTest, LeavesTheBytesAlone) {
  const UnchangedCase& row = GetParam();
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(Story(row.body).c_str(), kParseOptions));
  const std::string before = SavedDocument(document);
  StoryFields fields = StoryFields::Scan(document);
  ASSERT_EQ(fields.Count(), 1);
  // Typed values are compared as displayed text: 11 June 2019 is current when the run reads
  // 11.06.2019.
  EXPECT_EQ(fields.Update(0, LookupIn({{"тема", row.value}})), FieldUpdate::kUnchanged);
  EXPECT_FALSE(fields.Changed());
  EXPECT_EQ(SavedDocument(document), before);
}

// Being current is judged on what the result shows, not on its markup. Two w:t elements holding Те
// and ма in one run count as Тема, whereas the same text spread over two runs is rewritten in the
// update table. The value a, CR LF, b, tab, c matches a run with a w:br and a w:tab, because the
// line ending is normalised first. Comments, bookmarks and spelling marks around the run do not
// count, and an empty value is satisfied by no result at all.
INSTANTIATE_TEST_SUITE_P(
    Fields, UnchangedTest,
    testing::ValuesIn(std::vector<UnchangedCase>{
        {"OneRunWithTheText", Paragraph(Field(kTopic, TextRun("Тема", kBold))),
         std::string("Тема")},
        {"TwoTextNodesInOneRun", Paragraph(Field(kTopic, "<w:r><w:t>Те</w:t><w:t>ма</w:t></w:r>")),
         std::string("Тема")},
        {"ProofingMarksAndBookmarksAround",
         Paragraph(Field(kTopic,
                         "<w:proofErr w:type=\"spellStart\"/><w:bookmarkStart w:id=\"3\" "
                         "w:name=\"x\"/>" +
                             TextRun("Тема") +
                             "<w:bookmarkEnd w:id=\"3\"/><w:proofErr "
                             "w:type=\"spellEnd\"/>")),
         std::string("Тема")},
        {"SimpleField",
         Paragraph("<w:fldSimple w:instr=\" DOCPROPERTY тема \">" + TextRun("Тема") +
                   "</w:fldSimple>"),
         std::string("Тема")},
        {"CharFormatInTheCodeFormatting",
         Paragraph(Begin() + Code(" DOCPROPERTY тема \\* CHARFORMAT ", kItalic) + Separate() +
                   TextRun("Тема", kItalic) + End()),
         std::string("Тема")},
        {"LineBreaksAlreadyAsBreaks",
         Paragraph(Field(kTopic, "<w:r><w:t>a</w:t><w:br/><w:t>b</w:t><w:tab/><w:t>c</w:t></w:r>")),
         std::string("a\r\nb\tc")},
        {"EmptyValueAndNoResult", Paragraph(Field(kTopic, "")), std::string()},
        {"TypedValueAlreadyShown", Paragraph(Field(kTopic, TextRun("11.06.2019"))),
         word::DateTime{2019, 6, 11, 0, 0, 0}},
        {"CommentBesideTheResult", Paragraph(Field(kTopic, TextRun("Тема") + "<!-- x -->")),
         std::string("Тема")},
        {"CommentInASimpleField",
         Paragraph("<w:fldSimple w:instr=\" DOCPROPERTY тема \"><!-- x -->" + TextRun("Тема") +
                   "</w:fldSimple>"),
         std::string("Тема")},
    }),
    [](const testing::TestParamInfo<UnchangedCase>& row) { return row.param.name; });

struct ScanCase {
  std::string name;
  std::string body;
  // Raw text with its blanks kept and its pieces joined without a separator, as in " DOC" and
  // "PROPERTY " giving " DOCPROPERTY ". Splitting it into name and switches is a later step that
  // this table does not cover.
  std::vector<std::string> instructions;
};

void PrintTo(const ScanCase& row, std::ostream* out) { *out << row.name; }

class ScanTest : public testing::TestWithParam<ScanCase> {};

// Scanning is enough here, so the object is const and no lookup is needed. The order of the list
// matters as much as its content, since Update and Instruction both address a field by its
// position in it.
TEST_P(ScanTest, FindsEveryFieldInDocumentOrder) {
  const ScanCase& row = GetParam();
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(Story(row.body).c_str(), kParseOptions));
  const StoryFields fields = StoryFields::Scan(document);
  std::vector<std::string> found;
  for (int i = 0; i < fields.Count(); ++i) found.push_back(fields.Instruction(i));
  EXPECT_EQ(found, row.instructions);
  // Count() is the first index past the end; it and -1 must give an empty string instead of
  // reading outside the list.
  EXPECT_EQ(fields.Instruction(fields.Count()), "");
  EXPECT_EQ(fields.Instruction(-1), "");
}

// Simple and complex fields share one numbering, and a nested field follows its outer field
// because the order is that of the begin marks. An inner field in a result adds nothing to the
// outer instruction: IF 1 = 1 stays as it is. Both branches of a text box are scanned, so one
// visible field can be listed twice. The surplus end mark inside the text box adds no field and
// hides none.
INSTANTIATE_TEST_SUITE_P(
    Fields, ScanTest,
    testing::ValuesIn(std::vector<ScanCase>{
        {"NoFields", Paragraph(TextRun("текст")), {}},
        {"SimpleAndComplex",
         Paragraph("<w:fldSimple w:instr=\" PAGE \">" + TextRun("1") + "</w:fldSimple>" +
                   Field(" DOCPROPERTY тема ", TextRun("x"))),
         {" PAGE ", " DOCPROPERTY тема "}},
        {"InstructionPiecesJoined",
         Paragraph(Begin() + Code(" DOC") + Code("PROPERTY ") + Code("\"те") + Code("ма\"") +
                   Separate() + End()),
         {" DOCPROPERTY \"тема\""}},
        {"NestedFieldsCountAfterTheirOuterField",
         Paragraph(Field(" IF 1 = 1 ", Field(" DOCPROPERTY a ", TextRun("x"))) +
                   Field(" DOCPROPERTY b ", "")),
         {" IF 1 = 1 ", " DOCPROPERTY a ", " DOCPROPERTY b "}},
        {"FieldsInBothBranchesOfATextBox",
         Paragraph("<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:txbxContent>" +
                   Paragraph(Field(" DOCPROPERTY a ", TextRun("x"))) +
                   "</w:txbxContent></mc:Choice><mc:Fallback><w:txbxContent>" +
                   Paragraph(Field(" DOCPROPERTY a ", TextRun("x"))) +
                   "</w:txbxContent></mc:Fallback></mc:AlternateContent></w:r>"),
         {" DOCPROPERTY a ", " DOCPROPERTY a "}},
        {"FieldCannotEndBeyondATextBox",
         Paragraph(Begin() + Code(" DOCPROPERTY outer ") + Separate() +
                   "<w:r><w:drawing><w:txbxContent>" +
                   Paragraph(Begin() + Code(" DOCPROPERTY inner ") + Separate() + End() + End()) +
                   "</w:txbxContent></w:drawing></w:r>" + End()),
         {" DOCPROPERTY outer ", " DOCPROPERTY inner "}},
        {"InstructionTextOutsideAFieldIsIgnored",
         "<w:p><w:pPr><w:rPr><w:instrText>not a field</w:instrText></w:rPr></w:pPr>" +
             Field(" DOCPROPERTY a ", "") + "</w:p>",
         {" DOCPROPERTY a "}},
    }),
    [](const testing::TestParamInfo<ScanCase>& row) { return row.param.name; });

TEST(StoryFieldsTest, FieldThatCannotEndBeyondATextBoxIsLeftAlone) {
  // The inner field's second end is stray inside the text box; the outer field ends outside.
  pugi::xml_document document;
  // Field b opens inside the text box and has no end there. The End after the box belongs to a,
  // since a pair of marks may not cross the edge of a text box; b is left with no end.
  const std::string body = Paragraph(
      Begin() + Code(" DOCPROPERTY a ") + Separate() + "<w:r><w:drawing><w:txbxContent>" +
      Paragraph(Begin() + Code(" DOCPROPERTY b ")) + "</w:txbxContent></w:drawing></w:r>" + End());
  ASSERT_TRUE(document.load_string(Story(body).c_str(), kParseOptions));
  StoryFields fields = StoryFields::Scan(document);
  ASSERT_EQ(fields.Count(), 2);
  const Properties properties = {{"a", std::string("A")}, {"b", std::string("B")}};
  // b is asked first, while its nodes are still in the document: updating a removes the run that
  // holds the text box, and b with it. With no end mark it reports kLocked although its property
  // exists.
  EXPECT_EQ(fields.Update(1, LookupIn(properties)), FieldUpdate::kLocked);
  EXPECT_EQ(fields.Update(0, LookupIn(properties)), FieldUpdate::kUpdated);
  EXPECT_EQ(BodyOf(document), Canonical(Paragraph(Field(" DOCPROPERTY a ", TextRun("A")))));
}

// The prefix x is bound to the WordprocessingML namespace here. The field must be found all the
// same, and the elements the update adds must carry x, as a w that is not declared would make the
// XML invalid for a namespace-aware reader.
TEST(StoryFieldsTest, OtherNamespacePrefix) {
  // The root is a header, not a main document, and the field has no separate mark, so the update
  // has to create that mark and a result run. The begin run is bold and the instruction run is
  // not.
  const std::string xml =
      R"(<x:hdr xmlns:x="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><x:p>)"
      R"(<x:r><x:rPr><x:b/></x:rPr><x:fldChar x:fldCharType="begin"/></x:r>)"
      R"(<x:r><x:instrText>DOCPROPERTY тема</x:instrText></x:r>)"
      R"(<x:r><x:fldChar x:fldCharType="end"/></x:r></x:p></x:hdr>)";
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(xml.c_str(), kParseOptions));
  StoryFields fields = StoryFields::Scan(document);
  ASSERT_EQ(fields.Count(), 1);
  EXPECT_EQ(fields.Update(0, LookupIn({{"тема", std::string("Т")}})), FieldUpdate::kUpdated);
  // The two new runs have no bold: their properties come from the instruction run, which has none,
  // and not from the run with the begin mark. The first child of the root is compared, which
  // leaves the namespace declaration out.
  EXPECT_EQ(Saved(document.document_element().first_child()),
            R"(<x:p><x:r><x:rPr><x:b/></x:rPr><x:fldChar x:fldCharType="begin"/></x:r>)"
            R"(<x:r><x:instrText>DOCPROPERTY тема</x:instrText></x:r>)"
            R"(<x:r><x:fldChar x:fldCharType="separate"/></x:r><x:r><x:t>Т</x:t></x:r>)"
            R"(<x:r><x:fldChar x:fldCharType="end"/></x:r></x:p>)");
}

// With one field the valid index is 0, so -1 and 1 are the nearest misses on each side. Both
// answer kNotDocProperty, the same status as a field of another kind, and leave the changed flag
// down.
TEST(StoryFieldsTest, IndexOutOfRangeTouchesNothing) {
  pugi::xml_document document;
  ASSERT_TRUE(
      document.load_string(Story(Paragraph(Field(kTopic, TextRun("a")))).c_str(), kParseOptions));
  StoryFields fields = StoryFields::Scan(document);
  const engine::PropertyLookup lookup = LookupIn({{"тема", std::string("b")}});
  EXPECT_EQ(fields.Update(-1, lookup), FieldUpdate::kNotDocProperty);
  EXPECT_EQ(fields.Update(1, lookup), FieldUpdate::kNotDocProperty);
  EXPECT_FALSE(fields.Changed());
}

// Each field opens in the result of the one before, after its Separate, so the fields form one
// chain 20000 levels deep. Code that called itself once per level would put that many frames on
// the stack.
TEST(StoryFieldsTest, DeeplyNestedFieldsDoNotExhaustTheStack) {
  std::string body;
  constexpr int kDepth = 20000;
  for (int i = 0; i < kDepth; ++i) body += Begin() + Code(" DOCPROPERTY тема ") + Separate();
  for (int i = 0; i < kDepth; ++i) body += End();
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(Story(Paragraph(body)).c_str(), kParseOptions));
  StoryFields fields = StoryFields::Scan(document);
  ASSERT_EQ(fields.Count(), kDepth);
  // The outermost result holds every other field: they go with it.
  const engine::PropertyLookup lookup = LookupIn({{"тема", std::string("Т")}});
  EXPECT_EQ(fields.Update(0, lookup), FieldUpdate::kUpdated);
  // The innermost field left the document with the outer result in the call before this. Its index
  // stays valid, and Update must answer without touching nodes that are gone.
  EXPECT_EQ(fields.Update(kDepth - 1, lookup), FieldUpdate::kUnchanged);
  EXPECT_EQ(BodyOf(document), Canonical(Paragraph(Field(" DOCPROPERTY тема ", TextRun("Т")))));
}

TEST(StoryFieldsTest, FieldsNestedInInstructionsTenThousandDeepAreRefreshedOnceEach) {
  // Each field begins in the instruction of the one before: updating the first refreshes
  // all the others, innermost first; updating them afterwards finds them current.
  constexpr int kDepth = 10000;
  std::string body;
  // No Separate comes between two begins, which puts each field in the instruction part of the one
  // outside it. The name тема is complete before the nested field opens, so the nested result is
  // only an extra argument and does not change the name looked up.
  for (int i = 0; i < kDepth; ++i) body += Begin() + Code(" DOCPROPERTY тема ");
  for (int i = 0; i < kDepth; ++i) body += Separate() + TextRun("x") + End();
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(Story(Paragraph(body)).c_str(), kParseOptions));
  StoryFields fields = StoryFields::Scan(document);
  ASSERT_EQ(fields.Count(), kDepth);
  const auto started = std::chrono::steady_clock::now();
  std::vector<FieldUpdate> statuses = UpdateAll(fields, {{"тема", std::string("Т")}});
  // Refreshing the whole inner chain again for each field would come to about 10000 * 10000 / 2,
  // or 50 million, refreshes. The limit is there to fail on such growth, not to measure speed, and
  // steady_clock is immune to changes of the system time.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  // Only the call for field 0 writes: it works through the inner fields first, so the other 9999
  // calls find their text current.
  EXPECT_EQ(statuses.front(), FieldUpdate::kUpdated);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), FieldUpdate::kUnchanged), kDepth - 1);
  // The field next to the innermost one. Its instruction is its own text plus the result of the
  // nested field, and not the nested code: the nested part read x before the update and reads Т
  // after it.
  EXPECT_EQ(fields.Instruction(kDepth - 2), " DOCPROPERTY тема Т");
  StoryFields rescanned = StoryFields::Scan(document);
  for (FieldUpdate status : UpdateAll(rescanned, {{"тема", std::string("Т")}})) {
    // Fatal so that one wrong status stops the loop instead of printing thousands of failures.
    ASSERT_EQ(status, FieldUpdate::kUnchanged);
  }
  EXPECT_FALSE(rescanned.Changed());
}

TEST(StoryFieldsTest, OldResultsOfAnyDepthGoWithoutExhaustingTheStack) {
  std::string deep;
  // A million nested elements placed inside the old result. The update has to remove them, and a
  // removal that recursed once per level would need a million stack frames.
  for (int i = 0; i < 1000000; ++i) deep += "<w:smartTag>";
  for (int i = 0; i < 1000000; ++i) deep += "</w:smartTag>";
  const std::string simple = "<w:fldSimple w:instr=\" DOCPROPERTY тема \">";
  // Both kinds of field are tried because their old results are bounded differently: by marks
  // among sibling runs in one, by the element itself in the other.
  const struct {
    const char* name;
    std::string body;
    std::string expected;
  } rows[] = {
      {"complex field", Paragraph(Field(kTopic, TextRun("старая") + deep)),
       Paragraph(Field(kTopic, TextRun("Т")))},
      {"simple field", Paragraph(simple + TextRun("старая") + deep + "</w:fldSimple>"),
       Paragraph(simple + TextRun("Т") + "</w:fldSimple>")},
  };
  for (const auto& row : rows) {
    // Adds the row name to any failure below, since the loop gives gtest no test name per row.
    SCOPED_TRACE(row.name);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(Story(row.body).c_str(), kParseOptions));
    StoryFields fields = StoryFields::Scan(document);
    ASSERT_EQ(fields.Count(), 1);
    EXPECT_EQ(fields.Update(0, LookupIn({{"тема", std::string("Т")}})), FieldUpdate::kUpdated);
    // The stale run and the deep elements after it are replaced by one run; in the simple field
    // the w:fldSimple element and its instruction attribute stay.
    EXPECT_EQ(BodyOf(document), Canonical(row.expected));
  }
}

}  // namespace
