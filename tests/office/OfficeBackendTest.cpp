// The office backend against the real LibreOffice: .doc files of the corpus and of our sample
// read and written through a private instance, checked with an independent reader of the
// property set; failures of LibreOffice (killed, hung, absent) and what Quit leaves behind.

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "OfficeTestSupport.h"
#include "office/OfficeProvider.h"
#include "props/DocProps.h"
#include "props/PropertyTable.h"
#include "props/StoreProps.h"

namespace {

namespace fs = std::filesystem;
using office_test::LegacyProperties;
using office_test::ProcessesWith;
using office_test::Slurp;

// The tests drive a private LibreOffice through OfficeProvider and the word interfaces, then judge
// the outcome from outside: by the bytes of the file, an independent property reader, rendered
// text or the list of live processes. The usual path is SampleDoc, DocumentsOpen, a change or a
// signal, Save or SaveAs, and Quit. Where an instance is to be killed, stopped or quit,
// PrivateInstanceOf is asked first, because its pid also names the process group that is checked
// for survivors afterwards. These constants are the errors for a LibreOffice that is absent,
// silent past the call limit, or dead.
constexpr std::int32_t kOfficeMissing = 7031;
constexpr std::int32_t kOfficeTimedOut = 7033;
constexpr std::int32_t kOfficeGone = 7034;

// True once no live process of the private instance's process group is left (zombies of
// LibreOffice's helpers wait for whoever reaps orphans; they hold nothing). The profile is no
// test for that: tests running side by side share the cache folder, and a slot's profile
// passes from one to the next.
bool GroupGone(int group) { return office_test::LiveProcessesInGroup(group).empty(); }

// Only the cache folder differs from the defaults. A test that needs another call limit or search
// path changes its own copy before the provider is built from it.
office::OfficeOptions TestOptions() {
  office::OfficeOptions options;
  options.cache_folder = office_test::TestCacheFolder().string();
  return options;
}

class OfficeBackendTest : public testing::Test {
 protected:
  void SetUp() override { scratch_ = office_test::ScratchFor("office-test"); }

  // The sample .docx written as .doc by the backend itself (SaveAs in the legacy filter).
  fs::path SampleDoc(word::Application& application, const std::string& name) {
    const fs::path docx = scratch_ / "sample.docx";
    // Working on a copy keeps locks and temporary files out of the source tree. Overwriting lets a
    // test call SampleDoc more than once.
    fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx", docx,
                  fs::copy_options::overwrite_existing);
    auto opened = application.DocumentsOpen(docx.string());
    EXPECT_TRUE(opened) << opened.error().description;
    // gtest's fatal ASSERT macros need a void function, so a failed open is recorded by EXPECT and
    // reported to the caller as an empty path.
    if (!opened) return {};
    const fs::path doc = scratch_ / name;
    // With Replace::kNo the name must not be taken yet in the scratch folder.
    const word::Status saved = (*opened)->SaveAs(doc.string(), word::Replace::kNo);
    EXPECT_TRUE(saved) << saved.error().description;
    // The document became the .doc with SaveAs, so it is closed here and the caller can open that
    // file afresh.
    EXPECT_TRUE((*opened)->Close());
    return doc;
  }

  fs::path scratch_;
};

TEST_F(OfficeBackendTest, SampleDocTakesAllThirtyPropertiesAndItsFieldsShowThem) {
  office::OfficeProvider provider(TestOptions());
  const word::ApplicationPtr application = provider.CreateInstance();
  const fs::path doc = SampleDoc(*application, "diploma.doc");
  ASSERT_FALSE(doc.empty());
  // These bytes begin an OLE compound file. They show that SaveAs chose the legacy filter and did
  // not write a package under a .doc name.
  ASSERT_EQ(Slurp(doc).substr(0, 4), std::string("\xD0\xCF\x11\xE0", 4));

  auto opened = application->DocumentsOpen(doc.string());
  ASSERT_TRUE(opened) << opened.error().description;
  word::Document& document = **opened;
  // Our lookup ignores case; LibreOffice's own does not.
  auto topic = document.GetCustomProperty("ТЕМА");
  ASSERT_TRUE(topic) << topic.error().description;
  EXPECT_EQ(word::RenderAsText(*topic), "Разработка информационной системы учёта заявок");
  // A name that is not there is an error with its own number, not an empty value.
  EXPECT_EQ(document.GetCustomProperty("нет-такого").error().number, 7017);

  props::PropertyTable table = props::BuildPropertyTable();
  ASSERT_TRUE(props::LoadDocProps(&document, table));
  // Starting from the loaded texts stores the other fields back as the file had them; only the two
  // set below differ.
  props::FieldTexts fields = props::LoadedFields(table);
  // Typed in lower case on purpose: it must be stored as "Сидоров Сидор Сидорович", and the
  // surname property студ-ф must follow as "Сидоров".
  fields[props::kFirstPersonIndex] = "сидоров сидор сидорович";
  fields[props::kNumberIndex] = "9";
  const props::StoreReport report =
      props::StoreProps(&document, table, fields, props::SaveMode::kSave);
  EXPECT_TRUE(report.failed_keys.empty());
  EXPECT_FALSE(report.save_error) << report.save_error->description;
  // A lower bound, so the sample may gain fields without breaking the test, while a single failed
  // field still does.
  EXPECT_GT(report.fields_updated, 40);
  EXPECT_EQ(report.fields_failed, 0);
  // Quit comes before the checks, so the readers below see the finished file with no instance
  // holding it.
  ASSERT_TRUE(application->Quit());

  const auto stored = LegacyProperties(doc);
  EXPECT_EQ(stored.size(), 30u);
  EXPECT_EQ(stored.at("студ"), "Сидоров Сидор Сидорович");
  EXPECT_EQ(stored.at("студ-ф"), "Сидоров");
  EXPECT_EQ(stored.at("код"), report.code);
  // The property set alone would not show whether the fields in the text were refreshed, so the
  // document is rendered too, with a profile of its own.
  const std::string text = office_test::RenderedText(doc, scratch_ / "render-profile");
  EXPECT_NE(text.find("Сидоров Сидор Сидорович"), std::string::npos) << text.substr(0, 400);
  EXPECT_NE(text.find(report.code), std::string::npos);
}

TEST_F(OfficeBackendTest, CorpusDocsKeepTheirTypedValuesAndTakeNewOnes) {
  office::OfficeProvider provider(TestOptions());
  const word::ApplicationPtr application = provider.CreateInstance();
  const fs::path corpus = fs::path(TITLEPAGE_CORPUS_DIR) / "legacy-doc";
  struct Row {
    const char* file;
    const char* key;  // in another case than stored
    word::PropertyValue expected;
  };
  const Row rows[] = {
      {"poi__hpsf_TestGermanWord90.doc", "test-zahl", std::int64_t{27}},
      {"poi__hpsf_TestGermanWord90.doc", "TEST-JANEIN", true},
      {"poi__hpsf_TestGermanWord90.doc", "test-text", std::string("This is some text.")},
      {"poi__Bug50075.doc", "názov dokumentu", std::string("OS-04 Obeh učtovných dokladov")},
      {"poi__Bug52311.doc", "RÉFÉRENCE", std::string("Référence")},
      {"poi__hpsf_TestSectionDictionary.doc", "telephone number", std::string("432")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.file) + " " + row.key);
    const fs::path copy = scratch_ / row.file;
    fs::copy_file(corpus / row.file, copy, fs::copy_options::overwrite_existing);
    // The corpus is read-only, and a save keeps a read-only file as it is.
    fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
    auto opened = application->DocumentsOpen(copy.string());
    ASSERT_TRUE(opened) << opened.error().description;
    auto value = (*opened)->GetCustomProperty(row.key);
    ASSERT_TRUE(value) << value.error().description;
    EXPECT_EQ(*value, row.expected);
    ASSERT_TRUE((*opened)->Close());
  }

  // A typed value is written in its type; text that does not fit is refused; a new property
  // is added; the file read back by another reader has them all.
  const fs::path copy = scratch_ / "poi__hpsf_TestGermanWord90.doc";
  auto opened = application->DocumentsOpen(copy.string());
  ASSERT_TRUE(opened);
  word::Document& document = **opened;
  EXPECT_TRUE(document.SetCustomProperty("Test-Zahl", std::string("41")));
  EXPECT_EQ(document.SetCustomProperty("Test-Zahl", std::string("сорок")).error().number, 7019);
  EXPECT_TRUE(document.AddCustomProperty("тема", word::LinkToContent::kNo,
                                         static_cast<int>(word::PropertyType::kString),
                                         std::string("Новая тема")));
  EXPECT_EQ(document.AddCustomProperty("ТЕМА", word::LinkToContent::kNo, 4, std::string("x"))
                .error()
                .number,
            7018);
  const word::Status saved = document.Save();
  if (!saved) {
    // Word 6/95 files are read but not written by LibreOffice: the refusal says so.
    EXPECT_NE(saved.error().description.find("не записывает"), std::string::npos)
        << saved.error().description;
    EXPECT_EQ(Slurp(copy), Slurp(corpus / "poi__hpsf_TestGermanWord90.doc"));
  } else {
    const auto stored = LegacyProperties(copy);
    // LibreOffice's export writes every number as a real (VT_R8): the value stays 41.
    EXPECT_DOUBLE_EQ(std::stod(stored.at("Test-Zahl")), 41.0);
    EXPECT_EQ(stored.at("тема"), "Новая тема");
    EXPECT_EQ(stored.at("Test-JaNein"), "True");
  }
  EXPECT_TRUE(application->Quit());
}

TEST_F(OfficeBackendTest, SaveAsWritesTheLegacyFormatAndNeverReplacesWhatItMustNot) {
  office::OfficeProvider provider(TestOptions());
  const word::ApplicationPtr application = provider.CreateInstance();
  const fs::path doc = SampleDoc(*application, "diploma.doc");
  auto opened = application->DocumentsOpen(doc.string());
  ASSERT_TRUE(opened);
  const fs::path existing = scratch_ / "existing.doc";
  const fs::path held = scratch_ / "held.doc";
  // The temporary stream closes at the end of the statement, so the text is on disk before SaveAs
  // looks at the file.
  std::ofstream(existing) << "keep me";
  std::ofstream(held) << "keep me too";
  // A LibreOffice of another machine has held.doc open.
  std::ofstream(scratch_ / ".~lock.held.doc#") << ",Другой Человек,other,elsewhere,01.12.2026 "
                                                  "10:00,file:///home/other/.config/libreoffice/4;";
  struct Row {
    const char* rule;
    fs::path target;
    word::Replace replace;
    std::int32_t error;
  };
  for (const Row& row :
       {Row{"an existing file without Replace::kYes", existing, word::Replace::kNo, 7030},
        Row{"a file another program holds, even with Replace::kYes", held, word::Replace::kYes,
            7008}}) {
    SCOPED_TRACE(row.rule);
    const std::string before = Slurp(row.target);
    const word::Status saved = (*opened)->SaveAs(row.target.string(), row.replace);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().number, row.error) << saved.error().description;
    // The error number is not enough: a refused save must not have touched the target.
    EXPECT_EQ(Slurp(row.target), before);
  }
  // Replacing an ordinary file: the document is that file from then on.
  ASSERT_TRUE((*opened)->SaveAs(existing.string(), word::Replace::kYes));
  EXPECT_EQ((*opened)->FullName(), existing.string());
  EXPECT_EQ(LegacyProperties(existing).at("студ"), "Петров Пётр Петрович");
  // Neither the refused saves nor the successful one may leave a file with this mark in its name
  // beside the target.
  for (const auto& entry : fs::directory_iterator(scratch_)) {
    EXPECT_EQ(entry.path().filename().string().find(".~titlepage"), std::string::npos)
        << entry.path() << " left behind";
  }
  EXPECT_TRUE(application->Quit());
}

TEST_F(OfficeBackendTest, QuitLeavesNoLibreOfficeRunning) {
  office::OfficeProvider provider(TestOptions());
  const word::ApplicationPtr application = provider.CreateInstance();
  const fs::path doc = SampleDoc(*application, "diploma.doc");
  const auto instance = office::PrivateInstanceOf(*application);
  ASSERT_TRUE(instance);
  // This and the next check prove that the instance is running; without them an empty group after
  // Quit would prove nothing.
  EXPECT_FALSE(ProcessesWith(instance->profile_url).empty());
  EXPECT_FALSE(GroupGone(instance->pid));
  ASSERT_TRUE(application->DocumentsOpen(doc.string()));  // left open: Quit closes it
  ASSERT_TRUE(application->Quit());
  EXPECT_TRUE(GroupGone(instance->pid));
  // LibreOffice keeps a lock of this name beside an open document, and Quit has to see that it
  // goes as well.
  EXPECT_FALSE(fs::exists(scratch_ / ".~lock.diploma.doc#"));
}

TEST_F(OfficeBackendTest, KilledLibreOfficeFailsClearlyLeavesTheFileAndTheNextOpenStartsFresh) {
  office::OfficeProvider provider(TestOptions());
  const word::ApplicationPtr application = provider.CreateInstance();
  const fs::path doc = SampleDoc(*application, "diploma.doc");
  const std::string before = Slurp(doc);
  auto opened = application->DocumentsOpen(doc.string());
  ASSERT_TRUE(opened);
  // A negated pid makes kill() signal the whole process group, so the helpers of soffice die
  // together with it.
  const auto instance = office::PrivateInstanceOf(*application);
  ASSERT_TRUE(instance);
  // This change is never saved: it exists only in the instance that is about to die.
  ASSERT_TRUE((*opened)->SetCustomProperty("студ", std::string("Убитый Во Время Записи")));
  ::kill(-instance->pid, SIGKILL);

  // The first call after the kill has to notice the loss and return an error.
  const word::Status saved = (*opened)->Save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().number, kOfficeGone) << saved.error().description;
  EXPECT_EQ(Slurp(doc), before);

  // The same application object is used again: it must start a new instance by itself, which the
  // differing pid confirms.
  auto again = application->DocumentsOpen(doc.string());
  ASSERT_TRUE(again) << again.error().description;
  const auto fresh = office::PrivateInstanceOf(*application);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->pid, instance->pid);
  auto student = (*again)->GetCustomProperty("студ");
  ASSERT_TRUE(student);
  // The old name comes back, so the unsaved change did not reach the file.
  EXPECT_EQ(word::RenderAsText(*student), "Петров Пётр Петрович");
  EXPECT_TRUE(application->Quit());
  EXPECT_TRUE(GroupGone(fresh->pid));
  EXPECT_TRUE(GroupGone(instance->pid));
}

TEST_F(OfficeBackendTest, HungLibreOfficeIsGivenUpAfterTheCallLimit) {
  office::OfficeOptions options = TestOptions();
  options.call_limit = std::chrono::seconds(3);
  office::OfficeProvider provider(options);
  const word::ApplicationPtr application = provider.CreateInstance();
  const fs::path doc = SampleDoc(*application, "diploma.doc");
  const std::string before = Slurp(doc);
  auto opened = application->DocumentsOpen(doc.string());
  ASSERT_TRUE(opened);
  const auto instance = office::PrivateInstanceOf(*application);
  ASSERT_TRUE(instance);
  ::kill(-instance->pid, SIGSTOP);

  const auto start = std::chrono::steady_clock::now();
  const word::Status saved = (*opened)->Save();
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().number, kOfficeTimedOut) << saved.error().description;
  EXPECT_LT(waited, std::chrono::seconds(8));
  // Every later call says why it fails: the program gave LibreOffice up (and killed it); it
  // did not end by itself.
  const word::Status again = (*opened)->Save();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().number, kOfficeTimedOut) << again.error().description;
  EXPECT_EQ(Slurp(doc), before);
  EXPECT_TRUE(application->Quit());
  EXPECT_TRUE(GroupGone(instance->pid));
}

TEST_F(OfficeBackendTest, WithoutLibreOfficeTheMessageSaysWhatToInstall) {
  office::OfficeOptions options = TestOptions();
  // This folder is never created, so an installed LibreOffice is not found either.
  options.search_path = {(scratch_ / "no-office-here").string()};
  office::OfficeProvider provider(options);
  EXPECT_EQ(office::Presence(options), word::OfficePresence::kAbsent);
  // Creating the application works without LibreOffice; the error comes only when a document is
  // opened.
  const word::ApplicationPtr application = provider.CreateInstance();
  const fs::path doc = scratch_ / "a.doc";
  fs::copy_file(fs::path(TITLEPAGE_CORPUS_DIR) / "legacy-doc" / "poi__Bug52311.doc", doc);
  auto opened = application->DocumentsOpen(doc.string());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().number, kOfficeMissing);
  EXPECT_NE(opened.error().description.find("libreoffice-writer"), std::string::npos);
}

}  // namespace
