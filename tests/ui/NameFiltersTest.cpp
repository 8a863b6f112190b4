// The filter texts and their conversion into Qt's name filters.

#include "dialogs/DIALOGOpen/NameFilters.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "dialogs/DIALOGOpen/Module2.h"

namespace {

// The text with each "|" standing for one NUL.
QString Nul(const char* text) {
  // The whole text is decoded first and the NULs are put in afterwards, because a NUL inside the
  // literal would end the const char* there. "Word|*.doc||" becomes Word, NUL, *.doc, NUL, NUL.
  QString result = QString::fromUtf8(text);
  result.replace(QLatin1Char('|'), QChar(u'\0'));
  return result;
}

TEST(Module2Test, FilterTextsAreDescriptionNulPatternsNul) {
  EXPECT_EQ(dialogs::FilterWordDocuments(), Nul("Файлы Word (*.doc;*.docx)|*.doc;*.docx|"));
  EXPECT_EQ(dialogs::FilterWordTemplates(),
            Nul("Файлы шаблонов Word (*.dot;*.dotx)|*.dot;*.dotx|"));
  EXPECT_EQ(dialogs::FilterAllFiles(), Nul("Все файлы (*.*)|*.*|"));
}

// GoogleTest prints a failing row through PrintTo, so the report shows the short name and not the
// filter text with its NULs.
struct FilterCase {
  const char* name;
  QString filter_text;
  QStringList name_filters;
  friend void PrintTo(const FilterCase& row, std::ostream* out) { *out << row.name; }
};

class NameFiltersTest : public ::testing::TestWithParam<FilterCase> {};

// QStringList compares by position, so a right set of filters in the wrong order fails too.
TEST_P(NameFiltersTest, ConvertsEveryPairInOrder) {
  EXPECT_EQ(dialogs::NameFiltersFromFilterText(GetParam().filter_text), GetParam().name_filters);
}

// Each filter text already closes its pattern with a NUL, so the QChar added after joined texts
// reads as an empty description, which ends the list. In the blanks row, " *.doc ; ;*.docx;"
// splits at the semicolons into four pieces, of which the two that aren't blank remain, trimmed
// and joined by a space. The row names double as test names, so they must be unique and hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    DIALOGOpen, NameFiltersTest,
    ::testing::Values(
        FilterCase{"DocumentsThenTemplates",
                   dialogs::FilterWordDocuments() + dialogs::FilterWordTemplates() + QChar(u'\0'),
                   {QStringLiteral("Файлы Word (*.doc;*.docx) (*.doc *.docx)"),
                    QStringLiteral("Файлы шаблонов Word (*.dot;*.dotx) (*.dot *.dotx)")}},
        FilterCase{"TemplatesOnly",
                   dialogs::FilterWordTemplates() + QChar(u'\0'),
                   {QStringLiteral("Файлы шаблонов Word (*.dot;*.dotx) (*.dot *.dotx)")}},
        FilterCase{"EveryFileMatchesNamesWithoutExtension",
                   dialogs::FilterAllFiles(),
                   {QStringLiteral("Все файлы (*.*) (*)")}},
        FilterCase{
            "WithoutTheFinalNul", Nul("Документы|*.docx"), {QStringLiteral("Документы (*.docx)")}},
        FilterCase{"BlanksAndEmptyPiecesDropped",
                   Nul("Word| *.doc ; ;*.docx;|"),
                   {QStringLiteral("Word (*.doc *.docx)")}},
        FilterCase{"PairWithoutPatternsLeftOut",
                   Nul("Пусто||Word|*.doc||"),
                   {QStringLiteral("Word (*.doc)")}},
        FilterCase{"EmptyDescriptionEndsTheList",
                   Nul("Word|*.doc||Лишнее|*.txt||"),
                   {QStringLiteral("Word (*.doc)")}},
        FilterCase{"DescriptionWithoutPatternAtTheEnd",
                   Nul("Word|*.doc|Хвост"),
                   {QStringLiteral("Word (*.doc)")}},
        FilterCase{"NothingGivesNoFilter", QString(), {}}),
    [](const ::testing::TestParamInfo<FilterCase>& row) { return row.param.name; });

}  // namespace
