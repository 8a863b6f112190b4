// A department's own template served through its map by the embedded engine: the window's
// store fills every mapped property and every field that shows one, in every story; the
// properties outside the map keep their bytes; none of the program's keys is added; a map
// stored in the package serves the template and the documents made from it; `map suggest`
// proposes the template's mappings.

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "DepartmentTemplate.h"
#include "TestPackages.h"
#include "engine/EmbeddedProvider.h"
#include "maps/MapProvider.h"
#include "maps/MappedDocument.h"
#include "maps/Suggest.h"
#include "props/DocProps.h"
#include "props/StoreProps.h"

namespace maps {
namespace {

using engine::testing::ReadEntry;
using engine::testing::TempFolder;
using engine::testing::WriteFile;
using testing::TemplateMap;
using testing::TemplateProperties;
using testing::WriteDepartmentTemplate;

// Each <property> element of docProps/custom.xml by its name, as its bytes stand.
std::map<std::string, std::string> PropertyElements(const std::filesystem::path& path) {
  // A package without this entry gives an empty map instead of an error, so a caller that goes on
  // to use at() on the result would throw.
  const std::string xml = ReadEntry(path, "docProps/custom.xml").value_or("");
  std::map<std::string, std::string> elements;
  // The lazy .*? stops at the first closing tag, so neighbouring elements are not run together.
  // The dot does not match a line break, so an element spread over several lines would not be
  // found.
  const std::regex element("<property [^>]*name=\"([^\"]*)\"[^>]*>.*?</property>");
  // The iterator refers to both xml and element without copying them, so both must stay named
  // locals for the whole loop.
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), element);
       it != std::sregex_iterator(); ++it) {
    // Group 1 is the name, group 0 the whole element with its attributes. If a name occurred twice
    // the last element would win, so the size of the map counts distinct names.
    elements[(*it)[1]] = (*it)[0];
  }
  return elements;
}

// Every test gets its own folder holding one map file and one document made from the department's
// template. Tests go through Provider() when the map should serve the document, and build a bare
// EmbeddedProvider when they need the document without one.
class MappedTemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(folder_ / "maps");
    WriteFile(folder_ / "maps" / "кафедра.toml", TemplateMap());
    // This writes an ordinary document. The test of a map kept in the package writes a real
    // template itself, leaving the second argument at its default.
    WriteDepartmentTemplate(document_, /*as_template=*/false);
  }

  // Wraps a fresh embedded engine with the maps found in the given folders. With an empty list
  // only a map stored in the document itself can serve. The null second member is where
  // UntrustedMapFileTest puts its callback for notices.
  std::unique_ptr<word::Provider> Provider(std::vector<std::string> folders) {
    return WithMaps(std::make_unique<engine::EmbeddedProvider>(), MapSources{folders, nullptr});
  }

  std::unique_ptr<word::Provider> Provider() { return Provider({(folder_ / "maps").string()}); }

  // Opens the file, loads it as the window does, replaces the given fields and stores.
  props::StoreReport Store(word::Provider& provider, const std::filesystem::path& path,
                           const std::map<int, std::string>& given) {
    word::ApplicationPtr application = provider.CreateInstance();
    word::Result<word::DocumentPtr> document = application->DocumentsOpen(path.string());
    // ASSERT_TRUE cannot be used here because it returns void. The failure is recorded with
    // EXPECT_TRUE, and the caller gets an empty report.
    EXPECT_TRUE(document.has_value()) << document.error().description;
    if (!document) return {};
    // Shows that a map was really chosen; otherwise the checks of the callers would say nothing
    // about mapping.
    EXPECT_NE(ServingMap(**document), nullptr);
    // The callable answers 2027 whatever the day, so nothing computed from it changes between
    // runs.
    props::PropertyTable table = props::BuildPropertyTable([] { return 2027; });
    (void)props::LoadDocProps(document->get(), table);
    props::FieldTexts fields = props::LoadedFields(table);
    // Only the given indexes are replaced; every other field is stored back with the text it was
    // loaded with.
    for (const auto& [index, text] : given) fields[static_cast<std::size_t>(index)] = text;
    const props::StoreReport report =
        props::StoreProps(document->get(), table, fields, props::SaveMode::kSave);
    (void)application->Quit();
    return report;
  }

  // Must stay declared before document_, whose initializer uses it: members are initialized in the
  // order of declaration.
  TempFolder folder_;
  std::filesystem::path document_ = folder_ / "диплом.docx";
};

// Texts as a user might type them: names in lower case and years of two digits. The expected
// results differ on purpose, for example "иванов иван петрович" is stored as "Иванов Иван
// Петрович" and shortened to "Иванов И. П.", and the issue year "27" becomes 2027.
const std::map<int, std::string> kGiven{
    {props::kTopicIndex, "Система учёта заявок"},
    {2, "иванов иван петрович"},
    {3, "петров пётр сергеевич"},
    {6, "сидорова анна ильинична"},
    {props::kGroupIndex, "ИВТ-42"},
    {props::kNumberIndex, "7"},
    {props::kEntryYearIndex, "23"},
    {props::kIssueYearIndex, "27"},
};

struct WrittenCase {
  const char* property;
  // The value with its type element, so a right value stored under a wrong type also fails. Null
  // means that the expected text is built from the code in the store's report.
  const char* value_xml;
};

TEST_F(MappedTemplateTest, StoreWritesEveryMappedPropertyAndNothingElse) {
  // Has to be read before Store, which saves over the same file.
  const std::map<std::string, std::string> before = PropertyElements(document_);
  const std::unique_ptr<word::Provider> provider = Provider();
  const props::StoreReport report = Store(*provider, document_, kGiven);
  EXPECT_TRUE(report.failed_keys.empty());
  EXPECT_FALSE(report.save_error.has_value());

  const std::map<std::string, std::string> after = PropertyElements(document_);
  // One given name can feed several properties in different forms: "сидорова анна ильинична" fills
  // dhName in full and shortDhName with the initials in front, while the other two short names
  // have them after the surname. The year is expected as a number, vt:i4, and the rest as strings.
  const std::vector<WrittenCase> written{
      {"thesisTopic", "<vt:lpwstr>Система учёта заявок</vt:lpwstr>"},
      {"stName", "<vt:lpwstr>Иванов Иван Петрович</vt:lpwstr>"},
      {"shortStName", "<vt:lpwstr>Иванов И. П.</vt:lpwstr>"},
      {"stGroup", "<vt:lpwstr>ИВТ-42</vt:lpwstr>"},
      {"supName", "<vt:lpwstr>Петров Пётр Сергеевич</vt:lpwstr>"},
      {"shortSupName", "<vt:lpwstr>Петров П. С.</vt:lpwstr>"},
      {"dhName", "<vt:lpwstr>Сидорова Анна Ильинична</vt:lpwstr>"},
      {"shortDhName", "<vt:lpwstr>А. И. Сидорова</vt:lpwstr>"},
      {"documentCode", nullptr},  // the computed code
      {"graduationYear", "<vt:i4>2027</vt:i4>"},
  };
  for (const WrittenCase& row : written) {
    SCOPED_TRACE(row.property);
    // Stops here when the property is missing, since at() below would throw.
    ASSERT_TRUE(after.count(row.property));
    const std::string expected =
        row.value_xml != nullptr ? row.value_xml : "<vt:lpwstr>" + report.code + "</vt:lpwstr>";
    // A search rather than a comparison, because the element also carries its opening tag and
    // attributes around the value.
    EXPECT_NE(after.at(row.property).find(expected), std::string::npos) << after.at(row.property);
  }
  // With an empty code the documentCode row above would be satisfied by an empty string element,
  // so this check gives that row its meaning.
  EXPECT_FALSE(report.code.empty());
  EXPECT_EQ(report.code.find("КЕДР."), 0u) << "the code is computed as without a map";

  // Outside the map: the same bytes. None of the program's keys added.
  for (const testing::TemplateProperty& property : TemplateProperties()) {
    // An empty pattern marks a property that the map does not mention.
    if (!property.pattern.empty()) continue;
    SCOPED_TRACE(std::string(property.name));
    EXPECT_EQ(after.at(std::string(property.name)), before.at(std::string(property.name)));
  }
  EXPECT_EQ(after.size(), before.size()) << "no property added";
  for (std::string_view key : props::PropertyKeys()) {
    EXPECT_FALSE(after.count(std::string(key))) << key;
  }
}

TEST_F(MappedTemplateTest, EveryFieldOfAMappedPropertyIsCurrentInEveryStory) {
  const std::unique_ptr<word::Provider> provider = Provider();
  (void)Store(*provider, document_, kGiven);

  word::ApplicationPtr application = provider->CreateInstance();
  word::Result<word::DocumentPtr> document = application->DocumentsOpen(document_.string());
  ASSERT_TRUE(document.has_value());
  // The audit runs on the document beneath the map, because its reports are matched below against
  // the template's own property names.
  const word::DocumentPtr own = UnmappedDocument(*document);
  word::Result<std::vector<word::FieldReport>> reports = own->FieldAudit();
  ASSERT_TRUE(reports.has_value()) << reports.error().description;
  std::map<std::string, std::set<std::string>> parts_by_property;  // where each is shown
  for (const word::FieldReport& report : *reports) {
    if (report.kind != "DOCPROPERTY") continue;
    const std::string name = report.stored_name.value_or(report.property);
    for (const testing::TemplateProperty& property : TemplateProperties()) {
      if (property.pattern.empty() || property.name != name) continue;
      SCOPED_TRACE(name + " in " + report.part);
      EXPECT_TRUE(report.current) << (report.results.empty() ? "" : report.results.front());
      // A set of parts, so several fields of one property in the same part count once.
      parts_by_property[name].insert(report.part);
    }
  }
  // A property that no field showed gets an empty set from operator[], so it fails on its size
  // instead of throwing.
  for (const char* name : {"shortStName", "shortSupName", "shortDhName", "stGroup"}) {
    EXPECT_GE(parts_by_property[name].size(), 2u) << name << ": body and headers";
  }
  EXPECT_EQ(parts_by_property["documentCode"].size(), 11u) << "body and the ten headers";
  EXPECT_EQ(parts_by_property["stName"].size(), 1u) << "split over runs, still refreshed";
  (void)application->Quit();
}

TEST_F(MappedTemplateTest, ReadingBackGivesTheWindowTheMappedValues) {
  const std::unique_ptr<word::Provider> provider = Provider();
  (void)Store(*provider, document_, kGiven);
  word::ApplicationPtr application = provider->CreateInstance();
  word::Result<word::DocumentPtr> document = application->DocumentsOpen(document_.string());
  ASSERT_TRUE(document.has_value());
  // A new table in a new application, so the values checked below can only come from the saved
  // file.
  props::PropertyTable table = props::BuildPropertyTable([] { return 2027; });
  (void)props::LoadDocProps(document->get(), table);
  const props::FieldTexts fields = props::LoadedFields(table);
  EXPECT_EQ(fields[props::kTopicIndex], "Система учёта заявок");
  EXPECT_EQ(fields[2], "Иванов Иван Петрович");
  EXPECT_EQ(fields[6], "Сидорова Анна Ильинична");
  EXPECT_EQ(fields[props::kGroupIndex], "ИВТ-42");
  EXPECT_EQ(word::RenderAsText(table.PropValues[12]), "Иванов") << "surname from the full name";
  // A failed query counts as false, so the test passes only when the document itself says it has
  // no unsaved changes.
  EXPECT_EQ((*document)->Saved().value_or(false), true) << "loading writes nothing";
  (void)application->Quit();
}

TEST_F(MappedTemplateTest, ANumberPropertyRefusesTextAndTheFileStaysAsItWas) {
  // Replaces the map written by SetUp with the same mappings and one more, which sends the group
  // key to a property that holds a number.
  WriteFile(folder_ / "maps" / "кафедра.toml",
            TemplateMap() + "recordBookNumber = \"{уч-груп}\"\n");
  const std::string before = engine::testing::ReadFile(document_);
  const std::unique_ptr<word::Provider> provider = Provider();
  word::ApplicationPtr application = provider->CreateInstance();
  word::Result<word::DocumentPtr> document = application->DocumentsOpen(document_.string());
  ASSERT_TRUE(document.has_value());
  props::PropertyTable table = props::BuildPropertyTable([] { return 2027; });
  (void)props::LoadDocProps(document->get(), table);
  // The fields go back exactly as loaded, so the refusal comes from the added mapping and not from
  // an edit. In this mode one refused value withholds the whole save. The report names the key,
  // "уч-груп", and not the property it was meant for.
  const props::StoreReport report = props::StoreProps(
      document->get(), table, props::LoadedFields(table), props::SaveMode::kSaveAllOrNone);
  EXPECT_EQ(report.failed_keys, std::vector<std::string>{"уч-груп"});
  EXPECT_TRUE(report.withheld);
  (void)application->Quit();
  EXPECT_EQ(engine::testing::ReadFile(document_), before);
}

TEST_F(MappedTemplateTest, AMapInThePackageServesTheTemplateAndItsDocuments) {
  const std::filesystem::path template_path = folder_ / "шаблон.dotx";
  WriteDepartmentTemplate(template_path);
  // The padding is a TOML comment of 600 letters: it makes the text too long for one property and
  // leaves the mappings unchanged.
  const std::string long_map = TemplateMap() + "# " + std::string(600, 'x') + "\n";
  {
    // The map is put in through an engine without maps, and the block ends that application before
    // the template is opened again.
    engine::EmbeddedProvider plain;
    word::ApplicationPtr application = plain.CreateInstance();
    word::Result<word::DocumentPtr> document = application->DocumentsOpen(template_path.string());
    ASSERT_TRUE(document.has_value());
    ASSERT_TRUE(StoreMap(**document, long_map).has_value());
    ASSERT_TRUE((*document)->Save().has_value());
    (void)application->Quit();
  }
  const std::map<std::string, std::string> stored = PropertyElements(template_path);
  EXPECT_TRUE(stored.count("titlepage-map-3")) << "a long map goes on in further properties";

  // The empty braces select the overload that takes a list, not the one that uses the fixture's
  // folder.
  const std::unique_ptr<word::Provider> provider = Provider({});  // no map files at all
  word::ApplicationPtr application = provider->CreateInstance();
  word::Result<word::DocumentPtr> made = application->DocumentsAdd(template_path.string());
  ASSERT_TRUE(made.has_value()) << made.error().description;
  const Map* map = ServingMap(**made);
  ASSERT_NE(map, nullptr) << "the new document inherits the template's map";
  EXPECT_EQ(map->origin, "в документе");
  // The pieces must be joined again without loss, padding included.
  EXPECT_EQ(map->text, long_map);
  (void)application->Quit();
}

struct RefusedCase {
  // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  const char* map;
  const char* message;
};

// SetUp still leaves a map file that fits the document. A refused map in the package therefore has
// to stop the opening, and not give way to that file.
class RefusedStoredMapTest : public MappedTemplateTest,
                             public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedStoredMapTest, OpeningSaysWhy) {
  {
    engine::EmbeddedProvider plain;
    word::ApplicationPtr application = plain.CreateInstance();
    word::Result<word::DocumentPtr> document = application->DocumentsOpen(document_.string());
    ASSERT_TRUE(document.has_value());
    // Storing succeeds even for the malformed text; the map is judged only when the document is
    // opened through a provider with maps.
    ASSERT_TRUE(StoreMap(**document, GetParam().map).has_value());
    ASSERT_TRUE((*document)->Save().has_value());
    (void)application->Quit();
  }
  const std::unique_ptr<word::Provider> provider = Provider();
  word::ApplicationPtr application = provider->CreateInstance();
  word::Result<word::DocumentPtr> document = application->DocumentsOpen(document_.string());
  ASSERT_FALSE(document.has_value());
  EXPECT_EQ(document.error().number, kMapErrorNumber);
  EXPECT_EQ(document.error().description, GetParam().message);
  (void)application->Quit();
}

INSTANTIATE_TEST_SUITE_P(
    Maps, RefusedStoredMapTest,
    ::testing::Values(
        RefusedCase{"PropertyTheDocumentLacks",
                    "thesisTopic = \"{тема}\"\nthesisTitle = \"{тема}\"\n",
                    "карта «в документе», строка 2, столбец 1: в документе нет свойства "
                    "«thesisTitle»"},
        RefusedCase{"Malformed", "thesisTopic = \"{тема\"\n",
                    "карта «в документе», строка 1, столбец 16: незакрытая «{» в образце "
                    "свойства «thesisTopic»: ключ пишется как {тема}, сама скобка — как «{{»"}),
    [](const ::testing::TestParamInfo<RefusedCase>& row) { return row.param.name; });

// The same mismatch that makes opening fail for a map in the package only rules out a map file:
// the next file in order is tried, and its path is the origin of the map that serves.
TEST_F(MappedTemplateTest, AMapFileNamingAPropertyTheDocumentLacksDoesNotServeIt) {
  WriteFile(folder_ / "maps" / "другая.toml", "thesisTitle = \"{тема}\"\n");  // sorts first
  const std::unique_ptr<word::Provider> provider = Provider();
  word::ApplicationPtr application = provider->CreateInstance();
  word::Result<word::DocumentPtr> document = application->DocumentsOpen(document_.string());
  ASSERT_TRUE(document.has_value());
  const Map* map = ServingMap(**document);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->origin, (folder_ / "maps" / "кафедра.toml").string());
  (void)application->Quit();
}

TEST_F(MappedTemplateTest, SuggestProposesEveryMappingOfTheTemplate) {
  engine::EmbeddedProvider plain;
  word::ApplicationPtr application = plain.CreateInstance();
  word::Result<word::DocumentPtr> document = application->DocumentsOpen(document_.string());
  ASSERT_TRUE(document.has_value());
  const word::Result<std::vector<Guess>> guesses = SuggestMap(**document);
  ASSERT_TRUE(guesses.has_value()) << guesses.error().description;
  for (const testing::TemplateProperty& property : TemplateProperties()) {
    if (property.name == testing::kForeignProperty) continue;  // no field shows it
    SCOPED_TRACE(std::string(property.name));
    const auto guess = std::find_if(guesses->begin(), guesses->end(),
                                    [&](const Guess& g) { return g.property == property.name; });
    ASSERT_NE(guess, guesses->end());
    // A guess without a pattern counts as empty, so a property that fields show but the map leaves
    // out must be listed with no mapping proposed. It still has to give its reason.
    EXPECT_EQ(guess->pattern.value_or(""), property.pattern) << guess->why;
    EXPECT_FALSE(guess->why.empty());
  }
  // The draft is a map that parses, and serves the template.
  const word::Result<Map> draft = ParseMap(MapText(*guesses, "диплом.docx"), "черновик");
  ASSERT_TRUE(draft.has_value()) << draft.error().description;
  // Parsing looks at the text alone; this checks that the document has the properties the draft
  // names.
  EXPECT_TRUE(CheckProperties(*draft, **document).has_value());
  (void)application->Quit();
}

struct UntrustedFileCase {
  const char* name;
  bool needs_root;
  // Run on the good map file from SetUp, so the change it makes is the only ground for passing the
  // file over.
  std::function<void(const std::filesystem::path&)> make_untrusted;
  const char* reason;
};

class UntrustedMapFileTest : public MappedTemplateTest,
                             public ::testing::WithParamInterface<UntrustedFileCase> {};

// A map file decides what a document's properties receive: one that another local user wrote
// or could rewrite is never read.
TEST_P(UntrustedMapFileTest, IsPassedOverWithTheReason) {
  if (GetParam().needs_root && ::geteuid() != 0)
    GTEST_SKIP() << "changing a file's owner needs root";
  const std::filesystem::path file = folder_ / "maps" / "кафедра.toml";
  GetParam().make_untrusted(file);
  std::vector<std::string> notices;
  // Built after the file has been changed, and directly rather than through a provider, so that
  // the notices can be collected. The callback keeps a reference to notices, which is why that
  // vector is declared first.
  MapLibrary library(MapSources{{(folder_ / "maps").string()},
                                [&](const std::string& text) { notices.push_back(text); }});
  EXPECT_TRUE(library.Maps().empty());
  // Exactly one notice, and a stop if there is none, because the next line reads the first
  // element.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "карта «" + file.string() + "»: " + GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Maps, UntrustedMapFileTest,
    ::testing::Values(UntrustedFileCase{"WritableByAll", false,
                                        [](const std::filesystem::path& file) {
                                          // Adds one permission bit and keeps the others, which
                                          // the file's owner may do without being root.
                                          std::filesystem::permissions(
                                              file, std::filesystem::perms::others_write,
                                              std::filesystem::perm_options::add);
                                        },
                                        "файл может изменить любой пользователь, не читается"},
                      UntrustedFileCase{"AnotherUsers", true,
                                        [](const std::filesystem::path& file) {
                                          // A failed ASSERT leaves only this lambda, not the test
                                          // around it. The number must match the uid in the
                                          // expected reason below.
                                          ASSERT_EQ(::chown(file.c_str(), 4242, 4242), 0);
                                        },
                                        "файл чужого пользователя (uid 4242), не читается"}),
    [](const ::testing::TestParamInfo<UntrustedFileCase>& row) { return row.param.name; });

}  // namespace
}  // namespace maps
