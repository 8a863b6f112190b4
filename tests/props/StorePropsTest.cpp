/*
 * Follows the texts of the form on their way into a document: StoreProps trims and normalises
 * them, derives surnames, initials and the code, writes the properties, updates the fields and,
 * depending on the mode, saves. Its report then goes to StoreFailureMessage, which gives a text
 * for the user or nothing. The fixture loads the document first, because storing writes only to
 * keys that already exist. Order matters and is checked through the fake's call log.
 */
#include "props/StoreProps.h"

#include <gtest/gtest.h>

#include "FakeWord.h"
#include "props/DocProps.h"

namespace props {
namespace {

using word::PropertyValue;

class StorePropsTest : public testing::Test {
 protected:
  // The file has to be in the fake world before the application can open it. Loading then adds the
  // thirty keys, and clearing the log removes the traces of this preparation.
  void SetUp() override {
    world_ = fake::FakeWord::Create();
    world_->PutFile("/docs/d.docx", {});
    app_ = std::dynamic_pointer_cast<fake::FakeApplication>(world_->CreateInstance());
    document_ = std::dynamic_pointer_cast<fake::FakeDocument>(*app_->DocumentsOpen("/docs/d.docx"));
    ASSERT_TRUE(LoadDocProps(document_.get(), table_));
    world_->ClearLog();
  }
  std::string Stored(std::string_view key) const {
    for (const auto& [name, value] : document_->Content().properties) {
      if (name == key) return word::RenderAsText(value);
    }
    // A marker instead of empty text, so that a missing key cannot pass for one stored as "".
    return "<missing>";
  }
  // Mixes the awkward inputs: blanks around the topic, a single-word name, an empty one, one of
  // blanks only and one of four words.
  static FieldTexts SampleFields() {
    FieldTexts fields;
    fields[1] = "  Тема  ";
    fields[2] = "иванов иван иванович";
    fields[3] = "петров";
    fields[4] = "";
    fields[5] = "алиев рашид мамед оглы";
    fields[6] = "сидоров сидор";
    fields[7] = "  ";
    fields[8] = "1ПО-21Д";
    fields[9] = "7";
    fields[10] = "21";
    fields[11] = "26";
    // Index 0 belongs to the code, which is computed from other fields. The text given here must
    // not reach the document.
    fields[0] = "stale";
    return fields;
  }

  PropertyTable table_ = BuildPropertyTable([] { return 2026; });
  std::shared_ptr<fake::FakeWord> world_;
  std::shared_ptr<fake::FakeApplication> app_;
  std::shared_ptr<fake::FakeDocument> document_;
};

TEST_F(StorePropsTest, WritesThirtyKeysInTheFixedOrderThenUpdatesAndSaves) {
  document_ = std::dynamic_pointer_cast<fake::FakeDocument>(*app_->DocumentsOpen("/docs/d.docx"));
  ASSERT_TRUE(LoadDocProps(document_.get(), table_));
  world_->ClearLog();
  const StoreReport report = StoreProps(document_.get(), table_, SampleFields(), SaveMode::kSave);

  // The topic and the four study fields come first, then each person directly followed by the
  // three derived entries, and the code at index 0 last.
  const std::vector<int> expected_order{1,  8,  9, 10, 11, 2,  12, 13, 14, 3,  15, 16, 17, 4,  18,
                                        19, 20, 5, 21, 22, 23, 6,  24, 25, 26, 7,  27, 28, 29, 0};
  std::vector<std::string> expected_log;
  for (int index : expected_order) {
    expected_log.push_back(document_->Id() + ".SetCustomProperty(" +
                           table_.PropNames[static_cast<std::size_t>(index)] + ")");
  }
  // Fields are visited after all writes so that they can show the new values, and saving comes
  // last so that the file contains both. This document has no fields, so only the count is logged.
  expected_log.push_back(document_->Id() + ".FieldCount()");
  expected_log.push_back(document_->Id() + ".Save()");
  EXPECT_EQ(world_->Log(), expected_log);
  EXPECT_TRUE(report.failed_keys.empty());
  EXPECT_FALSE(report.save_error);
  // The entry year 21 appears inside 092100 and the number 7 is padded to 007.
  EXPECT_EQ(report.code, "КЕДР.092100.007ПЗ");
  EXPECT_FALSE(StoreFailureMessage(report));
}

struct StoredCase {
  const char* key;
  const char* value;
  friend void PrintTo(const StoredCase& row, std::ostream* out) { *out << row.key; }
};

TEST_F(StorePropsTest, StoresNormalisedNamesInitialsTrimmedFieldsAndTheCode) {
  (void)StoreProps(document_.get(), table_, SampleFields(), SaveMode::kSave);
  // Names with fewer than three words keep the trailing blanks of the split: "петров" is stored
  // with two, "сидоров сидор" with one. The name of blanks only is stored empty, because trimming
  // comes before splitting. For "Мамед оглы" the initial is the first letter, М.
  const StoredCase rows[] = {
      {"тема", "Тема"},
      {"студ", "Иванов Иван Иванович"},
      {"студ-ф", "Иванов"},
      {"студ-и", "И"},
      {"студ-о", "И"},
      {"рук", "Петров  "},
      {"рук-ф", "Петров"},
      {"рук-и", ""},
      {"рук-о", ""},
      {"рец", ""},
      {"рец-ф", ""},
      {"рец-и", ""},
      {"рец-о", ""},
      {"конс", "Алиев Рашид Мамед оглы"},
      {"конс-о", "М"},
      {"зк", "Сидоров Сидор "},
      {"зк-и", "С"},
      {"зк-о", ""},
      {"нк", ""},
      {"нк-ф", ""},
      {"уч-груп", "1ПО-21Д"},
      {"уч-ном", "7"},
      {"год-поступления", "21"},
      {"уч-год", "26"},
      {"код", "КЕДР.092100.007ПЗ"},
  };
  for (const StoredCase& row : rows) EXPECT_EQ(Stored(row.key), row.value) << row.key;
}

TEST_F(StorePropsTest, EveryFieldIsUpdatedAndFailuresAreSkipped) {
  auto document =
      app_->UserOpens("/docs/f.docx", {{{"тема", std::string()}}, {"тема", "нет", "", "тема"}});
  const StoreReport report = StoreProps(document.get(), table_, SampleFields(), SaveMode::kSave);
  // Field 1 names a property the document lacks and fails, yet the fields after it are still
  // updated.
  EXPECT_EQ(document->UpdatedFields(), (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(report.fields_updated, 2);  // field 2 shows no property (a page number, say)
  EXPECT_EQ(report.fields_failed, 1);
  EXPECT_EQ(report.failed_keys.size(), 29u);  // only "тема" exists: nothing is added
  EXPECT_EQ(document->Content().properties.size(), 1u);
  EXPECT_EQ(document->SaveCount(), 1);  // saved even after failed writes
  const auto message = StoreFailureMessage(report);
  ASSERT_TRUE(message);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. The
  // keys are listed in the order of writing, which puts the code last.
  EXPECT_EQ(
      message->rfind("Не записаны свойства: уч-груп, уч-ном, год-поступления, уч-год, студ, ", 0),
      0u)
      << *message;
  EXPECT_TRUE(message->ends_with(", нк-о, код.")) << *message;
}

// Leaving the document unsaved is not a failure, so there is no message.
TEST_F(StorePropsTest, TemplateModeWritesAndUpdatesButDoesNotSave) {
  const StoreReport report =
      StoreProps(document_.get(), table_, SampleFields(), SaveMode::kLeaveUnsaved);
  EXPECT_EQ(document_->SaveCount(), 0);
  EXPECT_EQ(Stored("студ"), "Иванов Иван Иванович");
  EXPECT_FALSE(StoreFailureMessage(report));
}

TEST_F(StorePropsTest, AFailedSaveIsReportedWithNumberAndDescription) {
  world_->Fail({"Save", {5009, "Недостаточно места на диске"}});
  const StoreReport report = StoreProps(document_.get(), table_, SampleFields(), SaveMode::kSave);
  // Asserted first, since the message below is about this error.
  ASSERT_TRUE(report.save_error);
  EXPECT_EQ(StoreFailureMessage(report),
            "Не удалось сохранить документ: 5009.\r\nНедостаточно места на диске");
}

TEST_F(StorePropsTest, WithoutDocumentNothingHappens) {
  const StoreReport report = StoreProps(nullptr, table_, SampleFields(), SaveMode::kSave);
  EXPECT_FALSE(report.had_document);
  EXPECT_TRUE(world_->Log().empty());
  EXPECT_FALSE(StoreFailureMessage(report));
}

}  // namespace
}  // namespace props
