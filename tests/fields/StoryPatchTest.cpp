// Saving a story by writing only the paragraphs whose fields changed: which stories can be
// written so, and that every byte outside those paragraphs stays as it was read, markup that a
// whole write would even out included.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FuzzChecks.h"
#include "StoryXml.h"
#include "engine/core/ByteSink.h"
#include "engine/core/Xml.h"
#include "engine/core/XmlPatch.h"
#include "engine/fields/WmlNames.h"

namespace {

using engine::StoryFields;
using namespace fields_test;

// Refreshes DOCPROPERTY fields in small stories and checks the bytes of a save that replaces only
// the changed paragraphs. ParseXml keeps the bytes read, StoryFields scans and updates the tree,
// ChangedParagraphs names the elements touched, PlanPatch turns them into byte ranges or refuses,
// and WritePatched sends the outcome to a StringSink. Updates have to come before
// ChangedParagraphs, and planning needs a part that kept its bytes. ElementEnd, which finds where
// an element stops, has its own table. The last tests run NormalizeWordNames before the scan, for
// stories that bind the main namespace to other prefixes.
struct StringSink final : engine::ByteSink {
  // Appends, so a save made in several writes is gathered in order; the explicit size keeps zero
  // bytes.
  void Write(const void* data, std::size_t size) override {
    bytes.append(static_cast<const char*>(data), size);
  }
  std::string bytes;
};

// Both texts are the inside of a story: the test wraps each with Story before parsing or
// comparing.
struct PatchCase {
  const char* name;
  std::string body;
  // The body as the patched write must give it, byte for byte; nullopt when the story must
  // be written whole.
  std::optional<std::string> patched;
};

// Builds the input and the expected text alike, so the two differ in the result text and nowhere
// else.
std::string Docproperty(std::string_view result) {
  return Field(" DOCPROPERTY тема ", TextRun(result));
}

// Single quotes, spare spaces inside a tag, and paragraph tags inside a comment and a processing
// instruction. Writing the tree out again would give double quotes, so finding these exact bytes
// in the output shows that they were copied and not rebuilt.
const std::string kOddMarkup =
    "<w:p w:rsidR='00A1'  ><w:r><w:t xml:space='preserve'>a &gt; b </w:t></w:r></w:p>"
    "<!-- </w:p> --><?pi <w:p> ?>";

std::vector<PatchCase> Cases() {
  const std::string box_paragraph = Paragraph(Docproperty("старая"));
  // Wraps a paragraph in a text box run, which puts one w:p inside another.
  const auto text_box = [](const std::string& paragraph) {
    return "<w:r><w:pict><v:shape><v:textbox><w:txbxContent>" + paragraph +
           "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>";
  };
  // In the text box rows either the outer paragraph changes together with the one nested in it, or
  // the nested one changes alone and the outer one's own text must stay. The two nullopt rows have
  // no single paragraph that holds the change: one result starts in one paragraph and ends in the
  // next, the other field has no paragraph around it.
  return {
      {"KeepsMarkupOutsideTheParagraph", kOddMarkup + Paragraph(Docproperty("старая")) + kOddMarkup,
       kOddMarkup + Paragraph(Docproperty("новая")) + kOddMarkup},
      {"SkipsTagsInCommentsAndCdataInsideTheParagraph",
       "<w:p><!-- </w:p> --><w:r><w:t><![CDATA[</w:p>]]></w:t></w:r>" + Docproperty("старая") +
           "<?x </w:p>?></w:p>" + kOddMarkup,
       "<w:p><!-- </w:p> --><w:r><w:t><![CDATA[</w:p>]]></w:t></w:r>" + Docproperty("новая") +
           "<?x </w:p>?></w:p>" + kOddMarkup},
      {"SimpleField",
       kOddMarkup + Paragraph("<w:fldSimple w:instr=\" DOCPROPERTY тема \">" + TextRun("старая") +
                              "</w:fldSimple>"),
       kOddMarkup + Paragraph("<w:fldSimple w:instr=\" DOCPROPERTY тема \">" + TextRun("новая") +
                              "</w:fldSimple>")},
      {"TwoFieldsOfOneParagraph", Paragraph(Docproperty("старая") + Docproperty("x")) + kOddMarkup,
       Paragraph(Docproperty("новая") + Docproperty("новая")) + kOddMarkup},
      {"TextBoxInsideAChangedParagraph",
       Paragraph(Docproperty("старая") + text_box(box_paragraph)) + kOddMarkup,
       Paragraph(Docproperty("новая") + text_box(Paragraph(Docproperty("новая")))) + kOddMarkup},
      {"TextBoxAloneInItsParagraph", kOddMarkup + Paragraph(TextRun("a") + text_box(box_paragraph)),
       kOddMarkup + Paragraph(TextRun("a") + text_box(Paragraph(Docproperty("новая"))))},
      {"UnchangedFieldLeavesItsParagraph",
       Paragraph(Docproperty("новая")) + kOddMarkup + Paragraph(Docproperty("старая")),
       Paragraph(Docproperty("новая")) + kOddMarkup + Paragraph(Docproperty("новая"))},
      {"ResultAcrossParagraphsIsWrittenWhole",
       kOddMarkup + Paragraph(Begin() + Code(" DOCPROPERTY тема ") + Separate() + TextRun("a")) +
           Paragraph(TextRun("b") + End()),
       std::nullopt},
      {"FieldOutsideAnyParagraphIsWrittenWhole",
       "<w:fldSimple w:instr=\" DOCPROPERTY тема \">" + TextRun("старая") + "</w:fldSimple>",
       std::nullopt},
  };
}

void PrintTo(const PatchCase& shape, std::ostream* out) { *out << shape.name; }

class StoryPatchTest : public testing::TestWithParam<PatchCase> {};

TEST_P(StoryPatchTest, WritesOnlyTheChangedParagraphs) {
  const PatchCase& test = GetParam();
  const engine::PropertyLookup lookup = LookupIn({{"тема", std::string("новая")}});
  auto part = engine::ParseXml(Story(test.body), engine::KeepOriginal::kYes);
  ASSERT_TRUE(part);
  StoryFields fields = StoryFields::Scan((*part)->doc);
  // The outcome is ignored because one row holds a field that already shows the new value and so
  // is not updated.
  for (int i = 0; i < fields.Count(); ++i) (void)fields.Update(i, lookup);
  // Every row must change something, or the refusal expected below would prove nothing.
  ASSERT_TRUE(fields.Changed());
  const auto paragraphs = fields.ChangedParagraphs();
  // A whole write can be called for at two points: ChangedParagraphs has no list to give, or
  // PlanPatch cannot place the listed elements. Both end as an empty ranges.
  const auto ranges = paragraphs ? engine::PlanPatch(**part, *paragraphs)
                                 : std::optional<std::vector<engine::PatchRange>>();
  if (!test.patched) {
    EXPECT_FALSE(ranges);
    return;
  }
  ASSERT_TRUE(ranges);
  StringSink sink;
  engine::WritePatched(**part, *ranges, sink);
  // Compares bytes, so a change in quoting or spacing outside the paragraphs fails even though it
  // would parse the same.
  EXPECT_EQ(sink.bytes, Story(*test.patched));
  // An empty string means no disagreement between the patched save and the whole write of the same
  // tree.
  EXPECT_EQ(fuzz::PatchDisagreement(**part, *ranges, engine::SerializeRaw(**part)), "");
}

INSTANTIATE_TEST_SUITE_P(Shapes, StoryPatchTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<PatchCase>& shape) {
                           return shape.param.name;
                         });

// A byte order mark, a declaration and CR LF line ends between elements stay as read.
TEST(StoryPatchPlanTest, KeepsTheByteOrderMarkAndLineEnds) {
  // Makes both the input and the expected output, with the mark, the single-quoted declaration and
  // the line ends identical in the two.
  const auto part_of = [](const std::string& result) {
    return "\xEF\xBB\xBF<?xml version='1.0' standalone='yes'?>\r\n" +
           Story("\r\n" + Paragraph(Docproperty(result)) + "\r\n" + kOddMarkup + "\r\n");
  };
  auto part = engine::ParseXml(part_of("старая"), engine::KeepOriginal::kYes);
  ASSERT_TRUE(part);
  StoryFields fields = StoryFields::Scan((*part)->doc);
  ASSERT_EQ(fields.Update(0, LookupIn({{"тема", std::string("новая")}})),
            engine::FieldUpdate::kUpdated);
  const auto ranges = engine::PlanPatch(**part, fields.ChangedParagraphs().value());
  ASSERT_TRUE(ranges);
  StringSink sink;
  engine::WritePatched(**part, *ranges, sink);
  EXPECT_EQ(sink.bytes, part_of("новая"));
}

// An inner field refreshed first, then the field whose old result held it: only the
// paragraph of the outer field is noted, the inner one having gone with the old result.
TEST(StoryPatchPlanTest, AParagraphGoneWithAnOuterResultIsNotNoted) {
  // A text box with a complete field of its own, placed below inside the old result of an outer
  // field that asks for the same property.
  const std::string inner = "<w:r><w:pict><v:shape><v:textbox><w:txbxContent>" +
                            Paragraph(Docproperty("старая")) +
                            "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>";
  auto part = engine::ParseXml(
      Story(Paragraph(Begin() + Code(" DOCPROPERTY тема ") + Separate() + inner + End()) +
            kOddMarkup),
      engine::KeepOriginal::kYes);
  ASSERT_TRUE(part);
  StoryFields fields = StoryFields::Scan((*part)->doc);
  // Fields are numbered from the outside in here: 0 is the outer field and 1 the one in its
  // result.
  ASSERT_EQ(fields.Count(), 2);
  const engine::PropertyLookup lookup = LookupIn({{"тема", std::string("новая")}});
  // The order matters: updating field 0 first would remove the result that holds field 1 before
  // field 1 was ever refreshed.
  ASSERT_EQ(fields.Update(1, lookup), engine::FieldUpdate::kUpdated);
  ASSERT_EQ(fields.Update(0, lookup), engine::FieldUpdate::kUpdated);
  // Root element, then the body, then its first paragraph, which is the outer one.
  const pugi::xml_node outer = (*part)->doc.document_element().first_child().first_child();
  // Comparing with a list of one also rules out a leftover entry for the inner paragraph, whose
  // node is no longer in the tree.
  EXPECT_EQ(fields.ChangedParagraphs(), std::vector<pugi::xml_node>{outer});
  const auto ranges = engine::PlanPatch(**part, fields.ChangedParagraphs().value());
  ASSERT_TRUE(ranges);
  EXPECT_EQ(fuzz::PatchDisagreement(**part, *ranges, engine::SerializeRaw(**part)), "");
}

// A part that kept no copy of its bytes, or an element made after the parse, is not patched.
TEST(StoryPatchPlanTest, NeedsTheBytesAsReadAndElementsFromThem) {
  const std::string story = Story(Paragraph(TextRun("a")));
  // Without the KeepOriginal argument the part holds no copy of its bytes, so there is nothing to
  // patch even for an element that came from the parse.
  auto without_copy = engine::ParseXml(story);
  ASSERT_TRUE(without_copy);
  const pugi::xml_node body = (*without_copy)->doc.document_element().first_child();
  EXPECT_FALSE(engine::PlanPatch(**without_copy, {body.first_child()}));

  auto kept = engine::ParseXml(story, engine::KeepOriginal::kYes);
  ASSERT_TRUE(kept);
  pugi::xml_node kept_body = (*kept)->doc.document_element().first_child();
  // The same element is accepted once the bytes are kept, which ties the refusal above to the
  // missing copy.
  EXPECT_TRUE(engine::PlanPatch(**kept, {kept_body.first_child()}));
  // An appended element has no place in the bytes read. One such element makes the whole plan
  // fail, although the other element in the list was accepted alone just above.
  const pugi::xml_node added = kept_body.append_child("w:p");
  EXPECT_FALSE(engine::PlanPatch(**kept, {kept_body.first_child(), added}));
}

// The end is the offset just past the closing angle bracket, or nullopt when no complete element
// starts at the given place.
struct EndCase {
  const char* bytes;
  std::optional<std::size_t> end;  // from the first byte
};

TEST(ElementEndTest, FindsTheEndTagOfTheElement) {
  // In the nested row the inner a closes at 10 and b at 14, so the outer one ends at 18, before
  // the tail. Brackets inside quotes, comments, CDATA and processing instructions do not count.
  // The refused rows are elements that never close, an unfinished quote, a DOCTYPE inside an
  // element, and text that does not begin with a start tag.
  const std::vector<EndCase> cases = {
      {"<a/>tail", 4},
      {"<a b=\">/\"/><c/>", 11},
      {"<a b='/>'>x</a>", 15},
      {"<a><a></a><b/></a>tail", 18},
      {"<a><!-- </a> --></a>", 20},
      {"<a><![CDATA[</a>]]></a>", 23},
      {"<a><?p </a> ?></a>", 18},
      {"<a>x &lt; y</a >", 16},
      {"<a><b></a>", std::nullopt},
      {"<a>", std::nullopt},
      {"<a b=\"x>", std::nullopt},
      {"<a><!DOCTYPE x></a>", std::nullopt},
      {"<!-- x --><a/>", std::nullopt},
      {"</a>", std::nullopt},
      {"a", std::nullopt},
  };
  for (const EndCase& test : cases) {
    // The search starts at 0, so an offset in the string and a length from the element's first
    // byte are the same number.
    EXPECT_EQ(engine::ElementEnd(test.bytes, 0), test.end) << test.bytes;
  }
}

}  // namespace

// ---- The main namespace bound to another prefix below the root ----

namespace respelling {

constexpr const char* kMain = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// The qualified names of elements and attributes whose prefix no declaration in force binds.
std::vector<std::string> UnboundNames(const pugi::xml_node& root) {
  std::vector<std::string> unbound;
  std::vector<std::pair<pugi::xml_node, std::vector<std::string>>> stack;
  // Looks for a declaration of the prefix on the element itself and then on each ancestor, since
  // an XML declaration covers the element that carries it and everything inside.
  const auto bound = [&](std::string_view prefix, pugi::xml_node at) {
    for (pugi::xml_node node = at; node; node = node.parent()) {
      for (pugi::xml_attribute attribute : node.attributes()) {
        if (std::string_view(attribute.name()) == "xmlns:" + std::string(prefix)) return true;
      }
    }
    // The xml prefix is bound by the XML standard and needs no declaration.
    return prefix == "xml";
  };
  // Walks the tree with a list of its own instead of recursion. Taking from the back visits later
  // siblings first, so the names are not in document order; the callers only check that there are
  // none.
  std::vector<pugi::xml_node> todo = {root};
  while (!todo.empty()) {
    const pugi::xml_node node = todo.back();
    todo.pop_back();
    if (node.type() != pugi::node_element) continue;
    const std::string_view name = node.name();
    // A name without a colon has no prefix to look up. For x:fldChar the part before the colon, x,
    // must be bound.
    if (name.find(':') != std::string_view::npos && !bound(name.substr(0, name.find(':')), node)) {
      unbound.emplace_back(name);
    }
    for (pugi::xml_attribute attribute : node.attributes()) {
      const std::string_view attribute_name = attribute.name();
      const std::size_t colon = attribute_name.find(':');
      // Attributes that begin with xmlns: are the declarations themselves and are not looked up.
      if (colon == std::string_view::npos || attribute_name.substr(0, colon) == "xmlns") continue;
      if (!bound(attribute_name.substr(0, colon), node)) unbound.emplace_back(attribute_name);
    }
    for (pugi::xml_node child : node.children()) todo.push_back(child);
  }
  return unbound;
}

// One story together with what respelling, scanning and saving must each report for it.
struct RespellCase {
  const char* name;
  std::string body;
  int fields;                   // the fields the scan finds
  engine::Respelled respelled;  // what the spelling needed
  std::string updated_result;   // a text the saved story holds once they are refreshed
  bool patched;                 // the changed paragraphs are written among the bytes read
};
void PrintTo(const RespellCase& row, std::ostream* out) { *out << row.name; }

std::vector<RespellCase> RespellCases() {
  const std::string main = kMain;
  // Here the paragraph itself carries the declaration, so its own name and all the names inside it
  // use the other prefix.
  const std::string x_field =
      "<x:p xmlns:x=\"" + main +
      "\"><x:r><x:fldChar x:fldCharType=\"begin\"/></x:r>"
      "<x:r><x:instrText> DOCPROPERTY тема </x:instrText></x:r>"
      "<x:r><x:fldChar x:fldCharType=\"separate\"/></x:r><x:r><x:t>старая</x:t></x:r>"
      "<x:r><x:fldChar x:fldCharType=\"end\"/></x:r></x:p>";
  // The paragraph keeps the usual prefix and only two field characters differ. One declares y on
  // itself and the other takes it from its run, while the end character is a plain w:fldChar, so
  // the field is whole only if both spellings count as the same name.
  const std::string y_chars =
      "<w:p><w:r><y:fldChar xmlns:y=\"" + main +
      "\" y:fldCharType=\"begin\"/></w:r>"
      "<w:r><w:instrText> DOCPROPERTY тема </w:instrText></w:r>"
      "<w:r xmlns:y=\"" +
      main +
      "\"><y:fldChar y:fldCharType=\"separate\"/></w:r>"
      "<w:r><w:t>старая</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>";
  return {
      // A paragraph whose own name changed is written whole: its end tag among the bytes read
      // no longer matches its name.
      {"ParagraphOfAnotherPrefix", x_field, 1, engine::Respelled::kNames, "новая", false},
      {"FieldCharactersOfAnotherPrefix", y_chars, 1, engine::Respelled::kNames, "новая", true},
      {"SimpleFieldOfAnotherPrefix",
       "<w:p><z:fldSimple xmlns:z=\"" + main + "\" z:instr=\" DOCPROPERTY тема \">" +
           TextRun("старая") + "</z:fldSimple></w:p>",
       1, engine::Respelled::kNames, "новая", true},
      // "w" means another namespace in this paragraph: its w:fldChar is no field; the main
      // namespace's m:p inside it is.
      {"RootPrefixBoundElsewhere",
       "<w:p xmlns:w=\"urn:other\"><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r></w:p>" + x_field,
       1, engine::Respelled::kDeclarations, "новая", false},
      {"OnlyTheRootsPrefix", Paragraph(Docproperty("старая")), 1, engine::Respelled::kNothing,
       "новая", true},
  };
}

class RespellTest : public testing::TestWithParam<RespellCase> {};

TEST_P(RespellTest, FieldsAreFoundByNamespaceAndSavedWithEveryPrefixBound) {
  const RespellCase& row = GetParam();
  auto part = engine::ParseXml(Story(row.body), engine::KeepOriginal::kYes);
  ASSERT_TRUE(part);
  // Respelling comes before the scan, which then has to find the fields whatever prefix they were
  // written with.
  EXPECT_EQ(engine::NormalizeWordNames((*part)->doc, (*part)->original), row.respelled);
  StoryFields fields = StoryFields::Scan((*part)->doc);
  // A wrong count stops the test here, because the later checks assume these fields.
  ASSERT_EQ(fields.Count(), row.fields);
  const engine::PropertyLookup lookup = LookupIn({{"тема", std::string("новая")}});
  for (int i = 0; i < fields.Count(); ++i) {
    EXPECT_EQ(fields.Update(i, lookup), engine::FieldUpdate::kUpdated) << "field " << i;
  }
  const std::string whole = engine::SerializeRaw(**part);
  EXPECT_NE(whole.find(row.updated_result), std::string::npos) << whole;
  pugi::xml_document saved;
  ASSERT_TRUE(saved.load_string(whole.c_str(), kParseOptions)) << whole;
  // Renaming elements or changing declarations must not leave a name whose prefix nothing binds
  // any more.
  EXPECT_EQ(UnboundNames(saved.document_element()), std::vector<std::string>{}) << whole;
  // Read again, the saved story holds the fields, refreshed.
  auto again = engine::ParseXml(whole, engine::KeepOriginal::kYes);
  ASSERT_TRUE(again);
  (void)engine::NormalizeWordNames((*again)->doc, (*again)->original);
  StoryFields reread = StoryFields::Scan((*again)->doc);
  ASSERT_EQ(reread.Count(), row.fields);
  for (int i = 0; i < reread.Count(); ++i) {
    // Unchanged means that the reread field already shows the value, so the refresh survived the
    // save and a second one has nothing to do.
    EXPECT_EQ(reread.Update(i, lookup), engine::FieldUpdate::kUnchanged) << "field " << i;
  }
  // Where only names changed, the paragraphs written anew fit among the bytes read.
  const auto paragraphs = fields.ChangedParagraphs();
  // Each row keeps its field within one paragraph, so a list must exist; whether it can be placed
  // among the bytes is decided by PlanPatch.
  ASSERT_TRUE(paragraphs);
  const auto ranges = engine::PlanPatch(**part, *paragraphs);
  // Checked in both directions: a row marked false fails if a plan turns up.
  EXPECT_EQ(ranges.has_value(), row.patched);
  if (ranges) {
    StringSink sink;
    engine::WritePatched(**part, *ranges, sink);
    pugi::xml_document patched;
    ASSERT_TRUE(patched.load_string(sink.bytes.c_str(), kParseOptions)) << sink.bytes;
    // The patched text mixes bytes as they were read with paragraphs written from the respelled
    // tree, so the prefixes are checked again in this form.
    EXPECT_EQ(UnboundNames(patched.document_element()), std::vector<std::string>{}) << sink.bytes;
    // Compares against the whole write made earlier; nothing has updated the tree since.
    EXPECT_EQ(fuzz::PatchDisagreement(**part, *ranges, whole), "");
  }
}

// The row names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Prefixes, RespellTest, testing::ValuesIn(RespellCases()),
                         [](const testing::TestParamInfo<RespellCase>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace respelling
