// The audit of a document's fields: the verdict of each field, the keys no field shows, the
// conclusion a secretary reads.

#include "props/FieldAudit.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace props {
namespace {

using word::FieldHold;
using word::FieldReport;

// Builds the report of one DOCPROPERTY field and derives copies and current from the arguments, so
// that a row can't contradict itself. A field is current when it has a refreshed value and each
// shown copy equals it: {"К1", "К0"} against "К1" stays true after the first copy and turns false
// at the second. An empty stored means that the document has no such property, and an empty
// refreshed that there is no new value to compare with.
FieldReport DocProperty(std::string name, std::optional<std::string> stored,
                        std::vector<std::string> results, std::optional<std::string> refreshed,
                        FieldHold hold = FieldHold::kNone) {
  FieldReport report;
  report.kind = "DOCPROPERTY";
  // The instruction has to be put together before name is moved from on the next line.
  report.instruction = " DOCPROPERTY " + name + " ";
  report.property = std::move(name);
  report.stored_name = std::move(stored);
  report.results = std::move(results);
  report.refreshed = std::move(refreshed);
  report.copies = static_cast<int>(report.results.size());
  report.current = report.refreshed.has_value();
  for (const std::string& shown : report.results) {
    // The && stops at false, so refreshed is not dereferenced when it holds no value.
    report.current = report.current && shown == *report.refreshed;
  }
  report.hold = hold;
  return report;
}

// A field of another kind: property, stored_name and refreshed keep their defaults, so the verdict
// has to come from the kind.
FieldReport Page() {
  FieldReport report;
  report.kind = "PAGE";
  report.instruction = " PAGE ";
  report.results = {"1"};
  return report;
}

// Built once, at the first call, and shared by the tests below. The callable returns a constant,
// so whatever the table derives from it is the same in each run.
const props::PropertyTable& Table() {
  static const props::PropertyTable table = props::BuildPropertyTable([] { return 2026; });
  return table;
}

struct VerdictCase {
  // Becomes part of the test's name, so it is limited to letters, digits and underscores.
  const char* name;
  FieldReport field;
  Verdict verdict;
  // The program's key in the table's own spelling, or empty when the field names none: a field
  // that says "ТЕМА" gives "тема".
  std::string key;
};
void PrintTo(const VerdictCase& row, std::ostream* out) { *out << row.name; }

class VerdictTest : public testing::TestWithParam<VerdictCase> {};

// Audits one field alone, so the counter of its verdict must be exactly 1. Two flags are derived
// from the verdict: the audit fails for a missing property or a damaged field, and a reason is
// given for a locked or damaged one. A damaged field thus sets both, while a stale field sets
// neither.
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

// The rows also fix which test wins. A hold outranks the comparison of results: the locked "тема"
// has no refreshed value, yet is kLocked and not kStale. Damage outranks a missing property: "нет"
// has no stored name, yet is kDamaged. Letter case is ignored in a key, but a leading blank is
// not, so " тема" counts as the template's own property. In a text box with several copies, one
// old copy is enough for kStale.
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
        VerdictCase{"a_property_named_with_a_blank_is_not_ours",
                    DocProperty(" тема", " тема", {"x"}, "x"), Verdict::kForeignKey, ""},
        VerdictCase{"a_name_part_is_ours", DocProperty("рук-и", "рук-и", {"Г"}, "Г"),
                    Verdict::kCurrent, "рук-и"},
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

// The expected sentence together with the two facts behind it, so that a change of wording and a
// change of counting fail on different lines.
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

// Stored, shown and refreshed values agree here, so it is the name alone, absent from the table,
// that makes the field foreign.
FieldReport Foreign(std::string name) { return DocProperty(name, name, {"x"}, "x"); }

// Keys are counted once however many fields show them, and a stale field still shows its key. In
// "some_keys_one_stale" three fields name "тема" twice and "студ" once: 2 of 30 keys are shown, 28
// are not, and one field is stale. A locked field doesn't count as showing its key, so its row
// keeps all 30 as not shown. Foreign names are listed without repeats in order of appearance,
// three at most before the ellipsis: the five foreign fields hold four distinct names, and "year"
// is cut.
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

}  // namespace
}  // namespace props
