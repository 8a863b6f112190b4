// What the fields of a document show after LibreOffice stored it: held to the engine's field
// rules (the embedded engine's own audit of the same document says what each field must
// show), read back independently (LibreOffice's rendering of the stored file to text, in
// another process), the case switches included that LibreOffice's import drops.

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "OfficeTestSupport.h"
#include "engine/EmbeddedProvider.h"
#include "office/OfficeProvider.h"
#include "props/DocProps.h"
#include "props/PropertyTable.h"
#include "props/StoreProps.h"

namespace {

namespace fs = std::filesystem;

office::OfficeOptions TestOptions() {
  office::OfficeOptions options;
  options.cache_folder = office_test::TestCacheFolder().string();
  return options;
}

// What the engine makes every DOCPROPERTY field of the file show: refreshed text by field.
std::vector<std::string> EngineTexts(const fs::path& file) {
  engine::EmbeddedProvider provider;
  const word::ApplicationPtr application = provider.CreateInstance();
  auto document = application->DocumentsOpen(file.string());
  EXPECT_TRUE(document) << document.error().description;
  if (!document) return {};
  auto reports = (*document)->FieldAudit();
  EXPECT_TRUE(reports) << reports.error().description;
  std::vector<std::string> texts;
  for (const word::FieldReport& report : reports.value_or(std::vector<word::FieldReport>())) {
    if (report.refreshed) texts.push_back(*report.refreshed);
  }
  (void)(*document)->Close();
  return texts;
}

// Every field the office backend reads back in the file: all DOCPROPERTY fields up to date.
void ExpectEveryFieldCurrent(word::Application& application, const fs::path& file) {
  auto reopened = application.DocumentsOpen(file.string());
  ASSERT_TRUE(reopened) << reopened.error().description;
  auto reports = (*reopened)->FieldAudit();
  ASSERT_TRUE(reports) << reports.error().description;
  for (const word::FieldReport& report : *reports) {
    if (!report.refreshed) continue;
    EXPECT_TRUE(report.current) << report.instruction << " shows «" << report.results.front()
                                << "» instead of «" << *report.refreshed << "»";
  }
  EXPECT_TRUE((*reopened)->Close());
}

class OfficeFieldsTest : public testing::Test {
 protected:
  void SetUp() override { scratch_ = office_test::ScratchFor("office-fields-test"); }

  std::string Rendered(const fs::path& file) {
    return office_test::RenderedText(file, scratch_ / "render-profile");
  }

  fs::path scratch_;
};

struct StaleCase {
  const char* name;
  const char* file;  // of the corpus's word folder
  // Whether LibreOffice's rendering to text shows the fields (it leaves out headers and
  // footers: there the engine's reading of the stored file is the independent check).
  bool in_body = true;
};
void PrintTo(const StaleCase& row, std::ostream* out) { *out << row.name; }

class StaleCorpusFields : public OfficeFieldsTest, public testing::WithParamInterface<StaleCase> {};

// LibreOffice's import marks these fields fixed (their cached results are stale or in Word's
// rendering of a number, a boolean, a date); stored through LibreOffice they show what the
// engine shows.
TEST_P(StaleCorpusFields, ShowWhatTheEngineShowsOnceStoredThroughLibreOffice) {
  const fs::path copy = scratch_ / GetParam().file;
  fs::copy_file(fs::path(TITLEPAGE_CORPUS_DIR) / "word" / GetParam().file, copy);
  fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);  // the corpus is read-only
  const std::vector<std::string> expected = EngineTexts(copy);
  ASSERT_FALSE(expected.empty());

  office::OfficeProvider provider(TestOptions());
  const word::ApplicationPtr application = provider.CreateInstance();
  {
    auto opened = application->DocumentsOpen(copy.string());
    ASSERT_TRUE(opened) << opened.error().description;
    word::Document& document = **opened;
    auto count = document.FieldCount();
    ASSERT_TRUE(count) << count.error().description;
    for (int i = 0; i < *count; ++i) {
      const word::Status updated = document.UpdateField(i);
      EXPECT_TRUE(updated) << updated.error().description;
    }
    const word::Status saved = document.Save();
    ASSERT_TRUE(saved) << saved.error().description;
    EXPECT_TRUE(document.Close());
  }
  ExpectEveryFieldCurrent(*application, copy);
  ASSERT_TRUE(application->Quit());

  if (GetParam().in_body) {
    const std::string text = Rendered(copy);
    for (const std::string& shown : expected) {
      EXPECT_NE(text.find(shown), std::string::npos) << "«" << shown << "» not in:\n" << text;
    }
  }
  // The engine reads the stored file the same way: its fields are up to date.
  engine::EmbeddedProvider engine_provider;
  const word::ApplicationPtr engine_application = engine_provider.CreateInstance();
  auto by_engine = engine_application->DocumentsOpen(copy.string());
  ASSERT_TRUE(by_engine) << by_engine.error().description;
  auto reports = (*by_engine)->FieldAudit();
  ASSERT_TRUE(reports) << reports.error().description;
  for (const word::FieldReport& report : *reports) {
    if (report.refreshed) {
      EXPECT_TRUE(report.current) << report.instruction;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StaleCorpusFields,
    testing::Values(StaleCase{"numbers_booleans_and_dates_in_words_rendering",
                              "docxcompose__docproperties.docx"},
                    StaleCase{"a_stale_result_of_a_property_with_umlauts",
                              "docxcompose__outdated_docproperty_with_umlauts.docx"},
                    StaleCase{"fields_in_headers_and_footers_of_three_sections",
                              "docxcompose__docproperties_header_footer_3_sections.docx", false}),
    [](const testing::TestParamInfo<StaleCase>& row) { return std::string(row.param.name); });

// The sample's title page shows the topic through `DOCPROPERTY тема \* Upper`: in a .doc that
// LibreOffice wrote, only the upper-case text tells of the switch. Every set keeps it.
TEST_F(OfficeFieldsTest, TheTopicOfADocStaysInUpperCaseSetAfterSet) {
  office::OfficeProvider provider(TestOptions());
  const word::ApplicationPtr application = provider.CreateInstance();
  const fs::path docx = scratch_ / "sample.docx";
  fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx", docx);
  const fs::path doc = scratch_ / "diploma.doc";
  {
    auto opened = application->DocumentsOpen(docx.string());
    ASSERT_TRUE(opened) << opened.error().description;
    const word::Status saved = (*opened)->SaveAs(doc.string(), word::Replace::kNo);
    ASSERT_TRUE(saved) << saved.error().description;
    EXPECT_TRUE((*opened)->Close());
  }
  struct Topic {
    const char* set;
    const char* title_page;  // as the title page shows it
  };
  const Topic topics[] = {{"Учёт заявок в отделе кадров", "УЧЁТ ЗАЯВОК В ОТДЕЛЕ КАДРОВ"},
                          {"Расписание занятий колледжа", "РАСПИСАНИЕ ЗАНЯТИЙ КОЛЛЕДЖА"}};
  for (const Topic& topic : topics) {
    SCOPED_TRACE(topic.set);
    {
      auto opened = application->DocumentsOpen(doc.string());
      ASSERT_TRUE(opened) << opened.error().description;
      props::PropertyTable table = props::BuildPropertyTable();
      ASSERT_TRUE(props::LoadDocProps(opened->get(), table));
      props::FieldTexts fields = props::LoadedFields(table);
      fields[props::kTopicIndex] = topic.set;
      const props::StoreReport report =
          props::StoreProps(opened->get(), table, fields, props::SaveMode::kSave);
      EXPECT_FALSE(report.save_error) << report.save_error->description;
      EXPECT_EQ(report.fields_failed, 0);
      EXPECT_TRUE((*opened)->Close());
    }
    ExpectEveryFieldCurrent(*application, doc);
    const std::string text = Rendered(doc);
    EXPECT_NE(text.find(topic.title_page), std::string::npos) << text.substr(0, 600);
    EXPECT_NE(text.find(std::string("«") + topic.set + "»"), std::string::npos);
  }
  ASSERT_TRUE(application->Quit());
}

}  // namespace
