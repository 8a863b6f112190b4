// Which backend serves a document, as a table of the facts that decide it.

#include "word/BackendChoice.h"

#include <gtest/gtest.h>

namespace word {
namespace {

// One row of the decision table. PrintTo makes a failure show the rule in words, since the rows
// have no name generator and their tests are only numbered.
struct ChoiceRow {
  const char* rule;
  OfficeUse use;
  ChoiceFacts facts;
  Backend expected;
  friend void PrintTo(const ChoiceRow& row, std::ostream* out) { *out << row.rule; }
};

// The defaults describe the plain case: the document isn't open elsewhere, the engine hasn't been
// tried and LibreOffice is installed. A row then spells out only the facts that differ. The
// arguments are positional, so a row about the engine or about LibreOffice has to repeat the
// defaults before it.
constexpr ChoiceFacts Facts(Purpose purpose, FileFormat format,
                            OpenElsewhere open = OpenElsewhere::kNo,
                            EngineVerdict engine = EngineVerdict::kNotTried,
                            OfficePresence office = OfficePresence::kInstalled) {
  return ChoiceFacts{purpose, format, open, engine, office};
}

class BackendChoiceTest : public testing::TestWithParam<ChoiceRow> {};

// The choice depends on the setting and the facts alone, so no document or LibreOffice is needed
// to test it.
TEST_P(BackendChoiceTest, FollowsTheRules) {
  EXPECT_EQ(ChooseBackend(GetParam().use, GetParam().facts), GetParam().expected);
}

constexpr auto kOpen = Purpose::kOpen;
constexpr auto kWindow = Purpose::kTemplateInWindow;
constexpr auto kToFile = Purpose::kTemplateToFile;
constexpr auto kPackage = FileFormat::kPackage;
constexpr auto kLegacy = FileFormat::kLegacy;

// Many rows differ from a neighbour in a single fact, which shows what that fact changes. Under
// kAuto, an opened package goes to the engine, but to a private instance once the engine has
// refused it, and to a take-over when the user's LibreOffice has it open. A missing LibreOffice
// moves a template in the window to the engine, yet leaves a .doc with the private instance, whose
// failure can tell the user what to install. Under kNever the rows all expect the engine, even for
// a .doc it will refuse. Under kAlways a take-over still comes before a private instance.
INSTANTIATE_TEST_SUITE_P(
    Rows, BackendChoiceTest,
    testing::Values(
        ChoiceRow{"a package nobody has open goes to the engine", OfficeUse::kAuto,
                  Facts(kOpen, kPackage), Backend::kEmbedded},
        ChoiceRow{"a package open in the user's LibreOffice is taken over", OfficeUse::kAuto,
                  Facts(kOpen, kPackage, OpenElsewhere::kInUsersOffice), Backend::kOfficeTakeOver},
        ChoiceRow{"a .doc open in the user's LibreOffice is taken over", OfficeUse::kAuto,
                  Facts(kOpen, kLegacy, OpenElsewhere::kInUsersOffice), Backend::kOfficeTakeOver},
        ChoiceRow{"a .doc nobody has open goes to a private instance", OfficeUse::kAuto,
                  Facts(kOpen, kLegacy), Backend::kOfficePrivate},
        ChoiceRow{"a .doc without LibreOffice still goes to it, to say what to install",
                  OfficeUse::kAuto,
                  Facts(kOpen, kLegacy, OpenElsewhere::kNo, EngineVerdict::kNotTried,
                        OfficePresence::kAbsent),
                  Backend::kOfficePrivate},
        ChoiceRow{"a package the engine refused goes to a private instance", OfficeUse::kAuto,
                  Facts(kOpen, kPackage, OpenElsewhere::kNo, EngineVerdict::kRefused),
                  Backend::kOfficePrivate},
        ChoiceRow{"a template in the window is handed over in LibreOffice", OfficeUse::kAuto,
                  Facts(kWindow, kPackage), Backend::kOfficeHandOver},
        ChoiceRow{"a template in the window without LibreOffice stays with the engine",
                  OfficeUse::kAuto,
                  Facts(kWindow, kPackage, OpenElsewhere::kNo, EngineVerdict::kNotTried,
                        OfficePresence::kAbsent),
                  Backend::kEmbedded},
        ChoiceRow{"a .dotx made into a file goes to the engine", OfficeUse::kAuto,
                  Facts(kToFile, kPackage), Backend::kEmbedded},
        ChoiceRow{"a .dot made into a file goes to a private instance", OfficeUse::kAuto,
                  Facts(kToFile, kLegacy), Backend::kOfficePrivate},
        ChoiceRow{"never: a .doc goes to the engine (which refuses it)", OfficeUse::kNever,
                  Facts(kOpen, kLegacy), Backend::kEmbedded},
        ChoiceRow{"never: an open document is not taken over", OfficeUse::kNever,
                  Facts(kOpen, kPackage, OpenElsewhere::kInUsersOffice), Backend::kEmbedded},
        ChoiceRow{"never: a template in the window stays with the engine", OfficeUse::kNever,
                  Facts(kWindow, kPackage), Backend::kEmbedded},
        ChoiceRow{"always: a package nobody has open goes to a private instance",
                  OfficeUse::kAlways, Facts(kOpen, kPackage), Backend::kOfficePrivate},
        ChoiceRow{"always: a .dotx made into a file goes to a private instance", OfficeUse::kAlways,
                  Facts(kToFile, kPackage), Backend::kOfficePrivate},
        ChoiceRow{"always: an open document is taken over", OfficeUse::kAlways,
                  Facts(kOpen, kPackage, OpenElsewhere::kInUsersOffice),
                  Backend::kOfficeTakeOver}));

}  // namespace
}  // namespace word
