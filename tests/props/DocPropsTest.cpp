/*
 * Runs the property functions against an in-memory fake of Word rather than a real one. A test
 * opens a fake document with chosen contents, calls a load, set or add function, and then compares
 * three records: the document's stored list, the table's values and the fake world's call log.
 * Loading ties the functions together: a stored key is read as it is, an absent one is added with
 * its default, and a key that allows neither yields empty text.
 */
#include "props/DocProps.h"

#include <gtest/gtest.h>

#include "FakeWord.h"

namespace props {
namespace {

using fake::DocumentContent;
using word::PropertyValue;

class DocPropsTest : public testing::Test {
 protected:
  void SetUp() override {
    world_ = fake::FakeWord::Create();
    app_ = std::dynamic_pointer_cast<fake::FakeApplication>(world_->CreateInstance());
  }
  // Relies on app_, so it works only after SetUp. The content is moved into the fake, and the
  // tests look at it afterwards through Content().
  std::shared_ptr<fake::FakeDocument> Open(DocumentContent content) {
    return app_->UserOpens("/docs/diploma.docx", std::move(content));
  }
  PropertyTable table_ = BuildPropertyTable([] { return 2017; });
  std::shared_ptr<fake::FakeWord> world_;
  std::shared_ptr<fake::FakeApplication> app_;
};

TEST_F(DocPropsTest, WithoutDocumentNothingIsReadWrittenOrAdded) {
  EXPECT_FALSE(SetDocProp(nullptr, "тема", std::string("x")));
  EXPECT_FALSE(AddDocProp(nullptr, "тема", 4, std::string("x")));
  // Without a document the passed text "x" is not handed back; the result is an empty string.
  EXPECT_EQ(GetDocProp(nullptr, "тема", 4, std::string("x")), PropertyValue(std::string()));
  table_.PropValues[1] = std::string("kept");
  EXPECT_FALSE(LoadDocProps(nullptr, table_));
  EXPECT_EQ(table_.PropValues[1], PropertyValue(std::string("kept")));
}

TEST_F(DocPropsTest, LoadingAnEmptyDocumentAddsAllThirtyInIndexOrderAsText) {
  auto document = Open({});
  // Drops the calls made while opening, so the log holds only what loading does.
  world_->ClearLog();
  ASSERT_TRUE(LoadDocProps(document.get(), table_));
  ASSERT_EQ(document->Content().properties.size(), 30u);
  std::vector<std::string> adds;
  for (const std::string& call : world_->Log()) {
    if (call.find(".AddCustomProperty(") != std::string::npos) adds.push_back(call);
  }
  ASSERT_EQ(adds.size(), 30u);
  for (std::size_t i = 0; i < 30; ++i) {
    EXPECT_EQ(document->Content().properties[i].first, table_.PropNames[i]);
    EXPECT_EQ(document->Content().properties[i].second, PropertyValue(table_.PropDefaults[i]));
    EXPECT_EQ(adds[i], document->Id() + ".AddCustomProperty(" + table_.PropNames[i] + ",4)");
    EXPECT_EQ(table_.PropValues[i], PropertyValue(table_.PropDefaults[i]));
  }
}

TEST_F(DocPropsTest, StoredValuesOfAnyKindAreReadUnchanged) {
  // Four of the thirty keys exist beforehand, each with another type and out of index order.
  // Loading adds the other 26, hence 30 at the end.
  auto document = Open({{{"тема", std::string("  Тема с пробелами  ")},
                         {"уч-ном", std::int64_t{7}},
                         {"уч-год", 2.5},
                         {"уч-груп", true}},
                        {}});
  ASSERT_TRUE(LoadDocProps(document.get(), table_));
  EXPECT_EQ(table_.PropValues[1], PropertyValue(std::string("  Тема с пробелами  ")));
  EXPECT_EQ(table_.PropValues[9], PropertyValue(std::int64_t{7}));
  EXPECT_EQ(table_.PropValues[11], PropertyValue(2.5));
  EXPECT_EQ(table_.PropValues[8], PropertyValue(true));
  EXPECT_EQ(document->Content().properties.size(), 30u);
}

TEST_F(DocPropsTest, AKeyThatCanBeNeitherReadNorAddedGivesEmptyText) {
  auto document = Open({});
  // The third member narrows the failure to one call by its arguments. Only the add at index 3
  // fails; index 4 still receives its default, so one failure does not end the loop, and 30 - 1 =
  // 29 properties remain.
  world_->Fail({"AddCustomProperty", {77, "нельзя"}, std::string("рук,4")});
  ASSERT_TRUE(LoadDocProps(document.get(), table_));
  EXPECT_EQ(table_.PropValues[3], PropertyValue(std::string()));
  EXPECT_EQ(table_.PropValues[4], PropertyValue(table_.PropDefaults[4]));
  EXPECT_EQ(document->Content().properties.size(), 29u);
}

TEST_F(DocPropsTest, WritingAMissingKeyFailsAndAddsNothing) {
  auto document = Open({{{"тема", std::string("a")}}, {}});
  // Setting never creates a key: the count stays at 1 after this call, and creation is left to
  // AddDocProp.
  EXPECT_FALSE(SetDocProp(document.get(), "студ", std::string("x")));
  EXPECT_TRUE(SetDocProp(document.get(), "тема", std::string("b")));
  ASSERT_EQ(document->Content().properties.size(), 1u);
  EXPECT_EQ(document->Content().properties[0].second, PropertyValue(std::string("b")));
}

TEST_F(DocPropsTest, AddingAnExistingKeyFails) {
  auto document = Open({{{"тема", std::string("a")}}, {}});
  EXPECT_FALSE(AddDocProp(document.get(), "тема", 4, std::string("b")));
  EXPECT_TRUE(AddDocProp(document.get(), "студ", 4, std::string("b")));
}

}  // namespace
}  // namespace props
