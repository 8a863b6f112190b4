// titlepage-cli on a department's template through its map, as a user runs it: `set` with
// the program's keys and a property's own name, `show` and `fields` naming the map, a map file
// that cannot be used, and LibreOffice: it keeps the map stored in the package when it saves,
// and its rendering of page 1 shows what `set` wrote through the map.

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "DepartmentTemplate.h"
#include "ProgramRun.h"
#include "TestPackages.h"

namespace maps {
namespace {

using engine::testing::ReadEntry;
using engine::testing::TempFolder;
using engine::testing::WriteFile;
using test_support::RunProgram;

// The text of each property of docProps/custom.xml by name, its value element included.
std::map<std::string, std::string> Properties(const std::filesystem::path& path) {
  // A package without custom properties gives an empty map here, not a failure, so a missing
  // property shows up in the caller's own checks.
  const std::string xml = ReadEntry(path, "docProps/custom.xml").value_or("");
  std::map<std::string, std::string> found;
  // The lazy (.*?) ends at the nearest closing tag; a greedy one would swallow all properties up
  // to the last. The dot does not match a line break, so a value has to stand on one line.
  const std::regex element("<property [^>]*name=\"([^\"]*)\"[^>]*>(.*?)</property>");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), element);
       it != std::sregex_iterator(); ++it) {
    // Names are kept exactly as stored, case included, and a repeated name would leave its last
    // value.
    found[(*it)[1]] = (*it)[2];
  }
  return found;
}

// The paths of soffice and pdftotext, or nothing when one is missing.
std::optional<std::pair<std::string, std::string>> OfficeTools() {
  // The && makes the exit code nonzero when either tool is missing. Otherwise the output is two
  // lines, soffice first.
  const test_support::ProgramRun found =
      RunProgram({"/bin/sh", "-c", "command -v soffice && command -v pdftotext"});
  if (found.exit_code != 0) return std::nullopt;
  const std::size_t end = found.out.find('\n');
  const std::size_t next = found.out.find('\n', end + 1);
  // For "/usr/bin/soffice\n/usr/bin/pdftotext\n" end is 16 and next is 35, so the second path
  // starts at 17 and is 35 - 16 - 1 = 18 characters long.
  return std::make_pair(found.out.substr(0, end), found.out.substr(end + 1, next - end - 1));
}

// GoogleTest makes a new fixture for each test, so each one starts with a freshly written document
// and one map in its own configuration folder.
class MapProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(config_ / "titlepage" / "maps");
    // The program is run with XDG_CONFIG_HOME set to config_, so this is where it finds the map
    // without being told of it.
    WriteFile(config_ / "titlepage" / "maps" / "кафедра.toml", testing::TemplateMap());
    testing::WriteDepartmentTemplate(document_, /*as_template=*/false);
  }

  // The configuration folder is a parameter so that a test can hide the map file and leave the
  // program only the map stored in the document. The arguments are taken by value, so putting the
  // program's path in front leaves the caller's list unchanged.
  test_support::ProgramRun Cli(std::vector<std::string> arguments,
                               const std::filesystem::path& config) {
    arguments.insert(arguments.begin(), TITLEPAGE_CLI);
    // The office backend's hidden LibreOffice keeps its profile in the test's folder.
    return RunProgram(
        arguments,
        {{"XDG_CONFIG_HOME", config.string()}, {"XDG_CACHE_HOME", (folder_ / "cache").string()}},
        std::chrono::seconds(240));
  }
  test_support::ProgramRun Cli(std::vector<std::string> arguments) {
    return Cli(std::move(arguments), config_);
  }

  // Must stay declared before the two paths: members are initialised in declaration order and both
  // are built from it.
  TempFolder folder_;
  std::filesystem::path config_ = folder_ / "config";
  std::filesystem::path document_ = folder_ / "диплом.docx";
};

// Full names are given in lower case and in full; the tests expect the short forms derived from
// them, such as "Иванов И. П." from "иванов иван петрович".
const std::vector<std::string> kSet{"тема=Система учёта заявок", "студ=иванов иван петрович",
                                    "зк=сидорова анна ильинична", "уч-груп=ИВТ-42"};

TEST_F(MapProgramTest, SetWritesThroughTheMapAndAcceptsOwnNames) {
  std::vector<std::string> arguments{"set", document_.string()};
  arguments.insert(arguments.end(), kSet.begin(), kSet.end());
  arguments.push_back("universityName=Южный университет");
  const test_support::ProgramRun set = Cli(arguments);
  ASSERT_EQ(set.exit_code, 0) << set.err;
  EXPECT_NE(set.out.find("сохранено"), std::string::npos) << set.out;

  const std::map<std::string, std::string> stored = Properties(document_);
  // The first four values come through patterns, universityName by its own name. recordBookNumber
  // was not set and must keep both its value and its number type.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"thesisTopic", "<vt:lpwstr>Система учёта заявок</vt:lpwstr>"},
      {"shortStName", "<vt:lpwstr>Иванов И. П.</vt:lpwstr>"},
      {"shortDhName", "<vt:lpwstr>А. И. Сидорова</vt:lpwstr>"},
      {"stGroup", "<vt:lpwstr>ИВТ-42</vt:lpwstr>"},
      {"universityName", "<vt:lpwstr>Южный университет</vt:lpwstr>"},
      {"recordBookNumber", "<vt:i4>123456</vt:i4>"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(stored.at(name), value) << name;
  // A key that the map ties to a property must not also be stored as a property under the key's
  // own name.
  for (const char* key : {"тема", "студ", "код", "студ-ф"}) EXPECT_FALSE(stored.count(key)) << key;

  const test_support::ProgramRun fields = Cli({"fields", "--json", document_.string()});
  const nlohmann::json audit = nlohmann::json::parse(fields.out);
  EXPECT_EQ(audit["map"], (config_ / "titlepage" / "maps" / "кафедра.toml").string());
  int mapped_fields = 0;
  for (const nlohmann::json& field : audit["fields"]) {
    // A null key marks a field that shows no mapped property, such as PAGE, DATE or
    // universityName; those are left out of the count.
    if (field["key"].is_null()) continue;
    ++mapped_fields;
    EXPECT_EQ(field["verdict"], "current") << field.dump();
  }
  // The count guards the loop above, which would pass without a single check if no field were
  // recognised as mapped.
  EXPECT_EQ(mapped_fields, 30) << "ten in the body, two in each of the ten headers";
  // A composed property's field shows every key of its pattern; the map maps no reviewer.
  const std::vector<std::string> not_shown = audit["keys_not_shown"];
  for (const char* key : {"студ-и", "студ-о", "зк-ф", "уч-год"}) {
    EXPECT_EQ(std::count(not_shown.begin(), not_shown.end(), key), 0) << key;
  }
  EXPECT_EQ(std::count(not_shown.begin(), not_shown.end(), "рец"), 1);
}

// One refused assignment. The name becomes part of the test's name, so it may hold only ASCII
// letters and digits.
struct RefusedSetCase {
  const char* name;
  const char* assignment;
  const char* message;
  int exit_code;
};

// Inherits the prepared document and map from MapProgramTest and adds only the parameter.
class RefusedSetTest : public MapProgramTest,
                       public ::testing::WithParamInterface<RefusedSetCase> {};

TEST_P(RefusedSetTest, LeavesTheFileAsItWas) {
  const std::string before = engine::testing::ReadFile(document_);
  // A valid assignment goes first, so the byte comparison below shows that one refused assignment
  // keeps the others from being written as well.
  const test_support::ProgramRun set =
      Cli({"set", document_.string(), "тема=Новая", GetParam().assignment});
  EXPECT_EQ(set.exit_code, GetParam().exit_code);
  EXPECT_NE(set.err.find(GetParam().message), std::string::npos) << set.err;
  EXPECT_EQ(engine::testing::ReadFile(document_), before);
}

// A value that does not fit the property's type ends with code 1; an assignment with no single
// property to write to ends with code 2.
INSTANTIATE_TEST_SUITE_P(
    Maps, RefusedSetTest,
    ::testing::Values(
        RefusedSetCase{"NumberPropertyGivenText", "recordBookNumber=12а",
                       "«recordBookNumber»: Значение «12а» не подходит к типу свойства", 1},
        RefusedSetCase{"ComposedProperty", "shortStName=Иванов И. И.",
                       "«shortStName» составляется по карте из образца «{студ-ф} {студ-и}. "
                       "{студ-о}.»; задайте ключи образца",
                       2},
        RefusedSetCase{"NeitherKeyNorProperty", "thesisTitle=x",
                       "неизвестный ключ «thesisTitle», и в документе нет такого свойства", 2}),
    [](const ::testing::TestParamInfo<RefusedSetCase>& row) { return row.param.name; });

TEST_F(MapProgramTest, AMalformedMapFileIsToldAndPassedOver) {
  // The name sorts before "кафедра.toml", and the good map must still be used. Column 16 in the
  // expected message is the opening brace: 11 letters, " = " and the quote come before it.
  WriteFile(config_ / "titlepage" / "maps" / "а-сломанная.toml", "thesisTopic = \"{тема\"\n");
  const test_support::ProgramRun show = Cli({"show", document_.string()});
  ASSERT_EQ(show.exit_code, 0) << show.err;
  EXPECT_NE(show.err.find("а-сломанная.toml», строка 1, столбец 16: незакрытая «{»"),
            std::string::npos)
      << show.err;
  // rfind with position 0 can match only at the start, so this checks that the map's path is the
  // very first line of the output.
  EXPECT_EQ(
      show.out.rfind(
          "карта свойств: " + (config_ / "titlepage" / "maps" / "кафедра.toml").string() + "\n", 0),
      0u)
      << show.out;
}

TEST_F(MapProgramTest, LibreOfficeKeepsTheStoredMapAndShowsWhatSetWrote) {
  const auto tools = OfficeTools();
  if (!tools) GTEST_SKIP() << "soffice or pdftotext is not installed";
  const auto& [soffice, pdftotext] = *tools;
  const std::filesystem::path no_maps = folder_ / "no-maps";  // the stored map alone serves
  const std::filesystem::path map_file = folder_ / "карта.toml";
  // The added comment line makes the map over 600 characters longer without naming another
  // property, so the stored text has to survive the save at that length.
  WriteFile(map_file, testing::TemplateMap() + "# " + std::string(600, '-') + "\n");
  // The map has to be attached before set runs: with no_maps as configuration folder the program
  // finds no map file, and the keys could not be led to the template's properties.
  ASSERT_EQ(Cli({"map", "attach", document_.string(), map_file.string()}, no_maps).exit_code, 0);
  std::vector<std::string> arguments{"set", document_.string()};
  arguments.insert(arguments.end(), kSet.begin(), kSet.end());
  ASSERT_EQ(Cli(arguments, no_maps).exit_code, 0);

  const std::filesystem::path out = folder_ / "lo";
  // A profile of its own keeps the conversion apart from a LibreOffice already running for the
  // user, which would otherwise take over the call.
  const std::string profile = "-env:UserInstallation=file://" + (folder_ / "profile").string();
  // Both conversions start from document_, not from each other, and write to another folder, so
  // the source stays as set left it.
  for (const char* format : {"docx:MS Word 2007 XML", "pdf"}) {
    const test_support::ProgramRun converted =
        RunProgram({soffice, profile, "--headless", "--convert-to", format, "--outdir",
                    out.string(), document_.string()},
                   {}, std::chrono::seconds(240));
    ASSERT_EQ(converted.exit_code, 0) << converted.err;
  }
  const std::filesystem::path saved = out / "диплом.docx";
  const test_support::ProgramRun show = Cli({"show", "--json", saved.string()}, no_maps);
  ASSERT_EQ(show.exit_code, 0) << show.err;
  const nlohmann::json shown = nlohmann::json::parse(show.out);
  EXPECT_EQ(shown["map"], "в документе") << "the map survived LibreOffice's save";
  // The list follows the order of the program's keys, in which тема has index 1.
  EXPECT_EQ(shown["properties"][1]["value"], "Система учёта заявок");
  const test_support::ProgramRun check = Cli({"map", "check", saved.string()}, no_maps);
  EXPECT_EQ(check.exit_code, 0) << check.err;

  // Only page 1 is extracted, and as UTF-8, so that the Cyrillic text can be compared byte for
  // byte with the literals below.
  ASSERT_EQ(RunProgram({pdftotext, "-enc", "UTF-8", "-f", "1", "-l", "1",
                        (out / "диплом.pdf").string(), (out / "page1.txt").string()})
                .exit_code,
            0);
  const std::string page = engine::testing::ReadFile(out / "page1.txt");
  for (const char* shown_text : {"Система учёта заявок", "Иванов И. П.", "А. И. Сидорова"}) {
    EXPECT_NE(page.find(shown_text), std::string::npos) << shown_text << " in\n" << page;
  }
}

TEST_F(MapProgramTest, TheOfficeBackendServesADocThroughTheMapStoredInIt) {
  const auto tools = OfficeTools();
  if (!tools) GTEST_SKIP() << "soffice or pdftotext is not installed";
  const std::filesystem::path no_maps = folder_ / "no-maps";
  const std::filesystem::path map_file = folder_ / "карта.toml";
  WriteFile(map_file, testing::TemplateMap());
  // Attached while the document is still a .docx; the conversion below then has to carry the map
  // over into the .doc.
  ASSERT_EQ(Cli({"map", "attach", document_.string(), map_file.string()}, no_maps).exit_code, 0);
  const std::filesystem::path out = folder_ / "doc";
  const test_support::ProgramRun converted = RunProgram(
      {tools->first, "-env:UserInstallation=file://" + (folder_ / "profile").string(), "--headless",
       "--convert-to", "doc:MS Word 97", "--outdir", out.string(), document_.string()},
      {}, std::chrono::seconds(240));
  ASSERT_EQ(converted.exit_code, 0) << converted.err;
  const std::filesystem::path doc = out / "диплом.doc";

  std::vector<std::string> arguments{"set", doc.string()};
  arguments.insert(arguments.end(), kSet.begin(), kSet.end());
  const test_support::ProgramRun set = Cli(arguments, no_maps);
  ASSERT_EQ(set.exit_code, 0) << set.err;
  const test_support::ProgramRun show = Cli({"show", "--json", doc.string()}, no_maps);
  ASSERT_EQ(show.exit_code, 0) << show.err;
  const nlohmann::json shown = nlohmann::json::parse(show.out);
  EXPECT_EQ(shown["map"], "в документе");
  EXPECT_EQ(shown["properties"][1]["value"], "Система учёта заявок");
  EXPECT_EQ(shown["properties"][1]["stored"], true);
  // The reviewer is mapped nowhere: shown as the default, never added to the .doc.
  EXPECT_EQ(shown["properties"][4]["stored"], false);
  // The map does not name universityName, so this takes the path of a property's own name, now on
  // a .doc.
  const test_support::ProgramRun own = Cli({"set", doc.string(), "universityName=Южный"}, no_maps);
  EXPECT_EQ(own.exit_code, 0) << own.err;
}

}  // namespace
}  // namespace maps
