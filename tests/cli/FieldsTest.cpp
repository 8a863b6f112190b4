// `titlepage-cli fields`: where a field stands, and the command over a fake Word (exit codes,
// JSON, the conclusion in `show` and `set`).

#include "cli/Fields.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <stdlib.h>

#include <gtest/gtest.h>

#include "FakeWord.h"
#include "ScratchFolder.h"
#include "word/Errors.h"

namespace cli {
namespace {

using word::FieldReport;

// For the cases that parse the output; those that check text pass {} instead, which selects text
// output.
const CommonOptions kJson{Output::kJson, Verbosity::kNormal};

// One row: the description of a field's position and the phrase PlaceOf must build from it.
struct PlaceCase {
  const char* name;
  word::StoryKind story;
  // Pairs of a section number and a kind of page: {1, kFirst} is the first-page header or footer
  // of section 1. The list is empty for the main text and footnotes, and for a header that no
  // section shows.
  std::vector<word::StoryUse> uses;
  bool in_text_box;
  std::string place;
  // Decides the wording when a header or footer has no uses. With a part name the phrase says that
  // no section shows it; with an empty one nothing is known about its use, so the phrase is just
  // "нижний колонтитул".
  std::string part = "word/header1.xml";  // "" for an application that names no parts
};
// Has to stay in the namespace of PlaceCase, where GoogleTest looks it up to print a failing row.
void PrintTo(const PlaceCase& row, std::ostream* out) { *out << row.name; }

class PlaceTest : public testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceTest, NamesTheStoryThePagesAndTheSections) {
  // Only the members that the row describes are set; the rest keep their defaults.
  FieldReport field;
  field.story = GetParam().story;
  field.uses = GetParam().uses;
  field.in_text_box = GetParam().in_text_box;
  field.part = GetParam().part;
  EXPECT_EQ(PlaceOf(field), GetParam().place);
}

using word::HeaderFooterType;
using word::StoryKind;
// Sections with the same kind of page are joined, as in "разделы 1, 2", while different kinds are
// separated by a semicolon. The default kind is left unnamed when it stands alone, but is called
// "обычный" beside another kind: even pages in section 1 and default in section 2 give "чётных
// страниц, раздел 1; обычный, раздел 2". The text box is added last. The row names become part of
// the test names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, PlaceTest,
    testing::Values(PlaceCase{"main_text", StoryKind::kMainText, {}, false, "основной текст"},
                    PlaceCase{"a_text_box_in_the_main_text",
                              StoryKind::kMainText,
                              {},
                              true,
                              "основной текст, надпись"},
                    PlaceCase{"a_first_page_header",
                              StoryKind::kHeader,
                              {{1, HeaderFooterType::kFirst}},
                              false,
                              "верхний колонтитул первой страницы, раздел 1"},
                    PlaceCase{"a_footer_of_two_sections",
                              StoryKind::kFooter,
                              {{1, HeaderFooterType::kDefault}, {2, HeaderFooterType::kDefault}},
                              true,
                              "нижний колонтитул, разделы 1, 2, надпись"},
                    PlaceCase{"one_part_for_two_kinds_of_page",
                              StoryKind::kHeader,
                              {{1, HeaderFooterType::kEven}, {2, HeaderFooterType::kDefault}},
                              false,
                              "верхний колонтитул чётных страниц, раздел 1; обычный, раздел 2"},
                    PlaceCase{"a_header_no_section_shows",
                              StoryKind::kHeader,
                              {},
                              false,
                              "верхний колонтитул (ни один раздел его не показывает)"},
                    PlaceCase{"a_footer_of_an_application_that_names_no_parts",
                              StoryKind::kFooter,
                              {},
                              false,
                              "нижний колонтитул",
                              ""},
                    PlaceCase{"footnotes", StoryKind::kFootnotes, {}, false, "сноски"}),
    [](const testing::TestParamInfo<PlaceCase>& row) { return std::string(row.param.name); });

// Runs Fields, Show and Set over one fake document. SetUp puts a file on disk but registers no
// content for it in the fake, so a case must call PutFile or PutTemplate before a command opens
// path_.
class FieldsCommandTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = (folder_ / "d.docx").string();
    std::ofstream(path_) << "stand-in";  // the existence test needs a real file
    world_ = fake::FakeWord::Create();
  }
  // A department's template: fields that show its own properties only.
  void PutTemplate() {
    // The three lists are the stored properties, the property each field names and the text each
    // field shows; the last two match by position. The empty name makes the second field one that
    // shows no property, reported as other_field.
    world_->PutFile(path_, {{{"directionName", std::string("Информатика")}},
                            {"directionName", ""},
                            {"Информатика", "1"}});
  }

  props::PropertyTable table_ = props::BuildPropertyTable([] { return 2026; });
  // ctest runs each case in its own process, side by side: every case has its own folder.
  test_support::ScratchFolder scratch_{"cli-fields-test", TITLEPAGE_BINARY_DIR};
  // Taken from scratch_, so the order of these two declarations matters.
  std::filesystem::path folder_ = scratch_.path();
  std::string path_;
  std::shared_ptr<fake::FakeWord> world_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(FieldsCommandTest, AMissingPropertyFailsTheAuditAndTheFileStaysUntouched) {
  // The field for тема still shows "Старая" while the property holds "Новая", so it is stale. The
  // field for студ-ф names a property that the document does not have.
  world_->PutFile(path_, {{{"тема", std::string("Новая")}}, {"тема", "студ-ф"}, {"Старая", "?"}});
  EXPECT_EQ(Fields(*world_, table_, path_, {}, out_, err_), kExitFailed);
  const std::string text = out_.str();
  EXPECT_NE(text.find("[1] основной текст: DOCPROPERTY тема\n    свойство: тема = «Новая»\n"
                      "    показано: «Старая»\n    устарело: обновится на «Новая»\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[2] основной текст: DOCPROPERTY студ-ф\n    свойство: студ-ф\n"
                      "    показано: «?»\n    нет свойства\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Итого: актуально 0, устарело 1, нет свойства 1,"), std::string::npos);
  // студ-ф is one of the thirty keys too, but a field without its property does not count as
  // showing a key. тема counts even though its text is stale, hence 1 of 30.
  EXPECT_NE(text.find("Поля показывают 1 из 30 ключей программы; устарело полей: 1"),
            std::string::npos);
  // The audit reports what an update would give, "Новая", without asking Word to update or save
  // anything.
  for (const std::string& call : world_->Log()) {
    EXPECT_EQ(call.find("Save"), std::string::npos) << call;
    EXPECT_EQ(call.find("Update"), std::string::npos) << call;
  }
  EXPECT_EQ(world_->Log().back(), "new#1.Quit()");
}

TEST_F(FieldsCommandTest, JsonCarriesEveryFieldTheSummaryAndTheConclusion) {
  PutTemplate();
  // Fields that belong to the template's own properties, or to none, do not fail the audit.
  EXPECT_EQ(Fields(*world_, table_, path_, kJson, out_, err_), kExitOk);
  const std::string text = out_.str();
  // The whole object takes one line, so the only line break is the one that ends it.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  const Json json = Json::parse(text);
  EXPECT_EQ(json["file"], path_);
  EXPECT_EQ(json["ok"], true);
  ASSERT_EQ(json["fields"].size(), 2u);
  const Json& field = json["fields"][0];
  EXPECT_EQ(field["number"], 1);
  EXPECT_EQ(field["story"], "main");
  EXPECT_EQ(field["property"], "directionName");
  // directionName is not a key of the table, so key is null and the verdict is not_our_key even
  // though the field is up to date.
  EXPECT_TRUE(field["key"].is_null());
  EXPECT_EQ(field["value"], "Информатика");
  EXPECT_EQ(field["result"], "Информатика");
  EXPECT_EQ(field["refreshed"], "Информатика");
  EXPECT_EQ(field["up_to_date"], true);
  EXPECT_EQ(field["verdict"], "not_our_key");
  EXPECT_EQ(field["verdict_text"], "не наш ключ");
  EXPECT_EQ(json["fields"][1]["verdict"], "other_field");
  // Each field is counted under one verdict, so the counts add up to the number of fields: 1 + 1 =
  // 2.
  EXPECT_EQ(json["summary"], Json::parse(R"({"current": 0, "stale": 0, "no_property": 0,
      "not_our_key": 1, "locked": 0, "damaged": 0, "other_field": 1})"));
  // Thirty keys not shown is the whole table, which is what makes keys_shown_nowhere true and
  // produces the conclusion below.
  EXPECT_EQ(json["keys_not_shown"].size(), 30u);
  EXPECT_EQ(json["other_properties"], Json::parse(R"(["directionName"])"));
  EXPECT_EQ(json["keys_shown_nowhere"], true);
  EXPECT_EQ(json["conclusion"],
            "Ни одно поле документа не показывает ключи программы: шаблон использует свои "
            "свойства (directionName).");
}

TEST_F(FieldsCommandTest, FailuresToOpenOrToListAreOneErrorInBothOutputs) {
  // Nothing has been put in the fake yet, and nothing needs to be: the path does not exist on
  // disk.
  EXPECT_EQ(Fields(*world_, table_, (folder_ / "нет.docx").string(), kJson, out_, err_),
            kExitUsage);
  const Json missing = Json::parse(out_.str());
  EXPECT_EQ(missing["ok"], false);
  EXPECT_EQ(missing["error"]["number"], word::Number(word::ErrorCode::kFileNotFound));
  PutTemplate();
  // The file is found this time and listing its fields fails, so the exit code changes from
  // kExitUsage to kExitFailed.
  world_->Fail({"FieldAudit", word::Error{438, "не умею"}});
  // New streams, because out_ and err_ already hold the output of the first call.
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(Fields(*world_, table_, path_, {}, out, err), kExitFailed);
  // In text mode the error goes to err alone; the JSON call above put its error object in out_.
  EXPECT_TRUE(out.str().empty());
  const std::string line = err.str();
  EXPECT_NE(line.find("не умею (ошибка 438)"), std::string::npos) << line;
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
}

TEST_F(FieldsCommandTest, ShowAndSetSayWhenNoFieldShowsTheKeys) {
  const std::string line =
      "Ни одно поле документа не показывает ключи программы: шаблон использует свои свойства "
      "(directionName).\n";
  PutTemplate();
  EXPECT_EQ(Show(*world_, table_, path_, {}, out_, err_), kExitOk);
  EXPECT_NE(out_.str().find("нк-о: "), std::string::npos);
  // Compares the tail of the output, as long as the line itself, so the conclusion must be the
  // last thing printed. Both lengths are in bytes, so the Cyrillic text needs no special care.
  EXPECT_EQ(out_.str().substr(out_.str().size() - line.size()), line) << out_.str();

  std::ostringstream set_out;
  // Set stores the keys but adds no fields to the document, so the same conclusion still holds
  // after the save.
  EXPECT_EQ(Set(*world_, table_, path_, {"уч-ном=7"}, {}, set_out, err_), kExitOk) << err_.str();
  EXPECT_NE(set_out.str().find("сохранено"), std::string::npos);
  EXPECT_EQ(set_out.str().substr(set_out.str().size() - line.size()), line) << set_out.str();

  // With all 30 keys stored, `set` has said it: `show` reads the properties only.
  world_->ClearLog();
  std::ostringstream again;
  EXPECT_EQ(Show(*world_, table_, path_, {}, again, err_), kExitOk);
  EXPECT_EQ(again.str().find("Ни одно поле"), std::string::npos) << again.str();
  // The log was cleared after Set, so a FieldAudit found here could only come from this Show.
  for (const std::string& call : world_->Log()) {
    EXPECT_EQ(call.find("FieldAudit"), std::string::npos) << call;
  }

  // Once a field shows a key the line goes.
  world_->PutFile(path_, {{{"тема", std::string("Т")}}, {"тема"}, {"Т"}});
  std::ostringstream quiet;
  // The document was replaced and now stores a single key, so Show can no longer skip the fields
  // on the ground that all thirty are stored. The field for тема shows that key, which leaves no
  // conclusion to give.
  EXPECT_EQ(Show(*world_, table_, path_, kJson, quiet, err_), kExitOk);
  EXPECT_TRUE(Json::parse(quiet.str())["fields_conclusion"].is_null()) << quiet.str();
}

}  // namespace
}  // namespace cli
