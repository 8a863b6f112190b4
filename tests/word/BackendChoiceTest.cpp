// Which backend serves a document, as a table of the facts that decide it: the first choice,
// and each one after a backend tried has failed.

#include "word/BackendChoice.h"

#include <gtest/gtest.h>

namespace word {
namespace {

// One row of the tables below. The braces fill it by position, so the order of the fields is also
// the order in every row.
struct ChoiceRow {
  // Tells in words what the row expects and has no part in the choice. A plain pointer is enough,
  // because a string literal lives for the whole run.
  const char* rule;
  OfficeUse use;
  // Holds all that has happened so far, so a row about a later choice does not need an earlier row
  // to run first.
  ChoiceFacts facts;
  // Either a backend to try next or, with kEngineResult and kOfficeResult, a verdict already in
  // hand that becomes the answer.
  Backend expected;
  // GoogleTest finds this through the type of the argument and shows the row by its rule. Without
  // it a failing row would appear as raw bytes.
  friend void PrintTo(const ChoiceRow& row, std::ostream* out) { *out << row.rule; }
};

// The defaults describe the plainest start: nobody has the file open, LibreOffice is installed and
// nothing has been tried. Arguments go by position, so a row that changes a later one must spell
// out those before it, as the rows with kAbsent do.
constexpr ChoiceFacts Facts(Purpose purpose, FileFormat format,
                            OpenElsewhere open = OpenElsewhere::kNo,
                            EngineVerdict engine = EngineVerdict::kNotTried,
                            OfficePresence office = OfficePresence::kInstalled,
                            TakeOverVerdict take_over = TakeOverVerdict::kNotTried,
                            OfficeVerdict office_verdict = OfficeVerdict::kNotTried) {
  // The order must match the members of ChoiceFacts. The values are of different enum types, so
  // two of them swapped would not compile.
  return ChoiceFacts{purpose, format, open, engine, office, take_over, office_verdict};
}

// The facts of opening a file nobody has open, after the verdicts given.
constexpr ChoiceFacts After(FileFormat format, EngineVerdict engine, OfficeVerdict office,
                            OfficePresence presence = OfficePresence::kInstalled) {
  // The office verdict comes before the presence here, the reverse of Facts, so that the presence
  // can keep its default. After(kLegacy, kRefused, kCannotRead) thus means refused by the engine,
  // LibreOffice installed, take-over not tried, and unreadable for LibreOffice.
  return Facts(Purpose::kOpen, format, OpenElsewhere::kNo, engine, presence,
               TakeOverVerdict::kNotTried, office);
}

// The facts of opening a file the user's LibreOffice turned out not to have open.
constexpr ChoiceFacts NotOpenThere(FileFormat format, EngineVerdict engine) {
  // The first finding, kInUsersOffice, stays as it was, and only the take-over verdict corrects
  // it. That verdict alone turns the choice for an untried .doc under kAuto from kOfficeTakeOver
  // into kEmbedded.
  return Facts(Purpose::kOpen, format, OpenElsewhere::kInUsersOffice, engine,
               OfficePresence::kInstalled, TakeOverVerdict::kNotOpenThere);
}

// Adds no state; it ties the row type to the test, and both tables below feed it.
class BackendChoiceTest : public testing::TestWithParam<ChoiceRow> {};

TEST_P(BackendChoiceTest, FollowsTheRules) {
  // The choice is a function of the use and the facts alone, so the rows can run in any order.
  EXPECT_EQ(ChooseBackend(GetParam().use, GetParam().facts), GetParam().expected);
}

// Short names for the tables. The helpers above stand before them and therefore write the enums
// out in full.
constexpr auto kOpen = Purpose::kOpen;
constexpr auto kWindow = Purpose::kTemplateInWindow;
constexpr auto kToFile = Purpose::kTemplateToFile;
constexpr auto kPackage = FileFormat::kPackage;
constexpr auto kLegacy = FileFormat::kLegacy;
// Several enums have a kNotTried, so the engine's and the office's need separate short names; the
// same goes for kFailed.
constexpr auto kUntried = EngineVerdict::kNotTried;
constexpr auto kRefused = EngineVerdict::kRefused;
// Must be kept apart from kRefused: under kAuto a refused package moves on to a private instance,
// while a failed one ends with the engine's result.
constexpr auto kFailed = EngineVerdict::kFailed;
constexpr auto kOpened = EngineVerdict::kOpened;
constexpr auto kOfficeUntried = OfficeVerdict::kNotTried;
// Differs from kOfficeFailed when the engine is still untried: a .doc LibreOffice cannot read goes
// on to the engine, one it failed on ends with LibreOffice's result.
constexpr auto kCannotRead = OfficeVerdict::kCannotRead;
constexpr auto kOfficeFailed = OfficeVerdict::kFailed;

// The same facts recur under different uses to show what the use changes. A package nobody has
// open goes to kEmbedded under kAuto and to kOfficePrivate under kAlways; one open in the user's
// LibreOffice is taken over under both, but stays with the engine under kNever. kAbsent and
// kNotBuilt are different facts: with kAbsent a .doc still goes to the private instance, so that
// the user learns what to install.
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
                  Facts(kOpen, kPackage, OpenElsewhere::kInUsersOffice), Backend::kOfficeTakeOver},
        ChoiceRow{"a template in the window without an office backend stays with the engine",
                  OfficeUse::kAuto,
                  Facts(kWindow, kPackage, OpenElsewhere::kNo, kUntried, OfficePresence::kNotBuilt),
                  Backend::kEmbedded}));

// Read together, rows of both tables follow one file through its choices. A .doc under kAuto
// starts at kOfficePrivate; after kCannotRead it goes to kEmbedded; then kFailed gives
// kEngineResult, while kRefused or kOpened gives kOfficeResult. A refused package takes the other
// way round and keeps the engine's reason whatever LibreOffice then reports. The prefix must
// differ from that of the first table, since both instantiate the same fixture.
INSTANTIATE_TEST_SUITE_P(
    AfterAVerdict, BackendChoiceTest,
    testing::Values(
        ChoiceRow{"not open in the user's LibreOffice after all: the engine judges the lock",
                  OfficeUse::kAuto, NotOpenThere(kLegacy, kUntried), Backend::kEmbedded},
        ChoiceRow{"not open there, and refused by the engine: a private instance", OfficeUse::kAuto,
                  NotOpenThere(kLegacy, kRefused), Backend::kOfficePrivate},
        ChoiceRow{"always: not open there after all, the engine still judges the lock first",
                  OfficeUse::kAlways, NotOpenThere(kPackage, kUntried), Backend::kEmbedded},
        ChoiceRow{"an engine failure that is no refusal is the answer", OfficeUse::kAuto,
                  After(kPackage, kFailed, kOfficeUntried), Backend::kEngineResult},
        ChoiceRow{"never: a .doc the engine refused answers with its reason", OfficeUse::kNever,
                  After(kLegacy, kRefused, kOfficeUntried), Backend::kEngineResult},
        ChoiceRow{"without an office backend a refused package answers with the engine's reason",
                  OfficeUse::kAuto,
                  After(kPackage, kRefused, kOfficeUntried, OfficePresence::kNotBuilt),
                  Backend::kEngineResult},
        ChoiceRow{"a refused package LibreOffice cannot read either: the engine's reason",
                  OfficeUse::kAuto, After(kPackage, kRefused, kCannotRead), Backend::kEngineResult},
        ChoiceRow{"a refused package LibreOffice failed on: the engine's reason", OfficeUse::kAuto,
                  After(kPackage, kRefused, kOfficeFailed), Backend::kEngineResult},
        ChoiceRow{"a .doc LibreOffice failed on answers with LibreOffice's reason",
                  OfficeUse::kAuto, After(kLegacy, kUntried, kOfficeFailed),
                  Backend::kOfficeResult},
        ChoiceRow{"a .doc LibreOffice cannot read goes to the engine for its reason",
                  OfficeUse::kAuto, After(kLegacy, kUntried, kCannotRead), Backend::kEmbedded},
        ChoiceRow{"a defect the engine then finds is the answer", OfficeUse::kAuto,
                  After(kLegacy, kFailed, kCannotRead), Backend::kEngineResult},
        ChoiceRow{"a format the engine then merely refuses leaves LibreOffice's answer",
                  OfficeUse::kAuto, After(kLegacy, kRefused, kCannotRead), Backend::kOfficeResult},
        ChoiceRow{"a file the engine then opens leaves LibreOffice's answer", OfficeUse::kAuto,
                  After(kLegacy, kOpened, kCannotRead), Backend::kOfficeResult},
        ChoiceRow{"always: a package LibreOffice cannot read goes to the engine for its reason",
                  OfficeUse::kAlways, After(kPackage, kUntried, kCannotRead), Backend::kEmbedded}));

}  // namespace
}  // namespace word
