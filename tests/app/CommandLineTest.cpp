// The desktop program's command line: what it reads from its arguments, and a document named
// there opened through the controller as a confirmed choice in the open-file dialog would be.

#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include <QLineEdit>

#include "QtTestEnvironment.h"
#include "app/Controller.h"
#include "engine/EmbeddedProvider.h"
#include "props/PropertyTable.h"
#include "ui/Form1/Form1.h"

namespace {

namespace fs = std::filesystem;
using app::CommandLineAction;

// One command line and what parsing must give. A row holds no error text: the test derives from
// the action whether there must be one.
struct ParseRow {
  const char* name;
  std::vector<std::string> arguments;
  CommandLineAction action;
  std::string file;
};

// GoogleTest finds this overload by argument type and prints a failing row by its name instead of
// dumping its bytes.
void PrintTo(const ParseRow& row, std::ostream* out) { *out << row.name; }

class ParseTest : public ::testing::TestWithParam<ParseRow> {};

TEST_P(ParseTest, ReadsTheArguments) {
  const ParseRow& row = GetParam();
  const app::CommandLine parsed = app::ParseCommandLine(row.arguments);
  EXPECT_EQ(parsed.action, row.action);
  EXPECT_EQ(parsed.file, row.file);
  // An error text must be present exactly when the action is kError; a help, version or run result
  // carrying one fails too.
  EXPECT_EQ(parsed.error.empty(), row.action != CommandLineAction::kError) << parsed.error;
}

// The rows fix an order of precedence: help beats version, and version beats an unknown option,
// wherever they stand. After "--" even "--help" is a file name. The row's name becomes part of the
// test's name, so it must be unique and made of letters, digits or underscores.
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
                 "--help"}),
    [](const ::testing::TestParamInfo<ParseRow>& row) { return row.param.name; });

TEST(ChoiceOfPathTest, GivesTheAbsolutePathItsNameAndItsFolder) {
  const fs::path here = fs::current_path();
  // The "." and "старые/.." steps must vanish although the test creates no such folders, while the
  // two dots inside the file name must stay.
  const word::FileChoice relative = app::ChoiceOfPath("Дипломы/./старые/../Петров П.П..docx");
  EXPECT_EQ(relative.File, (here / "Дипломы" / "Петров П.П..docx").string());
  EXPECT_EQ(relative.FileTitle, "Петров П.П..docx");
  EXPECT_EQ(relative.InitDir, (here / "Дипломы").string() + "/");

  // The folder of a file in the root already ends in a slash; adding another would give "//".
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
  std::string pattern = (fs::temp_directory_path() / "titlepage-cmdline-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so pattern names the real folder from
  // here on.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  const fs::path folder = root / "Дипломы 2026";
  fs::create_directories(folder);
  const fs::path document = folder / "Петров диплом.docx";
  fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx", document);

  // The context and the message list stand outside the inner block because the controller works on
  // them and must be gone before they are.
  shell::AppContext context;
  context.Paths.AppPath = "/usr/bin/";
  context.Paths.OpenDir = "/home/u/Документы/";
  // A fixed year keeps the outcome independent of the day the test runs.
  context.Props = props::BuildPropertyTable([] { return 2026; });
  std::vector<std::string> messages;
  {
    app::Controller controller(context,
                               std::make_shared<engine::EmbeddedProvider>(engine::EngineOptions{}),
                               [&messages](word::MessageKind, std::string_view,
                                           std::string_view text) { messages.emplace_back(text); });
    ui::Form1 form;
    controller.Attach(form);
    // Set after Attach, so this empty hook is the one in force.
    form.GetHooks().Unload = [] {};
    form.show();

    controller.OpenChosen(form, app::ChoiceOfPath(document.string()));

    for (const auto& [index, value] : kSampleFields) {
      EXPECT_EQ(form.FieldText(index).toStdString(), value) << "field " << index;
    }
    // Field 0 is computed, not read as typed: number 7 from field 9 appears in it as 007.
    EXPECT_EQ(form.FieldText(0).toStdString(), "КЕДР.092100.007ПЗ");
    EXPECT_FALSE(form.NoDocument());
    EXPECT_EQ(form.tPath()->text().toStdString(), folder.string() + "/");
    EXPECT_EQ(form.tFile()->text().toStdString(), document.filename().string());
    // The folder of the opened file has replaced the one preset above.
    EXPECT_EQ(context.Paths.OpenDir, folder.string() + "/");
    EXPECT_EQ(context.Paths.CurrentFile, document.string());
    EXPECT_EQ(context.Paths.CurrentFileTitle, document.filename().string());
    // Disconnected while both objects still live; the form, declared later, is then destroyed
    // before the controller.
    controller.Disconnect(form);
  }
  // The streamed part is evaluated only when the check fails, so front() is not reached on an
  // empty list.
  EXPECT_TRUE(messages.empty()) << messages.front();
  fs::remove_all(root);
}

}  // namespace
