// The audit of a document's fields (Document::FieldAudit) on fixtures of every shape, on the
// corpus and on the examples: what each field names and shows, what a refresh would write,
// and that a refresh then writes exactly that.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "CorpusIndex.h"
#include "TestPackages.h"
#include "engine/EmbeddedProvider.h"

namespace engine {
namespace {

using testing::PackageBuilder;
using testing::TempFolder;
using testing::TextProperty;

// Builds small Word packages out of string fragments, opens them in the embedded engine and
// compares the field reports of an audit with expected ones. The helpers nest from run to
// paragraph to story part, and OneParagraph adds the custom properties the fields name. Opened
// works on a copy in a temporary folder, and Audit turns a failed audit into a test failure and an
// empty list. The rows of Shapes() serve twice: once to check a report, once to refresh the
// document and audit it again. The last tests turn to real documents and the corpus index.
constexpr std::string_view kRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr std::string_view kNamespaces =
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
    " xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\""
    " xmlns:v=\"urn:schemas-microsoft-com:vml\"";

std::string Run(std::string_view inner) { return "<w:r>" + std::string(inner) + "</w:r>"; }
// The attributes go in right after the type, so they must start with a space, as in "
// w:fldLock=\"1\"".
std::string Begin(std::string_view attributes = "") {
  return Run("<w:fldChar w:fldCharType=\"begin\"" + std::string(attributes) + "/>");
}
// The instruction keeps its outer spaces through xml:space. They matter when a row splits one
// instruction over several runs, since the pieces are joined as they stand.
std::string Code(std::string_view text) {
  return Run("<w:instrText xml:space=\"preserve\">" + std::string(text) + "</w:instrText>");
}
std::string Separate() { return Run("<w:fldChar w:fldCharType=\"separate\"/>"); }
std::string End() { return Run("<w:fldChar w:fldCharType=\"end\"/>"); }
std::string Text(std::string_view text) {
  return Run("<w:t xml:space=\"preserve\">" + std::string(text) + "</w:t>");
}
// The key goes in without quotes, so it must be a single word. Rows that need a lock, another
// switch or no end put the pieces together themselves.
std::string Complex(std::string_view key, std::string_view result) {
  return Begin() + Code(" DOCPROPERTY " + std::string(key) + " \\* MERGEFORMAT ") + Separate() +
         Text(result) + End();
}
std::string Paragraph(std::string_view content) {
  return "<w:p>" + std::string(content) + "</w:p>";
}
// Puts one text box into the document in two forms, the drawing for readers that know wps and the
// VML picture for the others. Equal fields in both are reported as one field with two copies;
// different ones as two fields.
std::string Branches(std::string_view choice, std::string_view fallback) {
  return "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wps:txbx>"
         "<w:txbxContent>" +
         Paragraph(choice) +
         "</w:txbxContent></wps:txbx></w:drawing></mc:Choice><mc:Fallback><w:pict><v:textbox>"
         "<w:txbxContent>" +
         Paragraph(fallback) +
         "</w:txbxContent></v:textbox></w:pict></mc:Fallback>"
         "</mc:AlternateContent></w:r>";
}
// The namespaces are declared on the root, so the fragments inside can use the prefixes without
// declaring them.
std::string Story(std::string_view root, std::string_view content) {
  return "<w:" + std::string(root) + std::string(kNamespaces) + ">" + std::string(content) +
         "</w:" + std::string(root) + ">";
}

// A document whose body holds paragraph, with «Тема», «имя» and «строки» as properties.
PackageBuilder OneParagraph(std::string_view paragraph) {
  PackageBuilder builder;
  builder.Part("word/document.xml",
               Story("document", "<w:body>" + Paragraph(paragraph) + "<w:sectPr/></w:body>"));
  // «имя» holds the word "тема", so a nested field that shows it can name the first property.
  // «строки» writes its tab and line end as character references, because an XML parser would turn
  // a literal CR LF into a plain LF before the engine saw it.
  builder.CustomProperties(
      TextProperty(2, "Тема", "Новая") + TextProperty(3, "имя", "тема") +
      testing::TypedProperty(4, "строки", "<vt:lpwstr>а&#9;б&#13;&#10;в</vt:lpwstr>"));
  return builder;
}

// A copy of a document open in the embedded engine, closed at the end of the scope. The copy
// keeps the lock file an open takes out of the document's own folder (the shared corpus).
class Opened {
 public:
  explicit Opened(const std::filesystem::path& path) {
    const std::filesystem::path copy = folder_.path() / path.filename();
    std::filesystem::copy_file(path, copy);
    Open(copy);
  }
  // The package has no file name of its own, so it is written under a fixed one straight into the
  // temporary folder, and no second copy is needed.
  explicit Opened(const PackageBuilder& builder) {
    builder.WriteTo(folder_ / "d.docx");
    Open(folder_ / "d.docx");
  }
  // The document is closed before its application quits. Either pointer may be null here, as
  // document_ is after a failed open, and the results are dropped because a destructor has nobody
  // to hand them to.
  ~Opened() {
    if (document_) (void)document_->Close();
    if (application_) (void)application_->Quit();
  }
  // Only valid once ok() has returned true; after a failed open this would dereference null.
  word::Document& operator*() { return *document_; }
  bool ok() const { return document_ != nullptr; }
  const std::string& error() const { return error_; }

 private:
  // A failed open leaves document_ null and keeps the description in error_. GoogleTest's fatal
  // assertions cannot be used in a constructor, so the tests check ok() themselves and print
  // error().
  void Open(const std::filesystem::path& path) {
    application_ = provider_.CreateInstance();
    auto document = application_->DocumentsOpen(path.string());
    if (document) {
      document_ = *document;
    } else {
      error_ = document.error().description;
    }
  }

  // Members are destroyed from last to first, so the folder outlives the document, the application
  // and the provider. Moving it down would remove the files while the engine could still hold
  // them.
  TempFolder folder_;
  EmbeddedProvider provider_;
  word::ApplicationPtr application_;
  word::DocumentPtr document_;
  std::string error_;
};

// Returns a value, so it can only use EXPECT and not ASSERT. After a failure the caller gets an
// empty list and must check the size before it indexes.
std::vector<word::FieldReport> Audit(word::Document& document) {
  auto reports = document.FieldAudit();
  EXPECT_TRUE(reports) << reports.error().description;
  return reports ? *reports : std::vector<word::FieldReport>();
}

// One row: the content of a paragraph and what the audit must report for the first field in it.
// Whether the field is current and how many copies it has are worked out from the row instead of
// being stored.
struct ShapeCase {
  const char* name;
  std::string paragraph;
  std::string property;  // the name the field gives
  // The name as the document's properties spell it, which may differ in case from the field's:
  // "ТЕМА" in the field, "Тема" here. Empty when no property matches.
  std::optional<std::string> stored_name;
  // What keeps a refresh away from the field. A property that does not exist is no hold: that row
  // has kNone and only lacks a refreshed value.
  word::FieldHold hold;
  std::vector<std::string> results;  // what each copy shows
  // The text a refresh would write, after switches such as Upper. Empty means a refresh leaves the
  // field alone.
  std::optional<std::string> refreshed;
  bool in_text_box = false;
};
// GoogleTest finds this overload through the namespace of ShapeCase and prints the row's name in
// place of its raw bytes.
void PrintTo(const ShapeCase& row, std::ostream* out) { *out << row.name; }

class FieldAuditShapes : public ::testing::TestWithParam<ShapeCase> {};

// Only the first report is compared, as a row may yield more than one: in the nested row the outer
// field comes first, and the field inside its instruction is not looked at here.
TEST_P(FieldAuditShapes, ReportWhatTheFieldNamesShowsAndWouldShow) {
  const ShapeCase& row = GetParam();
  Opened document(OneParagraph(row.paragraph));
  ASSERT_TRUE(document.ok()) << document.error();
  const std::vector<word::FieldReport> reports = Audit(*document);
  ASSERT_FALSE(reports.empty());
  const word::FieldReport& field = reports.front();
  EXPECT_EQ(field.story, word::StoryKind::kMainText);
  EXPECT_EQ(field.part, "word/document.xml");
  EXPECT_EQ(field.property, row.property);
  EXPECT_EQ(field.stored_name, row.stored_name);
  EXPECT_EQ(field.hold, row.hold);
  EXPECT_EQ(field.results, row.results);
  EXPECT_EQ(field.refreshed, row.refreshed);
  // A field is current only if a refresh would write something and every copy already shows it.
  // With copies "Новая" and "старая" against "Новая" it is stale because of the fallback alone;
  // with no refreshed value it is never current.
  const bool current = row.refreshed && std::all_of(row.results.begin(), row.results.end(),
                                                    [&](const std::string& shown) {
                                                      return shown == *row.refreshed;
                                                    });
  EXPECT_EQ(field.current, current);
  EXPECT_EQ(field.in_text_box, row.in_text_box);
  // A field in a text box with two equal branches has two results and so two copies; the other
  // rows have one.
  EXPECT_EQ(field.copies, static_cast<int>(row.results.size()));
}

// Builds the rows anew on each call, for the parameterised test and for the refresh test further
// down. A row added here is therefore also refreshed and audited again.
std::vector<ShapeCase> Shapes() {
  // In the split row the pieces join to DOCPROPERTY "тема" \* Upper, and the runs "НО" and "ВАЯ"
  // read as "НОВАЯ", which is "Новая" in upper case. In the nested row the inner field shows
  // "другое", yet the outer one names "тема": the inner field counts with the value of its
  // property, not with its cached text. Deleted and unended fields show an empty result.
  return {
      ShapeCase{"a_stale_result",
                Complex("тема", "старая"),
                "тема",
                "Тема",
                word::FieldHold::kNone,
                {"старая"},
                "Новая"},
      ShapeCase{"a_current_result",
                Complex("ТЕМА", "Новая"),
                "ТЕМА",
                "Тема",
                word::FieldHold::kNone,
                {"Новая"},
                "Новая"},
      ShapeCase{"a_missing_property",
                Complex("directionName", "Информатика"),
                "directionName",
                std::nullopt,
                word::FieldHold::kNone,
                {"Информатика"},
                std::nullopt},
      ShapeCase{"a_locked_field",
                Begin(" w:fldLock=\"1\"") + Code(" DOCPROPERTY тема ") + Separate() +
                    Text("старая") + End(),
                "тема",
                "Тема",
                word::FieldHold::kLocked,
                {"старая"},
                std::nullopt},
      ShapeCase{"a_field_in_a_tracked_deletion",
                "<w:del w:id=\"1\" w:author=\"a\">" + Begin() +
                    Run("<w:delInstrText> DOCPROPERTY тема </w:delInstrText>") + Separate() +
                    Run("<w:delText>старая</w:delText>") + End() + "</w:del>",
                "тема",
                "Тема",
                word::FieldHold::kDeleted,
                {""},
                std::nullopt},
      ShapeCase{"a_field_that_never_ends",
                Begin() + Code(" DOCPROPERTY тема ") + Separate() + Text("старая"),
                "тема",
                "Тема",
                word::FieldHold::kNeverEnds,
                {""},
                std::nullopt},
      ShapeCase{"an_end_inside_another_runs_content",
                Begin() + Code(" DOCPROPERTY тема ") + Separate() + Text("старая") +
                    "<w:r><w:instrText><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"
                    "</w:instrText></w:r>",
                "тема",
                "Тема",
                word::FieldHold::kResultOutsideRuns,
                {"старая"},
                std::nullopt},
      ShapeCase{"instruction_and_result_split_over_runs",
                Begin() + Code(" DOCPRO") + Code("PERTY  \"те") + Code("ма\" \\* Upper ") +
                    Separate() + Text("НО") + "<w:proofErr w:type=\"spellStart\"/>" + Text("ВАЯ") +
                    "<w:proofErr w:type=\"spellEnd\"/>" + End(),
                "тема",
                "Тема",
                word::FieldHold::kNone,
                {"НОВАЯ"},
                "НОВАЯ"},
      ShapeCase{"text_in_run_properties_shows_nothing",
                Begin() + Code(" DOCPROPERTY тема ") + Separate() + Text("Новая") +
                    "<w:r><w:rPr><w:ftr><w:p>" + Text("скрытое") +
                    "</w:p></w:ftr></w:rPr><w:fldChar w:fldCharType=\"end\"/></w:r>",
                "тема",
                "Тема",
                word::FieldHold::kNone,
                {"Новая"},
                "Новая"},
      ShapeCase{"a_simple_field",
                "<w:fldSimple w:instr=\" DOCPROPERTY тема \">" + Text("Новая") + "</w:fldSimple>",
                "тема",
                "Тема",
                word::FieldHold::kNone,
                {"Новая"},
                "Новая"},
      ShapeCase{"tabs_and_line_breaks",
                Begin() + Code(" DOCPROPERTY строки ") + Separate() +
                    Run("<w:t>а</w:t><w:tab/><w:t>б</w:t><w:br/><w:t>в</w:t>") + End(),
                "строки",
                "строки",
                word::FieldHold::kNone,
                {"а\tб\nв"},
                "а\tб\nв"},
      ShapeCase{"a_property_named_by_a_nested_field",
                Begin() + Code(" DOCPROPERTY ") + Begin() + Code(" DOCPROPERTY имя ") + Separate() +
                    Text("другое") + End() + Separate() + Text("старая") + End(),
                "тема",
                "Тема",
                word::FieldHold::kNone,
                {"старая"},
                "Новая"},
      ShapeCase{"both_branches_of_a_text_box",
                Branches(Complex("тема", "Новая"), Complex("тема", "Новая")),
                "тема",
                "Тема",
                word::FieldHold::kNone,
                {"Новая", "Новая"},
                "Новая",
                true},
      ShapeCase{"a_text_box_stale_in_its_fallback_only",
                Branches(Complex("тема", "Новая"), Complex("тема", "старая")),
                "тема",
                "Тема",
                word::FieldHold::kNone,
                {"Новая", "старая"},
                "Новая",
                true},
      ShapeCase{"another_kind_of_field",
                "<w:fldSimple w:instr=\" PAGE \">" + Text("3") + "</w:fldSimple>",
                "",
                std::nullopt,
                word::FieldHold::kNone,
                {"3"},
                std::nullopt}};
}

INSTANTIATE_TEST_SUITE_P(Rows, FieldAuditShapes, ::testing::ValuesIn(Shapes()),
                         [](const ::testing::TestParamInfo<ShapeCase>& row) {
                           // GoogleTest puts this into the test's name, so row names must be
                           // unique and made of letters, digits and underscores.
                           return std::string(row.param.name);
                         });

// The two branches name different properties, so they cannot be copies of one field. Each gets its
// own report and index, counted from 0, with a copy count of 1.
TEST(FieldAudit, BranchesThatDifferAreTwoFields) {
  Opened document(OneParagraph(Branches(Complex("тема", "x"), Complex("имя", "y"))));
  ASSERT_TRUE(document.ok()) << document.error();
  const std::vector<word::FieldReport> reports = Audit(*document);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].copies, 1);
  EXPECT_EQ(reports[1].index, 1);
  EXPECT_EQ(reports[1].property, "имя");
}

// A hostile story nests fields in results twenty thousand deep: each result is read in the
// outermost one's walk, and what a listing carries is cut.
TEST(FieldAudit, FieldsNestedDeepInResultsAreReadInOneWalk) {
  constexpr int kDepth = 20000;
  std::string paragraph;
  // Each round opens a field and leaves it in its result part, so the next field begins inside
  // that result. The loop after it closes them all.
  for (int i = 0; i < kDepth; ++i) {
    paragraph += Begin() + Code(" DOCPROPERTY тема ") + Separate() + Text("a");
  }
  for (int i = 0; i < kDepth; ++i) paragraph += End();
  Opened document(OneParagraph(paragraph));
  ASSERT_TRUE(document.ok()) << document.error();
  // The clock starts once the document is open, so that only the audit is measured and not the
  // building or parsing of the package.
  const auto started = std::chrono::steady_clock::now();
  const std::vector<word::FieldReport> reports = Audit(*document);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(reports.size(), static_cast<std::size_t>(kDepth));
  // Reports follow the order in which the fields begin, so the last one is the innermost and shows
  // its own "a". The one before it shows its own letter and the inner one, "aa", and the first
  // would show 20 000 letters.
  EXPECT_EQ(reports.back().results, std::vector<std::string>{"a"});
  EXPECT_EQ(reports[kDepth - 2].results, std::vector<std::string>{"aa"});
  const std::string& outermost = reports.front().results.front();
  // The result is cut to 4096 bytes and marked with an ellipsis, which takes three more bytes in
  // UTF-8: 4099 in all.
  EXPECT_EQ(outermost.size(), 4096 + std::string("…").size());
  EXPECT_EQ(outermost.substr(4096), "…");
  EXPECT_FALSE(reports.front().current);
  // One walk reads 20 000 characters; one walk per field would read 200 million.
  EXPECT_LT(seconds, 5.0);
}

// Headers and footers: the part, its kind and the sections that show it, sections without
// their own shown the previous section's.
TEST(FieldAudit, HeadersAndFootersSayWhichSectionsAndPagesShowThem) {
  // Section 1 ends inside the second paragraph and refers to two headers; section 2 is the body's
  // own w:sectPr and refers to a footer only. Section 2 thus takes over both headers.
  const std::string body =
      "<w:body>" + Paragraph(Complex("тема", "Новая")) +
      Paragraph(
          "<w:pPr><w:sectPr><w:headerReference w:type=\"first\" r:id=\"rIdH1\"/>"
          "<w:headerReference w:type=\"default\" r:id=\"rIdH2\"/><w:titlePg/>"
          "</w:sectPr></w:pPr>") +
      "<w:sectPr><w:footerReference w:type=\"default\" r:id=\"rIdF1\"/></w:sectPr></w:body>";
  PackageBuilder builder;
  builder.Part("word/document.xml", Story("document", body));
  builder.Part("word/header1.xml", Story("hdr", Paragraph(Complex("тема", "старая"))));
  builder.Part("word/header2.xml", Story("hdr", Paragraph(Complex("имя", "тема"))));
  // No property is called «нет», so this field must come back without a stored name.
  builder.Part("word/footer1.xml", Story("ftr", Paragraph(Complex("нет", "x"))));
  builder.Part("word/footnotes.xml",
               Story("footnotes", "<w:footnote w:id=\"1\">" + Paragraph(Complex("тема", "Новая")) +
                                      "</w:footnote>"));
  builder.DocumentRelationship("rIdH1", std::string(kRel) + "header", "header1.xml");
  builder.DocumentRelationship("rIdH2", std::string(kRel) + "header", "header2.xml");
  builder.DocumentRelationship("rIdF1", std::string(kRel) + "footer", "footer1.xml");
  // No section refers to the footnotes; the part is reached through this relationship alone, and
  // its report has no uses.
  builder.DocumentRelationship("rIdN", std::string(kRel) + "footnotes", "footnotes.xml");
  builder.CustomProperties(TextProperty(2, "Тема", "Новая") + TextProperty(3, "имя", "тема"));
  Opened document(builder);
  ASSERT_TRUE(document.ok()) << document.error();
  const std::vector<word::FieldReport> reports = Audit(*document);
  ASSERT_EQ(reports.size(), 5u);
  using word::HeaderFooterType;
  using word::StoryKind;
  // The order the reports must have: the body, the headers and the footer as the sections name
  // them, then the footnotes. Sections are counted from 1. The first-page header is listed for
  // section 2 too, although only section 1 has w:titlePg.
  const std::vector<std::tuple<StoryKind, std::string, std::vector<word::StoryUse>>> expected{
      {StoryKind::kMainText, "word/document.xml", {}},
      {StoryKind::kHeader,
       "word/header1.xml",
       {{1, HeaderFooterType::kFirst}, {2, HeaderFooterType::kFirst}}},
      {StoryKind::kHeader,
       "word/header2.xml",
       {{1, HeaderFooterType::kDefault}, {2, HeaderFooterType::kDefault}}},
      {StoryKind::kFooter, "word/footer1.xml", {{2, HeaderFooterType::kDefault}}},
      {StoryKind::kFootnotes, "word/footnotes.xml", {}}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    // The index runs on across the parts and does not start again in each: the footnote's field is
    // number 4.
    EXPECT_EQ(reports[i].index, static_cast<int>(i));
    EXPECT_EQ(reports[i].story, std::get<0>(expected[i]));
    EXPECT_EQ(reports[i].part, std::get<1>(expected[i]));
    EXPECT_EQ(reports[i].uses, std::get<2>(expected[i]));
  }
  EXPECT_EQ(reports[1].results, std::vector<std::string>{"старая"});
  EXPECT_EQ(reports[1].refreshed, "Новая");
  EXPECT_FALSE(reports[3].stored_name);
}

// The one-scanner promise: whatever the audit says a refresh would write, the refresh writes,
// and what it says a refresh leaves alone stays as it was; after the refresh nothing that a
// refresh handles is stale.
void ExpectTheRefreshDoesWhatTheAuditSays(word::Document& document) {
  // Audits, updates every field by its index, audits again and compares the two lists position by
  // position. It returns nothing, so ASSERT may be used, but a failed ASSERT leaves only this
  // function and not the calling test.
  const std::vector<word::FieldReport> before = Audit(document);
  auto count = document.FieldCount();
  ASSERT_TRUE(count);
  // Fields the audit says a refresh leaves alone are updated as well, since the point is that such
  // a call changes nothing they show.
  for (int i = 0; i < *count; ++i) (void)document.UpdateField(i);  // failures are reported
  const std::vector<word::FieldReport> after = Audit(document);
  // Must hold before the loop, which uses one index for both lists.
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE("field " + std::to_string(before[i].index + 1) + ": " + before[i].instruction);
    EXPECT_EQ(after[i].index, before[i].index);
    // The value a refresh would write comes from the properties and the switches, so the refresh
    // itself must not change it.
    EXPECT_EQ(after[i].refreshed, before[i].refreshed);
    if (before[i].refreshed) {
      EXPECT_TRUE(after[i].current);
      for (const std::string& shown : after[i].results) {
        // A listed result of 4096 bytes or more may have been cut and cannot be compared with the
        // whole value; such a field is still held to be current above.
        if (shown.size() < 4096) {
          EXPECT_EQ(shown, *before[i].refreshed);
        }
      }
    } else {
      EXPECT_EQ(after[i].results, before[i].results);
    }
  }
}

// Gathers the corpus documents of both producers and then the two examples. The corpus names are
// relative to the corpus folder, so they are joined to it here.
std::vector<std::filesystem::path> AgreementDocuments() {
  std::vector<std::filesystem::path> paths;
  for (const char* folder : {"word", "libreoffice"}) {
    for (const std::string& file : testing::CorpusFiles(folder, ".docx")) {
      paths.push_back(testing::CorpusFolder() / file);
    }
  }
  for (const char* example : {"diploma.docx", "diploma-template.dotx"}) {
    paths.push_back(std::filesystem::path(TITLEPAGE_SOURCE_DIR) / "examples" / example);
  }
  return paths;
}

TEST(FieldAudit, TheRefreshWritesWhatTheAuditSaysOnRealDocuments) {
  const std::vector<std::filesystem::path> paths = AgreementDocuments();
  // The two examples are added whatever the corpus holds, so three paths mean that at least one
  // corpus document was found. Without this check an empty corpus would pass unnoticed.
  ASSERT_GE(paths.size(), 3u);
  for (const std::filesystem::path& path : paths) {
    SCOPED_TRACE(path.filename().string());
    // Opens a copy, so the updates made below do not touch the corpus or the examples.
    Opened document(path);
    ASSERT_TRUE(document.ok()) << document.error();
    ExpectTheRefreshDoesWhatTheAuditSays(*document);
  }
}

TEST(FieldAudit, TheRefreshWritesWhatTheAuditSaysOnEveryShape) {
  for (const ShapeCase& row : Shapes()) {
    SCOPED_TRACE(row.name);
    // Each row gets a new document, as the refresh changes the one it runs on.
    Opened document(OneParagraph(row.paragraph));
    ASSERT_TRUE(document.ok()) << document.error();
    ExpectTheRefreshDoesWhatTheAuditSays(*document);
  }
}

// After a save, read back from the file: every field of a property written shows what the field
// rules make of the new value, switches included (the sample's title page shows the topic in
// upper case). The office backend's check after its store holds LibreOffice to this rule.
TEST(FieldAudit, AfterASaveEveryFieldOfAWrittenPropertyShowsItsNewValue) {
  TempFolder folder;
  const std::filesystem::path copy = folder.path() / "diploma.docx";
  std::filesystem::copy_file(
      std::filesystem::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx", copy);
  const std::string topic = "Учёт заявок в отделе кадров";
  {
    // This block ends the first engine before the file is opened again, so what is checked below
    // can only come from the saved file.
    EmbeddedProvider provider;
    const word::ApplicationPtr application = provider.CreateInstance();
    auto document = application->DocumentsOpen(copy.string());
    ASSERT_TRUE(document) << document.error().description;
    ASSERT_TRUE((*document)->SetCustomProperty("тема", topic));
    auto count = (*document)->FieldCount();
    ASSERT_TRUE(count);
    // Setting the property does not by itself stand for a refresh: every field is updated before
    // the save, and one that fails does not stop the rest.
    for (int i = 0; i < *count; ++i) (void)(*document)->UpdateField(i);
    ASSERT_TRUE((*document)->Save());
    ASSERT_TRUE((*document)->Close());
  }
  Opened reopened(copy);
  ASSERT_TRUE(reopened.ok()) << reopened.error();
  // The two tallies keep the loop from passing with nothing checked, which it would do if no field
  // named the topic.
  int topic_fields = 0;
  bool upper_case_shown = false;
  for (const word::FieldReport& report : Audit(*reopened)) {
    // Compares the name as the field writes it, letter for letter, so a field spelled "Тема" would
    // be passed over.
    if (report.property != "тема") continue;
    ++topic_fields;
    EXPECT_TRUE(report.current) << report.instruction;
    for (const std::string& shown : report.results) {
      // The topic in upper case, as a field with an upper-case switch shows it. One such field
      // among all the copies is enough.
      upper_case_shown = upper_case_shown || shown == "УЧЁТ ЗАЯВОК В ОТДЕЛЕ КАДРОВ";
    }
  }
  EXPECT_GE(topic_fields, 2);
  EXPECT_TRUE(upper_case_shown);
}

// What the audit reads as shown now is what Word cached, as the corpus listing records it.
TEST(FieldAudit, ResultsAreWhatWordCachedInTheCorpus) {
  for (const auto& [file, indexed] : testing::ReadCorpusIndex()) {
    SCOPED_TRACE(file);
    Opened document(testing::CorpusFolder() / file);
    ASSERT_TRUE(document.ok()) << document.error();
    std::vector<std::pair<std::string, std::string>> audited;
    for (const word::FieldReport& field : Audit(*document)) {
      // Fields of other kinds are left out, and so are fields with two copies, such as those in
      // both branches of a text box. The lists agree only if the index holds neither.
      if (field.kind == "DOCPROPERTY" && field.results.size() == 1) {
        audited.emplace_back(field.part, field.results.front());
      }
    }
    std::vector<std::pair<std::string, std::string>> cached;
    for (const testing::CorpusField& field : indexed.fields)
      cached.emplace_back(field.part, field.result);
    // Sorting takes the order of the fields out of the comparison. A result that occurs twice must
    // still occur twice on both sides.
    std::sort(audited.begin(), audited.end());
    std::sort(cached.begin(), cached.end());
    EXPECT_EQ(audited, cached);
  }
}

}  // namespace
}  // namespace engine
