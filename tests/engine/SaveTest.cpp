// Saving: only changed entries are rewritten, every other one stays byte-identical; the file
// on disk is replaced atomically or not at all, whatever step fails.

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <zip.h>

#include "FaultInjectingFileSystem.h"
#include "TestConstants.h"
#include "TestPackages.h"
#include "engine/WordPackage.h"
#include "engine/zip/ZipArchive.h"
#include "io/InPlaceSave.h"
#include "word/Errors.h"

namespace engine {
namespace {

using testing::PackageBuilder;
using testing::RawEntry;
using testing::TempFolder;
using testing::TextProperty;

// A document with a bit of everything: a stored picture, a header, properties.
PackageBuilder RichDocument() {
  PackageBuilder builder = PackageBuilder::Document("<w:p><w:r><w:t>Тело</w:t></w:r></w:p>");
  // Stored without compression: 3000 equal bytes would shrink greatly if a save packed them again,
  // so the raw comparison would notice.
  builder.Part("word/media/image1.png", std::string(3000, '\x7F'), testing::Compression::kStore);
  builder.Part("word/header1.xml", "<w:hdr xmlns:w=\"" + std::string(testing::kWordMain) +
                                       "\"><w:p><w:r><w:t>Шапка</w:t></w:r></w:p></w:hdr>");
  builder.Part("docProps/app.xml", "<Properties/>");
  // Two properties, so a test can change one and see that the other survives the rewrite of their
  // shared part.
  builder.CustomProperties(TextProperty(2, "тема", "Старая тема") + TextProperty(3, "год", "2023"));
  return builder;
}

// Works on WordPackage directly, without an application around it. That is why the folder listings
// below expect the document alone, with no lock file.
struct Fixture {
  std::shared_ptr<FaultInjectingFileSystem> fs = std::make_shared<FaultInjectingFileSystem>();
  TempFolder folder;
  std::filesystem::path path = folder / "diplom.docx";

  explicit Fixture(const PackageBuilder& builder = RichDocument()) { builder.WriteTo(path); }

  // Reads the file from disk each time, so a second call shows what a save really wrote. A failed
  // open is reported here with its text and returned as nullptr.
  std::unique_ptr<WordPackage> Open() {
    auto document = WordPackage::Open(*fs, PackageSettings{}, path.string(), "diplom.docx");
    if (!document) ADD_FAILURE() << document.error().description;
    return document ? std::move(*document) : nullptr;
  }
};

// Uses lstat, so a link would be described itself rather than its target. The struct starts zeroed
// and stays so if the call fails.
struct stat StatOf(const std::filesystem::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

TEST(Save, RewritesOnlyTheChangedEntryAndKeepsTheOthersRaw) {
  Fixture fixture;
  // Raw entries hold the bytes as packed in the archive, so an entry unpacked and packed again can
  // differ even when its text is equal.
  const std::vector<RawEntry> before = testing::ReadRawEntries(fixture.path);
  auto document = fixture.Open();
  ASSERT_TRUE(document->SetProperty("тема", std::string("Новая тема")));
  ASSERT_TRUE(document->Save());
  const std::vector<RawEntry> after = testing::ReadRawEntries(fixture.path);
  // An ASSERT, because the loop indexes both lists with the same i.
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].name, before[i].name) << "order kept";
    if (before[i].name == "docProps/custom.xml") {
      // Proves that the edit reached the file; otherwise a save that did nothing would pass the
      // comparisons of the other entries.
      EXPECT_NE(after[i].compressed, before[i].compressed);
    } else {
      EXPECT_EQ(after[i], before[i]) << before[i].name << " must stay byte-identical";
    }
  }
  // A fresh open reads the changed part through the package code, including the property that was
  // not edited.
  auto reopened = fixture.Open();
  EXPECT_EQ(std::get<std::string>(*reopened->GetProperty("тема")), "Новая тема");
  EXPECT_EQ(std::get<std::string>(*reopened->GetProperty("год")), "2023");
}

TEST(Save, NothingChangedWritesNothing) {
  Fixture fixture;
  const struct stat before = StatOf(fixture.path);
  auto document = fixture.Open();
  ASSERT_TRUE(document->SetProperty("тема", std::string("Старая тема")));  // the same value
  // Reset after the open and the edit, so that the counts below belong to Save alone.
  fixture.fs->ResetCounts();
  ASSERT_TRUE(document->Save());
  EXPECT_EQ(fixture.fs->Calls(FsStep::kCreateTemp), 0);
  EXPECT_EQ(fixture.fs->Calls(FsStep::kRename), 0);
  // Replacing by rename would give the name another inode, so an equal number confirms that the
  // file was left in place.
  EXPECT_EQ(StatOf(fixture.path).st_ino, before.st_ino);
}

TEST(Save, TwoSavesInARowBothLand) {
  Fixture fixture;
  auto document = fixture.Open();
  ASSERT_TRUE(document->SetProperty("тема", std::string("Первая")));
  ASSERT_TRUE(document->Save());
  ASSERT_TRUE(document->SetProperty("год", std::string("2025")));
  ASSERT_TRUE(document->Save()) << "the second save compares against the file the first wrote";
  auto reopened = fixture.Open();
  EXPECT_EQ(std::get<std::string>(*reopened->GetProperty("тема")), "Первая");
  EXPECT_EQ(std::get<std::string>(*reopened->GetProperty("год")), "2025");
}

TEST(Save, AddCreatesThePartItsTypeAndAFreshRelationship) {
  // The ids present are rId1 and rId3. Counting relationships would suggest rId3, which is taken;
  // the new one must be rId4, one above the highest, and the gap at rId2 stays open.
  PackageBuilder builder = PackageBuilder::Document();
  builder.Part(
      "_rels/.rels",
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
      "2006/relationships/officeDocument\" Target=\"word/document.xml\"/>"
      "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/package/2006/"
      "relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/></Relationships>");
  Fixture fixture(builder);
  auto document = fixture.Open();
  // Confirms that the document starts without the property, so what is found later comes from
  // AddProperty.
  EXPECT_EQ(document->GetProperty("тема").error().number,
            word::Number(word::ErrorCode::kPropertyNotFound));
  ASSERT_TRUE(document->AddProperty("тема", word::LinkToContent::kNo, 4, std::string("Тема")));
  ASSERT_TRUE(document->Save());
  const std::vector<std::string> names = testing::EntryNames(fixture.path);
  // The new part goes to the end of the archive's directory.
  EXPECT_EQ(names.back(), "docProps/custom.xml");
  // The part name in an Override starts with a slash, while the archive entry of the same part has
  // none.
  const std::string types = *testing::ReadEntry(fixture.path, "[Content_Types].xml");
  EXPECT_NE(types.find("<Override PartName=\"/docProps/custom.xml\" ContentType=\"application/"
                       "vnd.openxmlformats-officedocument.custom-properties+xml\"/>"),
            std::string::npos)
      << types;
  const std::string rels = *testing::ReadEntry(fixture.path, "_rels/.rels");
  EXPECT_NE(rels.find("<Relationship Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/"
                      "officeDocument/2006/relationships/custom-properties\" "
                      "Target=\"docProps/custom.xml\"/>"),
            std::string::npos)
      << rels;
  auto reopened = fixture.Open();
  // Looked up in capitals although it was added in lower case: names match without regard to case,
  // for Cyrillic letters too.
  EXPECT_EQ(std::get<std::string>(*reopened->GetProperty("ТЕМА")), "Тема");
}

TEST(Save, AFailedAddCreatesNoPart) {
  Fixture fixture(PackageBuilder::Document());
  auto document = fixture.Open();
  // An empty name is refused. The package must then count as unchanged, so a later save has no
  // empty properties part to write.
  ASSERT_FALSE(document->AddProperty("", word::LinkToContent::kNo, 4, std::string("x")));
  EXPECT_FALSE(document->HasChanges());
}

TEST(Save, StrictDocumentGetsStrictSpellings) {
  Fixture fixture(PackageBuilder::StrictDocument());
  auto document = fixture.Open();
  ASSERT_TRUE(document->AddProperty("тема", word::LinkToContent::kNo, 4, std::string("x")));
  ASSERT_TRUE(document->Save());
  const std::string rels = *testing::ReadEntry(fixture.path, "_rels/.rels");
  // The strict spelling is customProperties in one word, where the transitional relationship type
  // has custom-properties. The part's own namespace is checked separately below.
  EXPECT_NE(rels.find("http://purl.oclc.org/ooxml/officeDocument/relationships/customProperties"),
            std::string::npos);
  const std::string custom = *testing::ReadEntry(fixture.path, "docProps/custom.xml");
  EXPECT_NE(custom.find("http://purl.oclc.org/ooxml/officeDocument/customProperties"),
            std::string::npos);
}

TEST(Save, DanglingRelationshipGetsItsPartBack) {
  // The package declares docProps/mine.xml as its properties part but does not contain it. The
  // added property must create the part under that name instead of adding a second relationship to
  // the usual one.
  PackageBuilder builder = PackageBuilder::Document();
  builder.Part(
      "_rels/.rels",
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
      "2006/relationships/officeDocument\" Target=\"word/document.xml\"/>"
      "<Relationship Id=\"rId5\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
      "2006/relationships/custom-properties\" Target=\"docProps/mine.xml\"/></Relationships>");
  Fixture fixture(builder);
  auto document = fixture.Open();
  ASSERT_TRUE(document->AddProperty("тема", word::LinkToContent::kNo, 4, std::string("x")));
  ASSERT_TRUE(document->Save());
  EXPECT_TRUE(testing::ReadEntry(fixture.path, "docProps/mine.xml"));
  const std::string rels = *testing::ReadEntry(fixture.path, "_rels/.rels");
  // Equal first and last positions mean the text does not occur a second time.
  EXPECT_EQ(rels.find("custom-properties"), rels.rfind("custom-properties")) << "one relationship";
}

// Package relationships around the custom properties part that a save must leave readable.
struct CustomRelationshipCase {
  const char* name;
  // Inserted as it stands after rId1, so a row supplies complete Relationship elements.
  std::string relationships;  // after the main document's
  bool part_exists;           // docProps/custom.xml holds «тема» = "старая"
  // Empty when the first open finds no such property, which is also what the test puts in place of
  // a lookup error.
  std::string properties_after_open;
};
void PrintTo(const CustomRelationshipCase& row, std::ostream* out) { *out << row.name; }

class CustomRelationship : public ::testing::TestWithParam<CustomRelationshipCase> {};

// Opens a package with the row's relationships, writes the property, saves and opens again. The
// value must be found the second time, through exactly one internal relationship.
TEST_P(CustomRelationship, TheNextOpenReadsWhatWasSaved) {
  const CustomRelationshipCase& row = GetParam();
  PackageBuilder builder = PackageBuilder::Document();
  if (row.part_exists) builder.CustomProperties(TextProperty(2, "тема", "старая"));
  builder.Part(
      "_rels/.rels",
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
      "2006/relationships/officeDocument\" Target=\"word/document.xml\"/>" +
          row.relationships + "</Relationships>");
  Fixture fixture(builder);
  auto document = fixture.Open();
  ASSERT_TRUE(document);
  auto before = document->GetProperty("тема");
  EXPECT_EQ(before ? std::get<std::string>(*before) : "", row.properties_after_open);
  // Set needs an existing property and Add a missing one, so the choice follows what the open
  // found. The row with «старая» takes the first way, rows without a readable part the second.
  const word::Status written =
      before ? document->SetProperty("тема", std::string("новая"))
             : document->AddProperty("тема", word::LinkToContent::kNo, 4, std::string("новая"));
  ASSERT_TRUE(written) << written.error().description;
  ASSERT_TRUE(document->Save());

  auto reopened = fixture.Open();
  auto after = reopened->GetProperty("тема");
  ASSERT_TRUE(after) << after.error().description;
  EXPECT_EQ(std::get<std::string>(*after), "новая");
  const std::string rels = *testing::ReadEntry(fixture.path, "_rels/.rels");
  // Begins inside the type, so any id matches. It ends right after the target, so a relationship
  // that still carries TargetMode="External" does not match.
  const std::string internal = "custom-properties\" Target=\"docProps/custom.xml\"/>";
  EXPECT_NE(rels.find(internal), std::string::npos) << rels;
  EXPECT_EQ(rels.find(internal), rels.rfind(internal)) << "one relationship to the part";
  // Catches a save that used the odd target itself as an entry name, such as one with dots or
  // backslashes in it.
  for (const std::string& name : testing::EntryNames(fixture.path)) {
    EXPECT_TRUE(IsValidPartName(name)) << "the save wrote the entry " << name;
  }
}

// A std::string rather than a view, so that + can join it with the literals in the rows.
const std::string kCustomType(test_constants::kCustomPropertiesRelationship);

// Targets resolved by the part-name rules: percent-encoding undone first, then "." and "..";
// "" for a target that names no part of the package.
struct TargetCase {
  // The part the relationship belongs to; empty for the package itself, whose targets start at the
  // root.
  const char* source;
  const char* target;
  const char* part;
};

TEST(ResolveTarget, FollowsThePartNameRules) {
  const TargetCase cases[] = {
      {"", "word/document.xml", "word/document.xml"},
      {"word/document.xml", "../media/a.png", "media/a.png"},
      {"word/document.xml", "/docProps/custom.xml", "docProps/custom.xml"},
      {"", "docProps/%D0%B4.xml", "docProps/\xD0\xB4.xml"},
      {"", "docProps/a%20b.xml", "docProps/a b.xml"},
      {"word/document.xml", "media/a:b.png", "word/media/a:b.png"},
      {"", "%2e%2e/evil.xml", ""},
      {"word/document.xml", "%2E%2E/%2e%2e/evil.xml", ""},
      {"", "../evil.xml", ""},
      {"", "..\\evil.xml", ""},
      {"", "C:/evil.xml", ""},
      {"", "file:///etc/passwd", ""},
      {"", "docProps/custom.xml?x=1", ""},
      {"", "docProps/custom.xml#x", ""},
      {"", "docProps/custom%00.xml", ""},
      {"", "docProps%2Fcustom.xml", ""},
      {"", "docProps%5Ccustom.xml", ""},
      {"", "docProps/%zz.xml", ""},
      {"", "docProps./custom.xml", ""},
      {"", "%25.xml", ""},
      {"", "", ""},
  };
  for (const TargetCase& row : cases) {
    // Prints both inputs, because all rows share this one assertion.
    EXPECT_EQ(ResolveTarget(row.source, row.target), row.part)
        << "from «" << row.source << "»: " << row.target;
  }
}

// A target that names no valid part: the properties part counts as absent, and the new one
// takes its ordinary place, whatever the target says.
CustomRelationshipCase OddTarget(const char* name, const std::string& target) {
  // The row has a relationship but no part, so the property is not found at first and the test
  // goes the AddProperty way.
  return CustomRelationshipCase{
      name, "<Relationship Id=\"rId5\" Type=\"" + kCustomType + "\" Target=\"" + target + "\"/>",
      false, ""};
}

// The first two rows concern external relationships: one alone has to give way to an internal one,
// and one standing before the internal one must not hide «старая». The others have targets that
// name no valid part.
INSTANTIATE_TEST_SUITE_P(
    Packages, CustomRelationship,
    ::testing::Values(CustomRelationshipCase{"external_only_becomes_the_parts",
                                             "<Relationship Id=\"rId5\" Type=\"" + kCustomType +
                                                 "\" Target=\"http://example.invalid/c\" "
                                                 "TargetMode=\"External\"/>",
                                             false, ""},
                      CustomRelationshipCase{
                          "external_before_the_internal_one",
                          "<Relationship Id=\"rId5\" Type=\"" + kCustomType +
                              "\" Target=\"http://example.invalid/c\" "
                              "TargetMode=\"External\"/><Relationship Id=\"rId9\" Type=\"" +
                              kCustomType + "\" Target=\"docProps/custom.xml\"/>",
                          true, "старая"},
                      OddTarget("encoded_dots_leave_the_package", "%2e%2e/evil.xml"),
                      OddTarget("encoded_dots_from_the_root", "/docProps/%2E%2E/%2e%2e/evil.xml"),
                      OddTarget("backslashes", "..\\..\\evil.xml"),
                      OddTarget("a_drive_letter", "C:/evil.xml"),
                      OddTarget("a_query", "docProps/custom.xml?x=1"),
                      OddTarget("a_fragment", "docProps/other.xml#part"),
                      OddTarget("an_encoded_nul", "docProps/custom%00.xml"),
                      OddTarget("an_encoded_slash", "docProps%2Fother.xml"),
                      OddTarget("a_malformed_escape", "docProps/other%zz.xml"),
                      OddTarget("a_segment_ending_in_a_dot", "docProps./other.xml")),
    [](const auto& row) { return std::string(row.param.name); });

struct OtherProgramCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture and get the path as their
  // argument.
  void (*change)(const std::filesystem::path&);
};
void PrintTo(const OtherProgramCase& row, std::ostream* out) { *out << row.name; }

class ChangedByAnotherProgram : public ::testing::TestWithParam<OtherProgramCase> {};

TEST_P(ChangedByAnotherProgram, IsRefusedAndBothVersionsKept) {
  Fixture fixture;
  auto document = fixture.Open();
  ASSERT_TRUE(document->SetProperty("тема", std::string("Наша")));
  // Happens between the edit and the save, so the package was opened on a version that is no
  // longer on disk.
  GetParam().change(fixture.path);
  // Empty when the change deleted the file, in which case there is no foreign version to compare
  // afterwards.
  const std::string theirs =
      std::filesystem::exists(fixture.path) ? testing::ReadFile(fixture.path) : "";
  word::Status saved = document->Save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().number, word::Number(word::ErrorCode::kChangedByAnotherProgram))
      << saved.error().description;
  if (!theirs.empty()) {
    EXPECT_TRUE(testing::ReadFile(fixture.path) == theirs) << "their version changed";
  }
  // The refused save must not drop the edit: the caller can still write it elsewhere.
  EXPECT_EQ(std::get<std::string>(*document->GetProperty("тема")), "Наша") << "ours kept in memory";
  // The refusal must also leave no temporary file of ours in the folder.
  for (const std::string& name : fixture.folder.FileNames())
    EXPECT_EQ(name.find(".tmp"), std::string::npos);
}

// Saved once, replaced from outside, saved again without an edit: the user must hear that the
// file is no longer his version, not be told nothing.
TEST_P(ChangedByAnotherProgram, IsReportedEvenWhenNothingChanged) {
  Fixture fixture;
  auto document = fixture.Open();
  ASSERT_TRUE(document->SetProperty("тема", std::string("Наша")));
  // After this save the version to compare with is the one just written, not the one first opened.
  ASSERT_TRUE(document->Save());
  GetParam().change(fixture.path);
  const std::string theirs =
      std::filesystem::exists(fixture.path) ? testing::ReadFile(fixture.path) : "";
  // No edit is pending, so a save that returned early for lack of changes without looking at the
  // file would report success here.
  word::Status saved = document->Save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().number, word::Number(word::ErrorCode::kChangedByAnotherProgram))
      << saved.error().description;
  if (!theirs.empty()) {
    EXPECT_TRUE(testing::ReadFile(fixture.path) == theirs);
  }
}

// The four changes differ in what they leave to notice: another inode, another size, only another
// time, or no file at all.
INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedByAnotherProgram,
    ::testing::Values(
        OtherProgramCase{
            "replaced_by_rename",
            [](const std::filesystem::path& path) {
              // In the same folder, so the rename stays on one file system and swaps the file
              // under the name in one step.
              const auto other = path.parent_path() / "other.docx";
              RichDocument().CustomProperties(TextProperty(4, "чужое", "их")).WriteTo(other);
              std::filesystem::rename(other, path);
            }},
        OtherProgramCase{"rewritten_in_place",
                         [](const std::filesystem::path& path) {
                           std::string bytes = testing::ReadFile(path);
                           // Extends the same file: the inode stays, while size and content
                           // change.
                           bytes += "tail";
                           testing::WriteFile(path, bytes);
                         }},
        OtherProgramCase{"touched_same_size",
                         [](const std::filesystem::path& path) {
                           // The first time is the access time, set to now. The second is the
                           // modification time, moved to 1000000000 seconds after the epoch, in
                           // 2001. Size and content stay as they were.
                           struct timespec times[2] = {{0, UTIME_NOW}, {1000000000, 0}};
                           ::utimensat(AT_FDCWD, path.c_str(), times, 0);
                         }},
        OtherProgramCase{"deleted",
                         [](const std::filesystem::path& path) { std::filesystem::remove(path); }}),
    [](const auto& row) { return std::string(row.param.name); });

// A rename needs write permission on the folder only and would succeed over a 0444 file, so the
// save has to look at the file's own permission.
TEST(Save, ReadOnlyFileIsRefusedAndUntouched) {
  Fixture fixture;
  ::chmod(fixture.path.c_str(), 0444);
  const std::string before = testing::ReadFile(fixture.path);
  auto document = fixture.Open();
  ASSERT_TRUE(document);
  ASSERT_TRUE(document->SetProperty("тема", std::string("x")));
  word::Status saved = document->Save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().number, word::Number(word::ErrorCode::kAccessDenied));
  EXPECT_TRUE(testing::ReadFile(fixture.path) == before) << "file changed";
  // The refusal comes without a temporary file left behind.
  EXPECT_EQ(fixture.folder.FileNames(), std::vector<std::string>{"diplom.docx"});
}

TEST(Save, ReadOnlyFolderIsRefusedAndUntouched) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  Fixture fixture;
  auto document = fixture.Open();
  // Edited before the folder is closed to writing, so only the save meets the restriction.
  ASSERT_TRUE(document->SetProperty("тема", std::string("x")));
  ::chmod(fixture.folder.path().c_str(), 0555);
  // The result is kept and the folder's mode restored before any ASSERT can leave the test;
  // otherwise the temporary folder could not be emptied.
  word::Status saved = document->Save();
  ::chmod(fixture.folder.path().c_str(), 0755);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().number, word::Number(word::ErrorCode::kAccessDenied));
  // The folder refuses, not the file: the message says so.
  EXPECT_NE(saved.error().description.find("Папка «" + fixture.folder.path().string() +
                                           "» не даёт записать"),
            std::string::npos)
      << saved.error().description;
}

// The replacing file is a new one with a mode of its own, so the old mode has to be carried over.
// 0640 differs from the usual 0644, which makes a forgotten step visible.
TEST(Save, KeepsTheModeOfTheFile) {
  Fixture fixture;
  ::chmod(fixture.path.c_str(), 0640);
  auto document = fixture.Open();
  ASSERT_TRUE(document->SetProperty("тема", std::string("x")));
  ASSERT_TRUE(document->Save());
  EXPECT_EQ(StatOf(fixture.path).st_mode & 07777, 0640u);
}

// A FAT file system under FUSE keeps no modes (fchmod fails with ENOSYS) and a file system
// may keep no owners: neither is a reason to fail a save.
TEST(Save, AFileSystemWithoutModesOrOwnersIsNoError) {
  for (FsStep step : {FsStep::kChmod, FsStep::kChown}) {
    for (int error : {ENOSYS, EOPNOTSUPP}) {
      SCOPED_TRACE(std::string(FsStepName(step)) + " " + std::to_string(error));
      // A new folder and file system for each of the four pairs, so no fault or count carries
      // over.
      Fixture fixture;
      auto document = fixture.Open();
      ASSERT_TRUE(document->SetProperty("тема", std::string("Без прав")));
      // Every further call fails too, so the save cannot get through by trying again; it has to
      // accept that the step is not supported.
      fixture.fs->FailCall(step, 1, error, FaultRepeat::kEveryCallFromThen);
      const word::Status saved = document->Save();
      ASSERT_TRUE(saved) << saved.error().description;
      EXPECT_EQ(std::get<std::string>(*fixture.Open()->GetProperty("тема")), "Без прав");
      EXPECT_EQ(fixture.folder.FileNames(), std::vector<std::string>{"diplom.docx"});
    }
  }
}

// The key a batch groups its rows by: every name of one file gives the same one.
TEST(FileSystem, TwoNamesOfOneFileHaveOneKey) {
  TempFolder folder;
  const std::filesystem::path a = folder / "a.docx";
  testing::WriteFile(a, "x");
  // The same content as a.docx, so a key made from content alone would fail the last comparison of
  // keys.
  testing::WriteFile(folder / "other.docx", "x");
  std::filesystem::create_hard_link(a, folder / "hard.docx");
  // The link holds a relative target, which is resolved in the folder of the link.
  std::filesystem::create_symlink("a.docx", folder / "soft.docx");
  PosixFileSystem fs;
  const auto key = FileKeyOf(fs, a.string());
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(FileKeyOf(fs, (folder / "hard.docx").string()), key);
  EXPECT_EQ(FileKeyOf(fs, (folder / "soft.docx").string()), key);
  EXPECT_NE(FileKeyOf(fs, (folder / "other.docx").string()), key);
  // A name without a file has no key, so two missing files are not taken for one.
  EXPECT_FALSE(FileKeyOf(fs, (folder / "none.docx").string()).has_value());
}

// A document with a second hard link is written in place; a write cut after it began leaves
// the new version beside it, which the next open puts in place, but only a copy of ours for
// this very file, from someone who could write the document anyway.
class CutInPlaceSave : public ::testing::Test {
 protected:
  // Saves a change with the document's final fsync failing, after the document was written.
  void CutASave() {
    // The second name is what makes the save write in place: a rename would give the new version
    // to one name and leave the old one at the other.
    std::filesystem::create_hard_link(fixture_.path, fixture_.folder / "link.docx");
    auto document = fixture_.Open();
    ASSERT_TRUE(document->SetProperty("тема", std::string("Новая")));
    // The new version's fsync, its copy's once marked, the document's mark's, then the
    // document's once written: that one fails.
    fixture_.fs->ResetCounts();
    // Counted from the reset just before, so the fsync calls are numbered within this save. A
    // change in their number or order moves the failure to another step.
    fixture_.fs->FailCall(FsStep::kFsync, 4, EIO);
    const word::Status saved = document->Save();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().number, word::Number(word::ErrorCode::kIoError));
    // Cleared here so that the opens in the tests run without injected failures.
    fixture_.fs->ClearFaults();
    copy_ = RecoveryCopyPath(fixture_.path.string());
    ASSERT_TRUE(std::filesystem::exists(copy_)) << "the copy to recover from is gone";
    // The copy holds the whole new version, which makes it the measure of a completed recovery.
    new_version_ = testing::ReadFile(copy_);
  }
  // The document half written, as a crash midway would leave it.
  void HalfWrite() {
    std::string half = testing::ReadFile(fixture_.path);
    // A zip archive has its directory at the end, so the first half alone cannot be read as a
    // package.
    half.resize(half.size() / 2);
    testing::WriteFile(fixture_.path, half);
  }
  // Another program's version of the document, written into the same file (the same inode,
  // as a file made anew on the inode number just freed has it) and without our mark.
  std::string PutTheirs() {
    PackageBuilder builder = PackageBuilder::Document();
    builder.CustomProperties(TextProperty(2, "тема", "Их тема"));
    // The builder writes to a path, so the package is made beside the document first and only its
    // bytes are then moved into the document's own file.
    builder.WriteTo(fixture_.folder / "theirs.tmp");
    const std::string theirs = testing::ReadFile(fixture_.folder / "theirs.tmp");
    std::filesystem::remove(fixture_.folder / "theirs.tmp");
    // Extended attributes belong to the file rather than its content. Writing into the same inode
    // would keep our mark, so it is removed right after.
    testing::WriteFile(fixture_.path, theirs);
    (void)::removexattr(fixture_.path.c_str(), "user.titlepage.save");
    return theirs;
  }
  // Returns nothing when the open is refused, which tests tell apart from an open that read some
  // value.
  std::optional<std::string> TopicAfterOpen(const PackageSettings& settings = PackageSettings{}) {
    auto document =
        WordPackage::Open(*fixture_.fs, settings, fixture_.path.string(), "diplom.docx");
    if (!document) return std::nullopt;
    return std::get<std::string>(*(*document)->GetProperty("тема"));
  }

  Fixture fixture_;
  std::string copy_;
  std::string new_version_;
};

TEST_F(CutInPlaceSave, TheNextOpenFinishesItFromTheCopy) {
  CutASave();
  HalfWrite();
  EXPECT_EQ(TopicAfterOpen(), "Новая");
  EXPECT_TRUE(testing::ReadFile(fixture_.path) == new_version_);
  // The recovery must write into the existing file as well: a rename would leave the other name
  // with the half-written version.
  EXPECT_TRUE(testing::ReadFile(fixture_.folder / "link.docx") == new_version_) << "link split";
  // The copy has served its purpose once the document is whole, so the open removes it.
  EXPECT_FALSE(std::filesystem::exists(copy_));
}

TEST_F(CutInPlaceSave, ACopyForAnotherFileIsLeftAlone) {
  CutASave();
  // Another program replaced the document since: the copy names the old file.
  PackageBuilder builder = PackageBuilder::Document();
  builder.CustomProperties(TextProperty(2, "тема", "Их тема"));
  builder.WriteTo(fixture_.folder / "theirs.tmp");
  const std::string theirs = testing::ReadFile(fixture_.folder / "theirs.tmp");
  // The rename brings another inode under the name, which separates this case from PutTheirs,
  // where the inode stays.
  std::filesystem::rename(fixture_.folder / "theirs.tmp", fixture_.path);
  EXPECT_EQ(TopicAfterOpen(), "Их тема");
  EXPECT_TRUE(testing::ReadFile(fixture_.path) == theirs);
  // With default settings the open leaves the unusable copy; removing it takes
  // CopyTidy::kRemoveStale.
  EXPECT_TRUE(std::filesystem::exists(copy_));
}

TEST_F(CutInPlaceSave, AStaleCopyNeverOverwritesANewerFileOnTheSameInode) {
  CutASave();
  const auto before = StatOf(fixture_.path);
  const std::string theirs = PutTheirs();
  // A check of the setup: on another inode this test would only repeat the case of a replaced
  // file. An inode number alone must not be enough to accept the copy.
  ASSERT_EQ(StatOf(fixture_.path).st_ino, before.st_ino) << "the same inode, the same size or not";
  EXPECT_EQ(TopicAfterOpen(), "Их тема");
  EXPECT_TRUE(testing::ReadFile(fixture_.path) == theirs) << "the stale copy was written over it";
}

TEST_F(CutInPlaceSave, AnOpenHoldingTheLockRemovesOurStaleCopyAndNothingElse) {
  CutASave();
  const std::string theirs = PutTheirs();
  PackageSettings tidy;
  // The setting for an open that may clean up. The same stale copy stays in the tests that use the
  // defaults.
  tidy.copy_tidy = CopyTidy::kRemoveStale;
  EXPECT_EQ(TopicAfterOpen(tidy), "Их тема");
  EXPECT_FALSE(std::filesystem::exists(copy_)) << "our stale copy stays";
  EXPECT_TRUE(testing::ReadFile(fixture_.path) == theirs);
  // A file of the user's own under the copy's name carries no mark of ours: it stays.
  testing::WriteFile(copy_, "the user's own file");
  // The second open meets a file at the same path that no save of ours made; the name alone must
  // not lead to its removal.
  EXPECT_EQ(TopicAfterOpen(tidy), "Их тема");
  EXPECT_EQ(testing::ReadFile(copy_), "the user's own file");
}

TEST_F(CutInPlaceSave, AMarkedDocumentWithoutItsCopyIsNotRead) {
  CutASave();
  HalfWrite();
  std::filesystem::remove(copy_);
  // Half the document is on disk with our mark and no copy to finish it from. The open must refuse
  // and say that a save was interrupted («прервано»).
  auto document =
      WordPackage::Open(*fixture_.fs, PackageSettings{}, fixture_.path.string(), "diplom.docx");
  ASSERT_FALSE(document.has_value()) << "a half-written document was read";
  EXPECT_NE(document.error().description.find("прервано"), std::string::npos)
      << document.error().description;
}

TEST(InPlaceSave, AFileOfSomeoneElseUnderTheCopysNameIsPassedOver) {
  struct Plant {
    const char* name;
    // Returns nothing, as the gtest ASSERT macros need in a function that uses them. A failed
    // ASSERT in a row leaves only that lambda.
    void (*make)(const std::filesystem::path& copy);
  };
  const Plant plants[] = {
      {"plain file without our mark",
       [](const std::filesystem::path& copy) { testing::WriteFile(copy, "planted"); }},
      {"unreadable file",
       [](const std::filesystem::path& copy) {
         testing::WriteFile(copy, "planted");
         ASSERT_EQ(::chmod(copy.c_str(), 0), 0);
       }},
      {"fifo",
       [](const std::filesystem::path& copy) { ASSERT_EQ(::mkfifo(copy.c_str(), 0600), 0); }},
  };
  for (const Plant& plant : plants) {
    SCOPED_TRACE(plant.name);
    Fixture fixture;
    // Forces the in-place way of saving, the one that wants to put its copy under the occupied
    // name.
    std::filesystem::create_hard_link(fixture.path, fixture.folder / "link.docx");
    const std::filesystem::path copy = RecoveryCopyPath(fixture.path.string());
    plant.make(copy);
    std::vector<std::string> notices;
    PackageSettings settings;
    // Collects what the package tells the user, because the save succeeds and its status says
    // nothing of the occupied name.
    settings.notice = [&](const std::string& text) { notices.push_back(text); };
    auto document = WordPackage::Open(*fixture.fs, settings, fixture.path.string(), "diplom.docx");
    ASSERT_TRUE(document.has_value()) << document.error().description;
    ASSERT_TRUE((*document)->SetProperty("тема", std::string("Поверх подброшенного")));
    const word::Status saved = (*document)->Save();
    ASSERT_TRUE(saved.has_value()) << saved.error().description;
    EXPECT_FALSE(notices.empty()) << "the user hears nothing of the file passed over";
    // symlink_status asks for the name's own entry and does not open it, so it works for the fifo
    // and the unreadable file too.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(copy))) << "removed";
    // Lets go of the first package before the file is opened again.
    document->reset();
    auto reopened =
        WordPackage::Open(*fixture.fs, PackageSettings{}, fixture.path.string(), "diplom.docx");
    ASSERT_TRUE(reopened.has_value()) << reopened.error().description;
    EXPECT_EQ(std::get<std::string>(*(*reopened)->GetProperty("тема")), "Поверх подброшенного");
    // Both names must show the same bytes, so the save wrote in place even though the usual name
    // for its copy was taken.
    EXPECT_TRUE(testing::ReadFile(fixture.path) == testing::ReadFile(fixture.folder / "link.docx"));
    (void)::chmod(copy.c_str(), 0600);
  }
}

TEST(InPlaceSave, WhoMayWriteTheDocument) {
  FileInfo document;
  document.owner = 4242;
  document.group = 4343;
  document.mode = S_IFREG | 0640;
  // Owner, named user 4444 (rw), named user 4545 (r), group, mask rw, others none.
  std::string acl;
  // Appends a number with its lowest byte first, whatever the byte order of the machine: put(6, 2)
  // adds the bytes 06 00.
  const auto put = [&](unsigned value, int width) {
    for (int i = 0; i < width; ++i) acl += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  // One entry is 2 + 2 + 4 = 8 bytes. With the 4 bytes before them, the six entries below make a
  // value of 52 bytes.
  const auto entry = [&](unsigned tag, unsigned bits, unsigned id) {
    put(tag, 2);
    put(bits, 2);
    put(id, 4);
  };
  // Entries that name no particular user carry 0xFFFFFFFF as their id; only the two for 4444 and
  // 4545 have a real one.
  entry(0x01, 6, 0xFFFFFFFF);
  entry(0x02, 6, 4444);
  entry(0x02, 4, 4545);
  entry(0x04, 4, 0xFFFFFFFF);
  entry(0x10, 6, 0xFFFFFFFF);
  entry(0x20, 0, 0xFFFFFFFF);
  struct Row {
    const char* name;
    uid_t uid;
    std::string acl;
    mode_t mode;
    bool may;
  };
  // Rows with an empty ACL are decided by owner and mode. In the last three the mode is 0660, yet
  // only 4444 may write: 4545 is named with read alone, and 4646 falls to the entry for others,
  // which grants nothing.
  const Row rows[] = {
      {"the owner", 4242, "", 0640, true},
      {"root", 0, "", 0600, true},
      {"a stranger, group-writable file of a group he is not in", 4646, "", 0660, false},
      {"a stranger, file writable by all", 4646, "", 0666, true},
      {"a user the ACL lets write", 4444, acl, 0660, true},
      {"a user the ACL lets read only", 4545, acl, 0660, false},
      {"a user the ACL does not name", 4646, acl, 0660, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Only the mode changes from row to row; owner 4242 and group 4343 stay.
    document.mode = S_IFREG | row.mode;
    EXPECT_EQ(MayWrite(row.uid, document, row.acl), row.may);
  }
}

TEST_F(CutInPlaceSave, ACopyOfSomeoneWhoCouldNotWriteTheDocumentIsLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving the copy to another user needs root";
  CutASave();
  HalfWrite();
  const std::string half = testing::ReadFile(fixture_.path);
  ASSERT_EQ(::chmod(fixture_.path.c_str(), 0644), 0);  // the group may not write it
  // The new owner of the copy neither owns the document nor has write permission on it under 0644,
  // so the copy must not be trusted.
  ASSERT_EQ(::chown(copy_.c_str(), 4646, 4646), 0);
  // The document carries our mark and its copy is not accepted, so nothing readable is left and
  // the open has to fail.
  EXPECT_EQ(TopicAfterOpen(), std::nullopt) << "the half-written document does not open";
  EXPECT_TRUE(testing::ReadFile(fixture_.path) == half) << "the copy was put in place";
  EXPECT_TRUE(std::filesystem::exists(copy_));
}

TEST(Save, FollowsASymlinkToItsTarget) {
  Fixture fixture;
  // The link gets a folder of its own, so a file written beside the link can be told from one
  // written beside the document.
  std::filesystem::create_directory(fixture.folder / "links");
  const auto link = fixture.folder / "links" / "link.docx";
  std::filesystem::create_symlink(fixture.path, link);
  auto document = WordPackage::Open(*fixture.fs, PackageSettings{}, link.string(), "link.docx");
  ASSERT_TRUE(document);
  ASSERT_TRUE((*document)->SetProperty("тема", std::string("через ссылку")));
  ASSERT_TRUE((*document)->Save());
  EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link stays a link";
  EXPECT_EQ(std::filesystem::read_symlink(link), fixture.path);
  // Opened by its real path, which shows that the edit went into the target and not into a new
  // file at the link.
  EXPECT_EQ(std::get<std::string>(*fixture.Open()->GetProperty("тема")), "через ссылку");
  std::vector<std::string> beside_link;
  for (const auto& entry : std::filesystem::directory_iterator(fixture.folder / "links")) {
    beside_link.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(beside_link, std::vector<std::string>{"link.docx"})
      << "nothing written beside the link";
  // Lists the target's folder: only the document and the folder of links, with no temporary file.
  EXPECT_EQ(fixture.folder.FileNames(), (std::vector<std::string>{"diplom.docx", "links"}));
}

TEST(Save, UntitledDocumentCannotBeSaved) {
  PosixFileSystem fs;
  // The name is only a title here. No path is given, so Save has nowhere to write and must say so
  // instead of choosing a place.
  auto blank = WordPackage::Blank(fs, PackageSettings{}, "Документ1");
  ASSERT_TRUE(blank) << blank.error().description;
  word::Status saved = (*blank)->Save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().number, word::Number(word::ErrorCode::kNoFileYet));
}

// Every step of a save that touches the disk, failed with every errno that matters: the
// original stays byte-identical and no temporary file is left, or (for an interrupted call,
// which is retried, and for the folder sync after the rename) the save completes.
struct StepFault {
  FsStep step;
  int error;
};
void PrintTo(const StepFault& row, std::ostream* out) {
  *out << FsStepName(row.step) << "/" << row.error;
}

class SaveFault : public ::testing::TestWithParam<StepFault> {};

// A document whose main part is over the size from which a rewrite of it is compressed while
// the other entries are copied, with a field that shows the property тема.
PackageBuilder LargeDocument() {
  std::string body =
      "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> DOCPROPERTY "
      "тема </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>"
      "Старая тема</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>";
  // Grows one numbered paragraph at a time until the body is 1 MiB over the threshold, which keeps
  // the part above it whatever the constant is.
  for (int paragraph = 0; body.size() < kCompressAlongsideBytes + (1 << 20); ++paragraph) {
    body += "<w:p><w:r><w:t>Абзац главы " + std::to_string(paragraph) + "</w:t></w:r></w:p>";
  }
  PackageBuilder builder = RichDocument();
  // Takes the place of the small main part that RichDocument made.
  builder.Part("word/document.xml", "<w:document xmlns:w=\"" + std::string(testing::kWordMain) +
                                        "\"><w:body>" + body + "</w:body></w:document>");
  return builder;
}

// Sets тема and refreshes every field.
void SetTopic(WordPackage& document, const std::string& topic) {
  ASSERT_TRUE(document.SetProperty("тема", topic));
  const word::Result<int> fields = document.FieldCount();
  ASSERT_TRUE(fields);
  for (int i = 0; i < *fields; ++i) ASSERT_TRUE(document.UpdateField(i));
}

TEST(Save, ALargeRewriteFollowsTheEntriesThatStayAndKeepsTheDirectoryOrder) {
  Fixture fixture(LargeDocument());
  const std::vector<RawEntry> before = testing::ReadRawEntries(fixture.path);
  auto document = fixture.Open();
  SetTopic(*document, "Новая тема");
  ASSERT_TRUE(document->Save());
  const std::vector<RawEntry> after = testing::ReadRawEntries(fixture.path);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].name, before[i].name) << "directory order kept";
    // Just the two rewritten parts are excepted; the picture, the header and the rest must keep
    // their packed bytes.
    if (before[i].name != "word/document.xml" && before[i].name != "docProps/custom.xml") {
      EXPECT_EQ(after[i], before[i]) << before[i].name << " must stay byte-identical";
    }
  }
  // Stored after the entries that stay: its local header comes after theirs.
  const std::string bytes = testing::ReadFile(fixture.path);
  // Entries lie before the directory in a zip file, so the first occurrence of a name is in its
  // local header. Comparing the two positions gives the order of the data, which may differ from
  // the directory order checked above.
  EXPECT_GT(bytes.find("word/document.xml"), bytes.find("word/media/image1.png"));
  int error = 0;
  // ZIP_CHECKCONS adds libzip's consistency checks, which compare the directory with the local
  // headers. A wrong offset after the rearrangement would be refused here.
  zip_t* strict = zip_open(fixture.path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  EXPECT_NE(strict, nullptr) << "libzip's strictest open refuses it: " << error;
  // Closes the archive without writing anything back.
  if (strict != nullptr) zip_discard(strict);

  auto reopened = fixture.Open();
  const word::Result<std::vector<word::FieldReport>> audit = reopened->FieldAudit();
  ASSERT_TRUE(audit);
  ASSERT_EQ(audit->size(), 1u);
  // Reads what the field shows, not just the property, so it proves that the large main part was
  // rewritten with the new text.
  EXPECT_EQ((*audit)[0].results, std::vector<std::string>{"Новая тема"});
  // A second save over the rearranged file lands as well.
  SetTopic(*reopened, "Третья тема");
  // Checks that the file just produced is itself a good source for copying entries, with its data
  // and directory in different orders.
  ASSERT_TRUE(reopened->Save());
  EXPECT_EQ((*fixture.Open()->FieldAudit())[0].results, std::vector<std::string>{"Третья тема"});
}

// The body of the fault tests: a save of builder's document, its step failed at the first and
// the last of its calls.
void CheckStepFault(const PackageBuilder& builder, const StepFault& fault) {
  // A first save without faults, run only to count how often the step is called for this document.
  Fixture probe(builder);
  {
    auto document = probe.Open();
    SetTopic(*document, "Новая");
    // Leaves out the calls made by the open and the edit, since only those of Save are to be
    // failed.
    probe.fs->ResetCounts();
    ASSERT_TRUE(document->Save());
  }
  const int calls = probe.fs->Calls(fault.step);
  // Leaves this function and marks the test as skipped; there would be no call to fail.
  if (calls == 0) GTEST_SKIP() << "a save makes no such call";

  // With 4 calls the first and the fourth are failed. The last one matters because most of the
  // work is done by then. With a single call both rounds are the same.
  for (int nth : {1, calls}) {
    SCOPED_TRACE("call " + std::to_string(nth) + " of " + std::to_string(calls));
    Fixture fixture(builder);
    const std::string original = testing::ReadFile(fixture.path);
    auto document = fixture.Open();
    SetTopic(*document, "Новая");
    // The open has used up calls of its own, so the count starts again and nth refers to the save,
    // as in the probe.
    fixture.fs->ResetCounts();
    fixture.fs->FailCall(fault.step, nth, fault.error);
    word::Status saved = document->Save();
    // Cleared before the checks and the second save, which go through the same file system.
    fixture.fs->ClearFaults();

    EXPECT_EQ(fixture.folder.FileNames(), std::vector<std::string>{"diplom.docx"})
        << "no temporary file left";
    // An interrupted call is repeated and the fault strikes once, so with EINTR the save is
    // expected to succeed.
    const bool retried = fault.error == EINTR;
    // Steps taken only before the rename: their failure must fail the save.
    const bool before_rename = fault.step == FsStep::kAccess || fault.step == FsStep::kCreateTemp ||
                               fault.step == FsStep::kWrite || fault.step == FsStep::kFsync ||
                               fault.step == FsStep::kChmod || fault.step == FsStep::kRename;
    // Success is right after a retry or for a step whose failure may be tolerated, such as syncing
    // the folder. For steps before the rename it would mean that an error was swallowed.
    if (saved) {
      EXPECT_TRUE(retried || !before_rename) << "the fault went unnoticed";
      EXPECT_EQ(std::get<std::string>(*fixture.Open()->GetProperty("тема")), "Новая");
      continue;
    }
    EXPECT_FALSE(retried) << saved.error().description;
    // A failed save must have failed before the new file took the name, so the old bytes are still
    // there in full.
    EXPECT_TRUE(testing::ReadFile(fixture.path) == original)
        << "original changed: " << saved.error().description;
    // These two errors have their own numbers for the user. For the others only the failure itself
    // is checked.
    if (fault.error == ENOSPC) {
      EXPECT_EQ(saved.error().number, word::Number(word::ErrorCode::kDiskFull));
    }
    if (fault.error == EACCES) {
      EXPECT_EQ(saved.error().number, word::Number(word::ErrorCode::kAccessDenied));
    }
    // The document is still usable: the next save writes the change.
    ASSERT_TRUE(document->Save()) << "retry after the fault";
    // The change survived the failed save in memory and was written by the second one.
    EXPECT_EQ(std::get<std::string>(*fixture.Open()->GetProperty("тема")), "Новая");
  }
}

TEST_P(SaveFault, LeavesTheOriginalOrTheNewFileNeverAMix) {
  CheckStepFault(RichDocument(), GetParam());
}

// The same for a rewrite compressed while the other entries are copied.
class LargeSaveFault : public ::testing::TestWithParam<StepFault> {};

TEST_P(LargeSaveFault, LeavesTheOriginalOrTheNewFileNeverAMix) {
  CheckStepFault(LargeDocument(), GetParam());
}

// A row's name for the test list: the step (with _ for -) and the error number.
std::string StepFaultName(const ::testing::TestParamInfo<StepFault>& row) {
  std::string name(FsStepName(row.param.step));
  for (char& c : name) {
    // gtest accepts only letters, digits and underscores in the names of parameterised tests.
    if (c == '-') c = '_';
  }
  return name + "_" + std::to_string(row.param.error);
}

std::vector<StepFault> AllStepFaults() {
  std::vector<StepFault> faults;
  // Twelve steps with five errors each give 60 rows. Rows for a step that a save does not call
  // skip themselves.
  for (FsStep step : {FsStep::kRead, FsStep::kStat, FsStep::kAccess, FsStep::kCreateTemp,
                      FsStep::kWrite, FsStep::kFsync, FsStep::kChmod, FsStep::kRename,
                      FsStep::kFsyncFolder, FsStep::kUnlink, FsStep::kListTemps, FsStep::kClose}) {
    for (int error : {ENOSPC, EIO, EACCES, EXDEV, EINTR}) faults.push_back(StepFault{step, error});
  }
  return faults;
}

INSTANTIATE_TEST_SUITE_P(Steps, SaveFault, ::testing::ValuesIn(AllStepFaults()), StepFaultName);

std::vector<StepFault> LargeStepFaults() {
  std::vector<StepFault> faults;
  // Six steps with two errors each, 12 rows: the calls that read, write and publish the file,
  // since every row builds a document of more than a megabyte.
  for (FsStep step : {FsStep::kRead, FsStep::kCreateTemp, FsStep::kWrite, FsStep::kFsync,
                      FsStep::kRename, FsStep::kClose}) {
    for (int error : {ENOSPC, EIO}) faults.push_back(StepFault{step, error});
  }
  return faults;
}

INSTANTIATE_TEST_SUITE_P(Steps, LargeSaveFault, ::testing::ValuesIn(LargeStepFaults()),
                         StepFaultName);

// What a save killed half-way left beside the document: its hidden temporary file. The next
// save removes such a file once nobody has touched it for five minutes, and nothing else.
class AbandonedTemps : public ::testing::Test {
 protected:
  // Two files with the same kind of name can differ in origin. Only the one made through
  // CreateTemp carries the mark of a save.
  enum class Made { kByASave, kByTheUser };

  // Creates name in the document's folder, modified minutes ago: a regular file made as a
  // save makes its temporary file (with its mark) or by the user, a link or a folder.
  void Put(const std::string& name, int minutes_ago, mode_t type = S_IFREG,
           Made made = Made::kByASave) {
    const std::filesystem::path path = fixture_.folder / name;
    if (type == S_IFDIR) {
      std::filesystem::create_directory(path);
    } else if (type == S_IFLNK) {
      std::filesystem::create_symlink("diplom.docx", path);
    } else if (made == Made::kByTheUser) {
      testing::WriteFile(path, "the user's own backup");
    } else {
      // Made by the file system's own call rather than by hand, so the file gets the same mark as
      // a real leftover.
      auto temp = fixture_.fs->CreateTemp(fixture_.folder.path().string(), "diplom.docx");
      ASSERT_TRUE(temp.has_value());
      // 14 is the length of the text.
      ASSERT_TRUE(fixture_.fs->WriteAt(temp->fd, "PK half a save", 14, 0).has_value());
      ASSERT_TRUE(fixture_.fs->NameTemp(*temp).has_value());  // as a save names it at its end
      (void)fixture_.fs->Close(temp->fd);
      // Gives the file the name the test wants. A rename keeps the file itself, and with it the
      // mark.
      std::filesystem::rename(temp->path, path);
    }
    // Turns minutes into seconds before now: 6 gives 360 seconds, past the limit of five minutes,
    // and 1 gives 60, well within it.
    const timespec when{::time(nullptr) - minutes_ago * 60, 0};
    const timespec times[2] = {when, when};
    // AT_SYMLINK_NOFOLLOW ages the link itself. Without it the time of diplom.docx, to which the
    // link points, would be changed.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
  }

  std::vector<std::string> LeftAfterASave() {
    auto document = fixture_.Open();
    // EXPECT instead of ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(document->SetProperty("тема", std::string("Новая")));
    EXPECT_TRUE(document->Save());
    // The package is gone before the listing, so what is left is the state after all its work.
    document.reset();
    return fixture_.folder.FileNames();
  }

  Fixture fixture_;
};

TEST_F(AbandonedTemps, OnlyAnOldTemporaryFileOfTheSameDocumentGoes) {
  Put(".diplom.docx.k3x9q0za.tmp", 6);            // left by a killed save: goes
  Put(".diplom.docx.a1b2c3d4.tmp", 1);            // a save may still be writing it
  Put(".other.docx.k3x9q0za.tmp", 60);            // another document's
  Put(".diplom.docx.K3X9Q0ZA.tmp", 60);           // not a name a save gives
  Put(".diplom.docx.k3x9.tmp", 60);               // nor this
  Put("diplom.docx.k3x9q0za.tmp", 60);            // nor this (not hidden)
  Put(".diplom.docx.linklink.tmp", 60, S_IFLNK);  // a link is never ours
  Put(".diplom.docx.foldered.tmp", 60, S_IFDIR);  // nor a folder
  Put(".diplom.docx.backup01.tmp", 60, S_IFREG, Made::kByTheUser);  // named like ours, not ours
  // All the names above except the first, plus the document. Each one differs from the removed
  // file in a single respect: age, document, form of name, kind of file or mark.
  std::vector<std::string> expected = {".diplom.docx.K3X9Q0ZA.tmp", ".diplom.docx.backup01.tmp",
                                       ".diplom.docx.a1b2c3d4.tmp", ".diplom.docx.foldered.tmp",
                                       ".diplom.docx.k3x9.tmp",     ".diplom.docx.linklink.tmp",
                                       ".other.docx.k3x9q0za.tmp",  "diplom.docx",
                                       "diplom.docx.k3x9q0za.tmp"};
  std::vector<std::string> left = LeftAfterASave();
  // Both lists are sorted so that the comparison does not depend on the order of the listing.
  std::sort(left.begin(), left.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

TEST_F(AbandonedTemps, ABatchSaveLeavesThemToTheOthers) {
  Put(".diplom.docx.k3x9q0za.tmp", 60);
  PackageSettings settings;
  // Old enough and marked, the file would be removed by an ordinary save; this setting alone keeps
  // it.
  settings.remove_abandoned_temps = false;
  auto document = WordPackage::Open(*fixture_.fs, settings, fixture_.path.string(), "diplom.docx");
  ASSERT_TRUE(document);
  ASSERT_TRUE((*document)->SetProperty("тема", std::string("Новая")));
  ASSERT_TRUE((*document)->Save());
  const std::vector<std::string> left = fixture_.folder.FileNames();
  EXPECT_NE(std::find(left.begin(), left.end(), ".diplom.docx.k3x9q0za.tmp"), left.end());
}

TEST_F(AbandonedTemps, OpeningAndReadingRemoveNothing) {
  Put(".diplom.docx.k3x9q0za.tmp", 60);
  {
    auto document = fixture_.Open();
    // Only reads: neither opening nor looking up a property may tidy the folder, even when the
    // leftover is an hour old.
    ASSERT_TRUE(document->GetProperty("тема"));
  }
  const std::vector<std::string> left = fixture_.folder.FileNames();
  EXPECT_NE(std::find(left.begin(), left.end(), ".diplom.docx.k3x9q0za.tmp"), left.end());
}

TEST_F(AbandonedTemps, ASaveThatCannotTidyUpStillSucceeds) {
  for (FsStep step : {FsStep::kListTemps, FsStep::kUnlink}) {
    SCOPED_TRACE(std::string(FsStepName(step)));
    // The file from the round before may still be there; the rename in Put replaces it.
    Put(".diplom.docx.k3x9q0za.tmp", 60);
    fixture_.fs->ResetCounts();
    // Armed only after Put, which uses the same file system to make the leftover.
    fixture_.fs->FailCall(step, 1, EIO, FaultRepeat::kEveryCallFromThen);
    const std::vector<std::string> left = LeftAfterASave();
    fixture_.fs->ClearFaults();
    EXPECT_NE(std::find(left.begin(), left.end(), ".diplom.docx.k3x9q0za.tmp"), left.end());
    EXPECT_EQ(std::get<std::string>(*fixture_.Open()->GetProperty("тема")), "Новая");
  }
}

TEST(FaultInjection, CountsCallsAndFailsTheChosenOne) {
  FaultInjectingFileSystem fs;
  TempFolder folder;
  testing::WriteFile(folder / "a", "abc");
  // Arms the second call alone. The first and third must pass, which shows that a fault without a
  // repeat strikes once.
  fs.FailCall(FsStep::kStat, 2, EIO);
  EXPECT_TRUE(fs.StatPath((folder / "a").string()));
  SysResult<FileInfo> second = fs.StatPath((folder / "a").string());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), EIO);
  EXPECT_TRUE(fs.StatPath((folder / "a").string()));
  // The failed call is counted too: three calls, one of them an injected failure.
  EXPECT_EQ(fs.Calls(FsStep::kStat), 3);
  EXPECT_EQ(fs.InjectedFailures(), 1);
}

TEST(FaultInjection, InterruptedCallsAreRetriedButNotForEver) {
  FaultInjectingFileSystem fs;
  TempFolder folder;
  testing::WriteFile(folder / "a", "abc");
  // One interruption, after which the repeated call succeeds, so the caller does not see it.
  fs.FailCall(FsStep::kStat, 1, EINTR);
  EXPECT_TRUE(fs.StatPath((folder / "a").string())) << "one interruption is retried";
  fs.ClearFaults();
  // Starts the count again, so that the number checked at the end covers only the call that keeps
  // being interrupted.
  fs.ResetCounts();
  fs.FailCall(FsStep::kStat, 1, EINTR, FaultRepeat::kEveryCallFromThen);
  SysResult<FileInfo> stuck = fs.StatPath((folder / "a").string());
  ASSERT_FALSE(stuck);
  EXPECT_EQ(stuck.error(), EINTR);
  // More than one call shows that it was tried again. That the test ends at all shows that the
  // tries are limited, after which EINTR reaches the caller.
  EXPECT_GT(fs.Calls(FsStep::kStat), 1);
}

TEST(FileSystem, RenameWithoutReplaceRefusesAnExistingTarget) {
  PosixFileSystem fs;
  TempFolder folder;
  testing::WriteFile(folder / "from", "new");
  testing::WriteFile(folder / "to", "old");
  SysResult<void> renamed =
      fs.Rename((folder / "from").string(), (folder / "to").string(), RenameMode::kNoReplace);
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error(), EEXIST);
  // The refused rename must leave the target's content alone. The source stays as well, since the
  // next rename uses it.
  EXPECT_EQ(testing::ReadFile(folder / "to"), "old");
  EXPECT_TRUE(
      fs.Rename((folder / "from").string(), (folder / "fresh").string(), RenameMode::kNoReplace));
}

struct ErrnoCase {
  int error;
  word::ErrorCode expected;
};
void PrintTo(const ErrnoCase& row, std::ostream* out) { *out << row.error; }

class ErrnoMapping : public ::testing::TestWithParam<ErrnoCase> {};

// Checks the number and the text apart from each other. The description has to name the file, so
// that the user knows which document is meant.
TEST_P(ErrnoMapping, NamesTheFailureAUserUnderstands) {
  const word::Error error = word::FromErrno(GetParam().error, "/x/diplom.docx");
  EXPECT_EQ(error.number, word::Number(GetParam().expected));
  EXPECT_NE(error.description.find("diplom.docx"), std::string::npos) << error.description;
  // An equality of two conditions: the words for disk space («места на диске») must appear for
  // kDiskFull and must be absent for the other errors.
  EXPECT_EQ(error.description.find("места на диске") != std::string::npos,
            GetParam().expected == word::ErrorCode::kDiskFull)
      << error.description;
}

// Several errors share one number: a missing permission, a forbidden operation and a read-only
// file system all become kAccessDenied, and an exhausted quota counts as a full disk.
INSTANTIATE_TEST_SUITE_P(Errors, ErrnoMapping,
                         ::testing::Values(ErrnoCase{ENOENT, word::ErrorCode::kFileNotFound},
                                           ErrnoCase{EACCES, word::ErrorCode::kAccessDenied},
                                           ErrnoCase{EPERM, word::ErrorCode::kAccessDenied},
                                           ErrnoCase{EROFS, word::ErrorCode::kAccessDenied},
                                           ErrnoCase{ENOSPC, word::ErrorCode::kDiskFull},
                                           ErrnoCase{EDQUOT, word::ErrorCode::kDiskFull},
                                           // too large for the format, not a full disk
                                           ErrnoCase{EFBIG, word::ErrorCode::kIoError},
                                           ErrnoCase{EIO, word::ErrorCode::kIoError},
                                           ErrnoCase{EXDEV, word::ErrorCode::kIoError}));

}  // namespace
}  // namespace engine
