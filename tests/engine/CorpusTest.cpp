// The real documents of the shared corpus (saved by Word and by LibreOffice): every property
// reads as the index says, new values survive a save and a new open, fields show them, and
// every entry that had nothing to change stays byte-identical. Legacy .doc files are refused
// with "format not supported".

#include <cstdint>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "CorpusIndex.h"
#include "TestPackages.h"
#include "engine/EmbeddedProvider.h"
#include "engine/core/UnicodeText.h"
#include "engine/opc/PropertyConversion.h"
#include "unicodemodule/Unicode.h"
#include "word/Errors.h"

namespace engine {
namespace {

using testing::CorpusDocument;
using testing::CorpusProperty;
using testing::RawEntry;
using testing::TempFolder;

// Parsed on the first call and shared by the later ones, so the index file is read once per run.
const std::map<std::string, CorpusDocument>& Index() {
  static const std::map<std::string, CorpusDocument> index = testing::ReadCorpusIndex();
  return index;
}

// Gives the value the engine should read, in the variant alternative that fits the indexed type:
// "i4" with "42" becomes the integer 42, not a text. A type not listed here is expected to read as
// empty.
word::PropertyValue Expected(const CorpusProperty& property) {
  const std::string& type = property.type;
  if (type == "lpwstr" || type == "lpstr" || type == "bstr") return property.value;
  if (type == "i4" || type == "i8" || type == "int")
    return std::int64_t{std::stoll(property.value)};
  if (type == "r8" || type == "r4") return std::stod(property.value);
  if (type == "bool") return property.value == "true" || property.value == "1";
  if (type == "filetime") return *word::ParseDate(property.value);
  return std::monostate{};
}

bool IsText(const CorpusProperty& property) {
  return property.type == "lpwstr" || property.type == "lpstr" || property.type == "bstr";
}

// The value written over a property, and what reading it back gives.
struct NewValue {
  word::PropertyValue written;
  word::PropertyValue read;
};

// The index keeps new texts apart: the first property gets number 1, the second number 2. Other
// kinds are written as text and expected back in their own type, so an i4 of 41 is written as "42"
// and read as the integer 42.
NewValue NewValueFor(const CorpusProperty& property, std::size_t index) {
  if (IsText(property)) {
    const std::string text = "Новое значение " + std::to_string(index + 1);
    return {text, text};
  }
  const word::PropertyValue old_value = Expected(property);
  if (const auto* number = std::get_if<std::int64_t>(&old_value)) {
    return {std::to_string(*number + 1), std::int64_t{*number + 1}};
  }
  // The decimal comma is part of the check: the engine has to take "2,5" as 2.5.
  if (std::holds_alternative<double>(old_value)) return {std::string("2,5"), 2.5};
  if (const auto* flag = std::get_if<bool>(&old_value)) {
    return {std::string(*flag ? "Нет" : "Да"), !*flag};
  }
  // The day comes first in the text, so this is 1 February and not 2 January.
  return {std::string("01.02.2003"), word::DateTime{2003, 2, 1}};
}

class CorpusDocumentTest : public ::testing::TestWithParam<std::string> {};

// Works on a copy of one corpus document: reads the properties, overwrites them, adds one, updates
// the fields, saves and closes, then reads the file again through a new application and compares
// the package entries with those taken before the open.
TEST_P(CorpusDocumentTest, ReadSetUpdateSaveReopen) {
  const std::string& file = GetParam();
  auto indexed = Index().find(file);
  ASSERT_NE(indexed, Index().end()) << file << " is missing from FIELDS.txt";
  const CorpusDocument& expected = indexed->second;
  // Declared before the application and the document, so it is destroyed after them.
  TempFolder folder;
  const auto path = folder.path() / std::filesystem::path(file).filename();
  std::filesystem::copy_file(testing::CorpusFolder() / file, path);
  // The corpus is read-only, and so is a copy: a read-only file is never saved over.
  std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  const std::vector<RawEntry> before = testing::ReadRawEntries(path);

  word::ApplicationPtr word = EmbeddedProvider().CreateInstance();
  auto document = word->DocumentsOpen(path.string());
  ASSERT_TRUE(document) << document.error().description;
  // Runs to its end before the first write, because the index describes the values as they were
  // stored.
  for (const CorpusProperty& property : expected.properties) {
    auto value = (*document)->GetCustomProperty(property.name);
    ASSERT_TRUE(value) << property.name << ": " << value.error().description;
    EXPECT_EQ(*value, Expected(property)) << property.name;
    // Word finds names whatever their case.
    EXPECT_TRUE((*document)->GetCustomProperty(unicodemodule::FoldName(property.name)))
        << property.name;
  }

  std::map<std::string, NewValue> written;
  for (std::size_t i = 0; i < expected.properties.size(); ++i) {
    const CorpusProperty& property = expected.properties[i];
    NewValue value = NewValueFor(property, i);
    auto set = (*document)->SetCustomProperty(property.name, value.written);
    ASSERT_TRUE(set) << property.name << ": " << set.error().description;
    written.emplace(property.name, std::move(value));
  }
  // A carriage return, a line feed and a tab are what an XML parser may normalize, so this text
  // shows whether they survive the save.
  const std::string topic = "Строка первая\r\nстрока вторая\tс табуляцией";
  ASSERT_TRUE((*document)->AddCustomProperty("тема", word::LinkToContent::kNo, 4, topic));
  auto count = (*document)->FieldCount();
  ASSERT_TRUE(count) << count.error().description;
  // Fields are updated after the last property write, or they would show old values.
  for (int index = 0; index < *count; ++index) {
    auto updated = (*document)->UpdateField(index);
    EXPECT_TRUE(updated) << "field " << index << ": " << updated.error().description;
  }
  auto saved = (*document)->Save();
  ASSERT_TRUE(saved) << saved.error().description;
  ASSERT_TRUE((*document)->Close());

  // A new instance, so that the values come from the saved file and not from the first
  // application's state.
  auto reopened = EmbeddedProvider().CreateInstance()->DocumentsOpen(path.string());
  ASSERT_TRUE(reopened) << reopened.error().description;
  for (const auto& [name, value] : written) {
    EXPECT_EQ(*(*reopened)->GetCustomProperty(name), value.read) << name;
  }
  EXPECT_EQ(std::get<std::string>(*(*reopened)->GetCustomProperty("ТЕМА")), topic);

  // Story parts that show a changed property are rewritten; nothing else is, besides the
  // properties part and what adding to it needs.
  std::set<std::string> may_change = {"docProps/custom.xml", "[Content_Types].xml", "_rels/.rels"};
  int fields_checked = 0;
  for (const auto& field : expected.fields) {
    // Inserted before the checks below, so a part whose field shows a number or a date may change
    // too, though its text isn't looked for.
    may_change.insert(field.part);
    auto value = written.find(field.PropertyName());
    if (value == written.end()) continue;
    const auto* text = std::get_if<std::string>(&value->second.read);
    if (text == nullptr) continue;
    ++fields_checked;
    EXPECT_NE(testing::ReadEntry(path, field.part)->find(*text), std::string::npos)
        << field.part << " shows " << field.PropertyName();
  }
  RecordProperty("text_fields_checked", fields_checked);
  const std::vector<RawEntry> after = testing::ReadRawEntries(path);
  // Equal counts pass; otherwise there must be exactly one entry more. With 12 entries before, 12
  // or 13 are accepted.
  ASSERT_EQ(after.size(), before.size() + (before.size() == after.size() ? 0 : 1))
      << "at most the properties part is new";
  // Entries are compared by position, so a new one has to come after the old ones.
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].name, before[i].name) << "order kept";
    if (may_change.count(before[i].name) == 0) {
      EXPECT_EQ(after[i], before[i]) << before[i].name << " must stay byte-identical";
    }
  }
}

std::vector<std::string> OpenXmlCorpus() {
  std::vector<std::string> files = testing::CorpusFiles("word", ".docx");
  for (const std::string& file : testing::CorpusFiles("libreoffice", ".docx"))
    files.push_back(file);
  return files;
}

// GoogleTest takes letters, digits and underscores in a parameter name and wants the names in a
// suite to differ. "word/a-b.docx" becomes "word_a_b_docx", so two files that differ just in
// punctuation would clash. The cast is needed because std::isalnum has no defined result for
// negative values, which the bytes of a non-ASCII name can be.
std::string TestName(const std::string& file) {
  std::string name;
  for (char c : file) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusDocumentTest, ::testing::ValuesIn(OpenXmlCorpus()),
                         [](const auto& row) { return TestName(row.param); });

class LegacyDocument : public ::testing::TestWithParam<std::string> {};

TEST_P(LegacyDocument, IsRefusedAsFormatNotSupported) {
  // A copy: an open takes its lock file out beside the document, and the corpus stays as it is.
  testing::TempFolder folder;
  const auto path = folder.path() / std::filesystem::path(GetParam()).filename();
  std::filesystem::copy_file(testing::CorpusFolder() / GetParam(), path);
  const std::string bytes = testing::ReadFile(path);
  word::ApplicationPtr word = EmbeddedProvider().CreateInstance();
  auto document = word->DocumentsOpen(path.string());
  ASSERT_FALSE(document);
  EXPECT_EQ(document.error().number, word::Number(word::ErrorCode::kFormatNotSupported));
  EXPECT_NE(document.error().description.find("(.doc)"), std::string::npos)
      << document.error().description;
  // Compared inside EXPECT_TRUE, which keeps the binary content out of the failure message.
  EXPECT_TRUE(testing::ReadFile(path) == bytes);
}

INSTANTIATE_TEST_SUITE_P(Corpus, LegacyDocument,
                         ::testing::ValuesIn(testing::CorpusFiles("legacy-doc", ".doc")),
                         [](const auto& row) { return TestName(row.param); });

TEST(CorpusIndex, DescribesTheCorpus) {
  // A broken index would make the tests above check nothing.
  const auto& index = Index();
  // Two empty lists would pass this line, but then at() below throws and the test fails all the
  // same.
  ASSERT_GE(index.size(), OpenXmlCorpus().size());
  const CorpusDocument& typed = index.at("word/docxcompose__docproperties.docx");
  ASSERT_EQ(typed.properties.size(), 5u);
  EXPECT_EQ(typed.properties[1].name, "Number Property");
  EXPECT_EQ(typed.properties[1].type, "i4");
  ASSERT_EQ(typed.fields.size(), 5u);
  EXPECT_EQ(typed.fields[0].PropertyName(), "Text Property");
  EXPECT_EQ(typed.fields[0].result, "Foo Bar");
  // This value holds an apostrophe, so Python writes it in double quotes; it covers the second
  // quote style of the index.
  EXPECT_EQ(index.at("word/docxcompose__docproperties_header.docx").properties[0].value,
            "i'm some text");
}

}  // namespace
}  // namespace engine
