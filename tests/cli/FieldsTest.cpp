// `titlepage-cli fields`: the verdict of each field, the keys no field shows, the conclusion
// a secretary reads, where a field stands, and the command over a fake Word (exit codes,
// JSON, the conclusion in `show` and `set`).

#include "cli/Fields.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <stdlib.h>

#include <gtest/gtest.h>

#include "FakeWord.h"
#include "word/Errors.h"

namespace cli {
namespace {

using word::FieldHold;
using word::FieldReport;

FieldReport DocProperty(std::string name, std::optional<std::string> stored,
                        std::vector<std::string> results, std::optional<std::string> refreshed,
                        FieldHold hold = FieldHold::kNone) {
  FieldReport report;
  report.kind = "DOCPROPERTY";
  report.instruction = " DOCPROPERTY " + name + " ";
  report.property = std::move(name);
  report.stored_name = std::move(stored);
  report.results = std::move(results);
  report.refreshed = std::move(refreshed);
  report.copies = static_cast<int>(report.results.size());
  report.current = report.refreshed.has_value();
  for (const std::string& shown : report.results) {
    report.current = report.current && shown == *report.refreshed;
  }
  report.hold = hold;
  return report;
}

FieldReport Page() {
  FieldReport report;
  report.kind = "PAGE";
  report.instruction = " PAGE ";
  report.results = {"1"};
  return report;
}

const CommonOptions kJson{Output::kJson, Verbosity::kNormal};

const props::PropertyTable& Table() {
  static const props::PropertyTable table = props::BuildPropertyTable([] { return 2026; });
  return table;
}

struct VerdictCase {
  const char* name;
  FieldReport field;
  Verdict verdict;
  std::string key;
};
void PrintTo(const VerdictCase& row, std::ostream* out) { *out << row.name; }

class VerdictTest : public testing::TestWithParam<VerdictCase> {};

TEST_P(VerdictTest, FollowsFromWhatTheFieldShowsAndNames) {
  const FieldsAudit audit = AuditFields({GetParam().field}, Table());
  ASSERT_EQ(audit.fields.size(), 1u);
  EXPECT_EQ(audit.fields[0].verdict, GetParam().verdict);
  EXPECT_EQ(audit.fields[0].key, GetParam().key);
  EXPECT_EQ(audit.counts[static_cast<std::size_t>(GetParam().verdict)], 1);
  const bool fails =
      GetParam().verdict == Verdict::kNoProperty || GetParam().verdict == Verdict::kDamaged;
  EXPECT_EQ(audit.failed, fails);
  const bool held =
      GetParam().verdict == Verdict::kLocked || GetParam().verdict == Verdict::kDamaged;
  EXPECT_EQ(audit.fields[0].reason.empty(), !held);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, VerdictTest,
    testing::Values(
        VerdictCase{"a_result_equal_to_the_refresh_is_current",
                    DocProperty("тема", "тема", {"Тема"}, "Тема"), Verdict::kCurrent, "тема"},
        VerdictCase{"a_key_in_another_case_is_still_ours", DocProperty("ТЕМА", "Тема", {"x"}, "x"),
                    Verdict::kCurrent, "тема"},
        VerdictCase{"a_different_result_is_stale",
                    DocProperty("студ-ф", "студ-ф", {"Старый"}, "Новый"), Verdict::kStale,
                    "студ-ф"},
        VerdictCase{"one_stale_copy_of_a_text_box_makes_it_stale",
                    DocProperty("код", "код", {"К1", "К0"}, "К1"), Verdict::kStale, "код"},
        VerdictCase{"a_missing_property", DocProperty("тема2", std::nullopt, {"x"}, std::nullopt),
                    Verdict::kNoProperty, ""},
        VerdictCase{"a_template_property",
                    DocProperty("directionName", "directionName", {"Информатика"}, "Информатика"),
                    Verdict::kForeignKey, ""},
        VerdictCase{"a_locked_field",
                    DocProperty("тема", "тема", {"x"}, std::nullopt, FieldHold::kLocked),
                    Verdict::kLocked, "тема"},
        VerdictCase{"a_field_in_a_tracked_deletion",
                    DocProperty("тема", "тема", {"x"}, std::nullopt, FieldHold::kDeleted),
                    Verdict::kLocked, "тема"},
        VerdictCase{"a_field_without_its_end",
                    DocProperty("тема", "тема", {""}, std::nullopt, FieldHold::kNeverEnds),
                    Verdict::kDamaged, "тема"},
        VerdictCase{
            "a_result_outside_runs",
            DocProperty("нет", std::nullopt, {""}, std::nullopt, FieldHold::kResultOutsideRuns),
            Verdict::kDamaged, ""},
        VerdictCase{"a_page_number", Page(), Verdict::kOtherField, ""}),
    [](const testing::TestParamInfo<VerdictCase>& row) { return std::string(row.param.name); });

struct ConclusionCase {
  const char* name;
  std::vector<FieldReport> fields;
  std::string conclusion;
  bool keys_shown_nowhere;
  std::size_t keys_not_shown;
};
void PrintTo(const ConclusionCase& row, std::ostream* out) { *out << row.name; }

class ConclusionTest : public testing::TestWithParam<ConclusionCase> {};

TEST_P(ConclusionTest, SaysInOneLineWhatTheFieldsShow) {
  const FieldsAudit audit = AuditFields(GetParam().fields, Table());
  EXPECT_EQ(audit.conclusion, GetParam().conclusion);
  EXPECT_EQ(audit.keys_shown_nowhere, GetParam().keys_shown_nowhere);
  EXPECT_EQ(audit.keys_not_shown.size(), GetParam().keys_not_shown);
}

FieldReport Foreign(std::string name) { return DocProperty(name, name, {"x"}, "x"); }

INSTANTIATE_TEST_SUITE_P(
    Rows, ConclusionTest,
    testing::Values(
        ConclusionCase{"no_fields_at_all",
                       {Page()},
                       "Ни одно поле документа не показывает ключи программы: в документе нет "
                       "полей DOCPROPERTY.",
                       true,
                       30},
        ConclusionCase{"a_template_with_its_own_properties",
                       {Foreign("directionName"), Foreign("groupName"), Foreign("directionName"),
                        Foreign("studentName"), Foreign("year")},
                       "Ни одно поле документа не показывает ключи программы: шаблон использует "
                       "свои свойства (directionName, groupName, studentName, …).",
                       true,
                       30},
        ConclusionCase{"keys_only_in_locked_or_missing_fields",
                       {DocProperty("тема", "тема", {"x"}, std::nullopt, FieldHold::kLocked)},
                       "Ни одно поле документа не показывает ключи программы: поля с ними "
                       "заблокированы, повреждены или называют недостающие свойства.",
                       true,
                       30},
        ConclusionCase{
            "some_keys_one_stale",
            {DocProperty("тема", "тема", {"a"}, "a"), DocProperty("студ", "студ", {"b"}, "c"),
             DocProperty("тема", "тема", {"a"}, "a")},
            "Поля показывают 2 из 30 ключей программы; устарело полей: 1, их обновит "
            "`titlepage-cli set`.",
            false,
            28},
        ConclusionCase{"keys_beside_template_properties",
                       {DocProperty("тема", "тема", {"a"}, "a"), Foreign("directionName")},
                       "Поля показывают 1 из 30 ключей программы, все эти поля актуальны; свои "
                       "свойства шаблона: directionName.",
                       false,
                       29}),
    [](const testing::TestParamInfo<ConclusionCase>& row) { return std::string(row.param.name); });

struct PlaceCase {
  const char* name;
  word::StoryKind story;
  std::vector<word::StoryUse> uses;
  bool in_text_box;
  std::string place;
  std::string part = "word/header1.xml";  // "" for an application that names no parts
};
void PrintTo(const PlaceCase& row, std::ostream* out) { *out << row.name; }

class PlaceTest : public testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceTest, NamesTheStoryThePagesAndTheSections) {
  FieldReport field;
  field.story = GetParam().story;
  field.uses = GetParam().uses;
  field.in_text_box = GetParam().in_text_box;
  field.part = GetParam().part;
  EXPECT_EQ(PlaceOf(field), GetParam().place);
}

using word::HeaderFooterType;
using word::StoryKind;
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

class FieldsCommandTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(std::filesystem::path(TITLEPAGE_BINARY_DIR));
    std::string pattern =
        (std::filesystem::path(TITLEPAGE_BINARY_DIR) / "cli-fields-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    path_ = (folder_ / "d.docx").string();
    std::ofstream(path_) << "stand-in";  // the existence test needs a real file
    world_ = fake::FakeWord::Create();
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  // A department's template: fields that show its own properties only.
  void PutTemplate() {
    world_->PutFile(path_, {{{"directionName", std::string("Информатика")}},
                            {"directionName", ""},
                            {"Информатика", "1"}});
  }

  props::PropertyTable table_ = props::BuildPropertyTable([] { return 2026; });
  std::filesystem::path folder_;
  std::string path_;
  std::shared_ptr<fake::FakeWord> world_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(FieldsCommandTest, AMissingPropertyFailsTheAuditAndTheFileStaysUntouched) {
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
  EXPECT_NE(text.find("Поля показывают 1 из 30 ключей программы; устарело полей: 1"),
            std::string::npos);
  for (const std::string& call : world_->Log()) {
    EXPECT_EQ(call.find("Save"), std::string::npos) << call;
    EXPECT_EQ(call.find("Update"), std::string::npos) << call;
  }
  EXPECT_EQ(world_->Log().back(), "new#1.Quit()");
}

TEST_F(FieldsCommandTest, JsonCarriesEveryFieldTheSummaryAndTheConclusion) {
  PutTemplate();
  EXPECT_EQ(Fields(*world_, table_, path_, kJson, out_, err_), kExitOk);
  const std::string text = out_.str();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  const Json json = Json::parse(text);
  EXPECT_EQ(json["file"], path_);
  EXPECT_EQ(json["ok"], true);
  ASSERT_EQ(json["fields"].size(), 2u);
  const Json& field = json["fields"][0];
  EXPECT_EQ(field["number"], 1);
  EXPECT_EQ(field["story"], "main");
  EXPECT_EQ(field["property"], "directionName");
  EXPECT_TRUE(field["key"].is_null());
  EXPECT_EQ(field["value"], "Информатика");
  EXPECT_EQ(field["result"], "Информатика");
  EXPECT_EQ(field["refreshed"], "Информатика");
  EXPECT_EQ(field["up_to_date"], true);
  EXPECT_EQ(field["verdict"], "not_our_key");
  EXPECT_EQ(field["verdict_text"], "не наш ключ");
  EXPECT_EQ(json["fields"][1]["verdict"], "other_field");
  EXPECT_EQ(json["summary"], Json::parse(R"({"current": 0, "stale": 0, "no_property": 0,
      "not_our_key": 1, "locked": 0, "damaged": 0, "other_field": 1})"));
  EXPECT_EQ(json["keys_not_shown"].size(), 30u);
  EXPECT_EQ(json["other_properties"], Json::parse(R"(["directionName"])"));
  EXPECT_EQ(json["keys_shown_nowhere"], true);
  EXPECT_EQ(json["conclusion"],
            "Ни одно поле документа не показывает ключи программы: шаблон использует свои "
            "свойства (directionName).");
}

TEST_F(FieldsCommandTest, FailuresToOpenOrToListAreOneErrorInBothOutputs) {
  EXPECT_EQ(Fields(*world_, table_, (folder_ / "нет.docx").string(), kJson, out_, err_),
            kExitUsage);
  const Json missing = Json::parse(out_.str());
  EXPECT_EQ(missing["ok"], false);
  EXPECT_EQ(missing["error"]["number"], word::Number(word::ErrorCode::kFileNotFound));
  PutTemplate();
  world_->Fail({"FieldAudit", word::Error{438, "не умею"}});
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(Fields(*world_, table_, path_, {}, out, err), kExitFailed);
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
  EXPECT_EQ(out_.str().substr(out_.str().size() - line.size()), line) << out_.str();

  std::ostringstream set_out;
  EXPECT_EQ(Set(*world_, table_, path_, {"уч-ном=7"}, {}, set_out, err_), kExitOk)
      << err_.str();
  EXPECT_NE(set_out.str().find("сохранено"), std::string::npos);
  EXPECT_EQ(set_out.str().substr(set_out.str().size() - line.size()), line) << set_out.str();

  // With all 30 keys stored, `set` has said it: `show` reads the properties only.
  world_->ClearLog();
  std::ostringstream again;
  EXPECT_EQ(Show(*world_, table_, path_, {}, again, err_), kExitOk);
  EXPECT_EQ(again.str().find("Ни одно поле"), std::string::npos) << again.str();
  for (const std::string& call : world_->Log()) {
    EXPECT_EQ(call.find("FieldAudit"), std::string::npos) << call;
  }

  // Once a field shows a key the line goes.
  world_->PutFile(path_, {{{"тема", std::string("Т")}}, {"тема"}, {"Т"}});
  std::ostringstream quiet;
  EXPECT_EQ(Show(*world_, table_, path_, kJson, quiet, err_), kExitOk);
  EXPECT_TRUE(Json::parse(quiet.str())["fields_conclusion"].is_null()) << quiet.str();
}

}  // namespace
}  // namespace cli
