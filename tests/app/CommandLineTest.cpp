// The desktop program's command line: what it reads from its arguments, and a document named
// there opened through the controller as a confirmed choice in the open-file dialog would be.

#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <QLineEdit>
#include <QPushButton>

#include "QtTestEnvironment.h"
#include "ScratchFolder.h"
#include "app/Controller.h"
#include "engine/EmbeddedProvider.h"
#include "props/PropertyTable.h"
#include "ui/Form1/Form1.h"

namespace {

namespace fs = std::filesystem;
using app::CommandLineAction;

using app::ErrorReport;
using app::FileRole;

// One command line, without the program's name, and what the parser must make of it. Rows are
// filled by position, so a row that sets errors must spell out role first, as
// ShowErrorsIsKeptWithAnError does.
struct ParseRow {
  const char* name;
  std::vector<std::string> arguments;
  CommandLineAction action;
  std::string file;
  FileRole role = FileRole::kDocument;
  ErrorReport errors = ErrorReport::kStandardError;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseRow; without it a failing row would be printed as raw bytes.
void PrintTo(const ParseRow& row, std::ostream* out) { *out << row.name; }

class ParseTest : public ::testing::TestWithParam<ParseRow> {};

TEST_P(ParseTest, ReadsTheArguments) {
  const ParseRow& row = GetParam();
  const app::CommandLine parsed = app::ParseCommandLine(row.arguments);
  EXPECT_EQ(parsed.action, row.action);
  EXPECT_EQ(parsed.file, row.file);
  EXPECT_EQ(parsed.error.empty(), row.action != CommandLineAction::kError) << parsed.error;
  // Role is compared only for kRun, so what the parser leaves there for help, version or an error
  // is not pinned.
  if (row.action == CommandLineAction::kRun) {
    EXPECT_EQ(parsed.role, row.role);
  }
  EXPECT_EQ(parsed.errors, row.errors);
}

// The last argument turns each row's name into part of the test's name, so names must be unique
// here and hold only letters, digits and underscores. In the last row -platform takes offscreen as
// its value, -style=fusion carries its own and --reverse has none, which leaves d.docx as the one
// file; were offscreen counted as a file too, the result would be kError, as in TwoFiles.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ParseTest,
    ::testing::Values(
        ParseRow{"NothingOpensAnEmptyWindow", {}, CommandLineAction::kRun, ""},
        ParseRow{
            "OneFile", {"Дипломы/Петров.docx"}, CommandLineAction::kRun, "Дипломы/Петров.docx"},
        ParseRow{"HelpWinsOverAFile", {"a.docx", "--help"}, CommandLineAction::kHelp, ""},
        ParseRow{"ShortHelp", {"-h"}, CommandLineAction::kHelp, ""},
        ParseRow{"HelpWinsOverVersion", {"--version", "--help"}, CommandLineAction::kHelp, ""},
        ParseRow{"VersionWinsOverAnUnknownOption",
                 {"--bogus", "--version"},
                 CommandLineAction::kVersion,
                 ""},
        ParseRow{"UnknownOption", {"--bogus"}, CommandLineAction::kError, ""},
        ParseRow{"TwoFiles", {"a.docx", "b.docx"}, CommandLineAction::kError, ""},
        ParseRow{"EmptyName", {""}, CommandLineAction::kError, ""},
        ParseRow{"AfterTheEndOfOptionsADashNameIsAFile",
                 {"--", "--help"},
                 CommandLineAction::kRun,
                 "--help"},
        ParseRow{"NewTakesTheTemplateThatFollows",
                 {"--new", "Шаблоны/диплом.dotx"},
                 CommandLineAction::kRun,
                 "Шаблоны/диплом.dotx",
                 FileRole::kTemplate},
        ParseRow{"NewWithAnEqualsSign",
                 {"--new=диплом.dotx"},
                 CommandLineAction::kRun,
                 "диплом.dotx",
                 FileRole::kTemplate},
        ParseRow{"NewWithoutATemplateAsksForOne",
                 {"--new"},
                 CommandLineAction::kRun,
                 "",
                 FileRole::kTemplate},
        ParseRow{"NewAndAnotherFileAreTwoFiles",
                 {"--new", "a.dotx", "b.docx"},
                 CommandLineAction::kError,
                 ""},
        ParseRow{"ShowErrorsIsKeptWithAnError",
                 {"--show-errors", "--bogus"},
                 CommandLineAction::kError,
                 "",
                 FileRole::kDocument,
                 ErrorReport::kAlsoMessageBox},
        ParseRow{"QtOptionsWithTheirValuesArePassedOver",
                 {"-platform", "offscreen", "-style=fusion", "--reverse", "d.docx"},
                 CommandLineAction::kRun,
                 "d.docx"}),
    [](const ::testing::TestParamInfo<ParseRow>& row) { return row.param.name; });

// A command line and the refusal it must lead to. message_part is looked for anywhere in the
// message, so a row can give the wording without the scratch folder's path, which is known only at
// run time.
struct RefusalRow {
  const char* name;
  std::vector<std::string> arguments;  // "{dir}" stands for the scratch folder
  int exit_code;                       // 0: no refusal
  const char* message_part;
};

void PrintTo(const RefusalRow& row, std::ostream* out) { *out << row.name; }

class RefusalTest : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(RefusalTest, SaysWhyTheWindowCannotStart) {
  const RefusalRow& row = GetParam();
  const test_support::ScratchFolder scratch("titlepage-cmdline");
  ASSERT_FALSE(scratch.path().empty());
  // Each stream is a temporary, destroyed at the end of its statement, so both files are closed
  // and on disk before the arguments are judged.
  std::ofstream(scratch.path() / ".скрытый.docx") << "x";
  std::ofstream(scratch.path() / "d.docx") << "x";
  std::vector<std::string> arguments;
  for (std::string argument : row.arguments) {
    if (const auto at = argument.find("{dir}"); at != std::string::npos) {
      // 5 is the length of "{dir}": "{dir}/d.docx" becomes the scratch path followed by "/d.docx".
      // Only the first one in an argument is replaced.
      argument.replace(at, 5, scratch.path().string());
    }
    arguments.push_back(argument);
  }
  const std::optional<app::Refusal> refusal = app::RefusalOf(app::ParseCommandLine(arguments));
  if (row.exit_code == 0) {
    // The streamed text is evaluated only when the check fails, that is when refusal holds a
    // value, so the dereference does not meet an empty optional.
    EXPECT_FALSE(refusal.has_value()) << refusal->message;
    return;
  }
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->exit_code, row.exit_code);
  EXPECT_NE(refusal->message.find(row.message_part), std::string::npos) << refusal->message;
}

// Exit code 1 goes with a path that cannot be opened as a document, 2 with a command line that is
// wrong in itself. TwoFilesAreAUsageError names the same existing file twice, so the limit is on
// arguments, not on distinct files.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, RefusalTest,
    ::testing::Values(
        RefusalRow{"AnExistingDocumentStartsTheWindow", {"{dir}/d.docx"}, 0, ""},
        RefusalRow{"AHiddenFileNamedByTheUserStartsTheWindow", {"{dir}/.скрытый.docx"}, 0, ""},
        RefusalRow{"NoArgumentsStartTheWindow", {}, 0, ""},
        RefusalRow{"AMissingDocument", {"{dir}/нет.docx"}, 1, "нет такого документа: "},
        RefusalRow{"AMissingTemplate", {"--new", "{dir}/нет.dotx"}, 1, "нет такого шаблона: "},
        RefusalRow{"AFolder", {"{dir}"}, 1, "это не файл документа, а папка"},
        RefusalRow{"AnUnknownOptionIsAUsageError", {"--bogus"}, 2, "неизвестный параметр --bogus"},
        RefusalRow{"TwoFilesAreAUsageError",
                   {"{dir}/d.docx", "{dir}/d.docx"},
                   2,
                   "можно открыть только один файл"}),
    [](const ::testing::TestParamInfo<RefusalRow>& row) { return row.param.name; });

struct DisplayRow {
  const char* name;
  std::vector<std::string> arguments;
  std::map<std::string, std::string> environment;
  bool refused;
};

void PrintTo(const DisplayRow& row, std::ostream* out) { *out << row.name; }

class NoDisplayTest : public ::testing::TestWithParam<DisplayRow> {};

TEST_P(NoDisplayTest, RefusesOnlyWhereNoWindowSystemIsNamed) {
  const DisplayRow& row = GetParam();
  // An absent variable reads as an empty string, so NoDisplayRefusal cannot tell unset from empty
  // through this lookup.
  const auto environment = [&row](const char* name) {
    const auto found = row.environment.find(name);
    return found == row.environment.end() ? std::string() : found->second;
  };
  const std::optional<app::Refusal> refusal = app::NoDisplayRefusal(row.arguments, environment);
  EXPECT_EQ(refusal.has_value(), row.refused);
  if (refusal) {
    EXPECT_EQ(refusal->exit_code, app::kNoWindowExitCode);
    EXPECT_NE(refusal->message.find("DISPLAY"), std::string::npos) << refusal->message;
  }
}

// Naming a platform is not enough: xcb needs a display and is refused without one, while offscreen
// is accepted from the environment and from the command line alike. In the last row -platform
// comes after --, so it is a file name and chooses nothing, and the start is refused as with
// NothingSet.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, NoDisplayTest,
    ::testing::Values(
        DisplayRow{"NothingSet", {}, {}, true}, DisplayRow{"X11", {}, {{"DISPLAY", ":0"}}, false},
        DisplayRow{"Wayland", {}, {{"WAYLAND_DISPLAY", "wayland-0"}}, false},
        DisplayRow{"XcbChosenWithoutADisplay", {}, {{"QT_QPA_PLATFORM", "xcb"}}, true},
        DisplayRow{
            "OffscreenChosenInTheEnvironment", {}, {{"QT_QPA_PLATFORM", "offscreen"}}, false},
        DisplayRow{"PlatformOnTheCommandLine", {"-platform", "offscreen"}, {}, false},
        DisplayRow{"APlatformNamedFileAfterTheEndOfOptions", {"--", "-platform"}, {}, true}),
    [](const ::testing::TestParamInfo<DisplayRow>& row) { return row.param.name; });

TEST(ChoiceOfPathTest, GivesTheAbsolutePathItsNameAndItsFolder) {
  const fs::path here = fs::current_path();
  // "./" drops out and "старые/.." cancels itself, leaving "Дипломы/Петров П.П..docx" under the
  // current folder. The two dots inside the file name are not a step up. The test creates none of
  // these folders.
  const word::FileChoice relative = app::ChoiceOfPath("Дипломы/./старые/../Петров П.П..docx");
  EXPECT_EQ(relative.File, (here / "Дипломы" / "Петров П.П..docx").string());
  EXPECT_EQ(relative.FileTitle, "Петров П.П..docx");
  EXPECT_EQ(relative.InitDir, (here / "Дипломы").string() + "/");

  // A file in the root: the folder must be "/", not the "//" that adding a slash to it would give.
  const word::FileChoice at_root = app::ChoiceOfPath("/d.docx");
  EXPECT_EQ(at_root.File, "/d.docx");
  EXPECT_EQ(at_root.FileTitle, "d.docx");
  EXPECT_EQ(at_root.InitDir, "/");
}

// What the sample document shows in fields 1 to 11.
const std::map<int, std::string> kSampleFields = {
    {1, "Разработка информационной системы учёта заявок"},
    {2, "Петров Пётр Петрович"},
    {8, "1ПО-21Д"},
    {9, "7"},
    {11, "26"},
};

TEST(OpenChosenTest, OpensTheFileShowsItsFieldsAndRemembersItsFolder) {
  const test_support::ScratchFolder scratch("titlepage-cmdline");
  const fs::path root = scratch.path();
  const fs::path folder = root / "Дипломы 2026";
  fs::create_directories(folder);
  const fs::path document = folder / "Петров диплом.docx";
  fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx", document);

  shell::AppContext context;
  context.Paths.AppPath = "/usr/bin/";
  // Starts as another folder, so that the check of OpenDir below shows that the open changed it.
  context.Paths.OpenDir = "/home/u/Документы/";
  context.Props = props::BuildPropertyTable([] { return 2026; });
  std::vector<std::string> messages;
  {
    // Declared before the form, so that the form is destroyed first. The inner scope ends both
    // before messages is checked, which also catches a message sent while they are torn down.
    app::Controller controller(context,
                               std::make_shared<engine::EmbeddedProvider>(engine::EngineOptions{}),
                               [&messages](word::MessageKind, std::string_view,
                                           std::string_view text) { messages.emplace_back(text); });
    ui::Form1 form;
    controller.Attach(form);
    // Set after Attach, so it replaces any hook put there by then; unloading the window runs
    // nothing in the test.
    form.GetHooks().Unload = [] {};
    form.show();

    controller.OpenChosen(form, app::ChoiceOfPath(document.string()), ui::OpenKind::kDocument);

    for (const auto& [index, value] : kSampleFields) {
      EXPECT_EQ(form.FieldText(index).toStdString(), value) << "field " << index;
    }
    EXPECT_EQ(form.FieldText(0).toStdString(), "КЕДР.092100.007ПЗ");
    EXPECT_FALSE(form.NoDocument());
    EXPECT_EQ(form.tPath()->text().toStdString(), folder.string() + "/");
    EXPECT_EQ(form.tFile()->text().toStdString(), document.filename().string());
    EXPECT_EQ(context.Paths.OpenDir, folder.string() + "/");
    EXPECT_EQ(context.Paths.CurrentFile, document.string());
    EXPECT_EQ(context.Paths.CurrentFileTitle, document.filename().string());
    controller.Disconnect(form);
  }
  EXPECT_TRUE(messages.empty()) << messages.front();
}

// titlepage --new TEMPLATE: the window starts in template mode with the template's fields, as
// the hidden «Новый» would, and «Новый» stays hidden; the template itself is not locked.
TEST(OpenChosenTest, ATemplateOnTheCommandLineStartsTemplateMode) {
  const test_support::ScratchFolder scratch("titlepage-cmdline");
  ASSERT_FALSE(scratch.path().empty());
  const fs::path template_path = scratch.path() / "Шаблон диплома.dotx";
  fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma-template.dotx",
                template_path);
  shell::AppContext context;
  context.Paths.AppPath = "/usr/bin/";
  context.Props = props::BuildPropertyTable([] { return 2026; });
  std::vector<std::string> messages;
  engine::EngineOptions options;
  // The scratch folder is both the template's folder and the engine's documents folder, so a new
  // document written to either is found by the count at the end.
  options.documents_folder = scratch.path().string();
  app::Controller controller(context, std::make_shared<engine::EmbeddedProvider>(options),
                             [&messages](word::MessageKind, std::string_view,
                                         std::string_view text) { messages.emplace_back(text); });
  ui::Form1 form;
  controller.Attach(form);
  form.GetHooks().Unload = [] {};
  form.show();

  controller.OpenChosen(form, app::ChoiceOfPath(template_path.string()), ui::OpenKind::kTemplate);

  EXPECT_TRUE(form.TemplateMode());
  EXPECT_FALSE(form.NoDocument());
  // isVisible is true only for a widget whose window is shown too, so this check tells something
  // only after form.show().
  EXPECT_FALSE(form.cmdTemp()->isVisible());
  EXPECT_EQ(form.tFile()->text().toStdString(), template_path.filename().string());
  // Looked for while the document is still open, when a lock file would exist; after Disconnect
  // its absence would prove little.
  EXPECT_FALSE(fs::exists(scratch.path() / ".~lock.Шаблон диплома.dotx#"));
  // The close hands the new document over: written beside its template.
  controller.Disconnect(form);
  int documents = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(scratch.path())) {
    // The template's .dotx does not count, nor would a lock file, whose name ends in ".docx#".
    documents += entry.path().extension() == ".docx" ? 1 : 0;
  }
  EXPECT_EQ(documents, 1);
  EXPECT_TRUE(messages.empty()) << messages.front();
}

}  // namespace
