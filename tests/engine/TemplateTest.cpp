// New documents from templates: the untitled names, what changes in the package (content
// type, attached template, macros), and the hand-over that writes them to new files.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "FaultInjectingFileSystem.h"
#include "TestConstants.h"
#include "TestPackages.h"
#include "engine/EmbeddedProvider.h"
#include "word/Errors.h"

namespace engine {
namespace {

using testing::PackageBuilder;
using testing::TempFolder;
using testing::TextProperty;

using test_constants::kDocumentMain;
using test_constants::kMacroTemplateMain;
using test_constants::kTemplateMain;
// Prefix of the relationship type names; the last word, such as "settings" or "attachedTemplate",
// is appended where it is used. It is a string_view, so it has to be turned into a std::string
// before the + concatenations.
constexpr std::string_view kRel = test_constants::kRelationshipTypes;

// Declares the w prefix and no other. Children that carry an r:id attribute therefore need a root
// element of their own, and code that adds such an attribute to this part must declare xmlns:r as
// well.
std::string Settings(std::string_view children) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:settings xmlns:w=\"" +
         std::string(testing::kWordMain) + "\">" + std::string(children) + "</w:settings>";
}

// The default children are chosen for their order: a new attachedTemplate element belongs after
// proofState and before defaultTabStop, so the hand-over test can tell a correct insertion from
// one at either end.
PackageBuilder Template(std::string_view settings_children =
                            "<w:zoom w:percent=\"100\"/>"
                            "<w:proofState w:spelling=\"clean\"/>"
                            "<w:defaultTabStop w:val=\"708\"/>") {
  PackageBuilder builder =
      PackageBuilder::Document("<w:p><w:r><w:t>Титульный лист</w:t></w:r></w:p>");
  // The settings relationship takes rId1 in the main document's relationships; builders that
  // extend this one must pick another id, as MacroTemplate does with rId2.
  builder.MainContentType(kTemplateMain)
      .Part("word/settings.xml", Settings(settings_children))
      .Override("word/settings.xml",
                "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml")
      .DocumentRelationship("rId1", std::string(kRel) + "settings", "settings.xml")
      .CustomProperties(TextProperty(2, "тема", "Тема из шаблона"));
  return builder;
}

PackageBuilder MacroTemplate() {
  PackageBuilder builder = Template();
  // The macros hang together as a chain: the document's rId2 points to vbaProject.bin, whose own
  // relationships part points to vbaData.xml. Removing them means following that chain and also
  // dropping two content type overrides, not just deleting one entry.
  builder.MainContentType(kMacroTemplateMain)
      .Part("word/vbaProject.bin", std::string("\xD0\xCF\x11\xE0 macros", 12))
      .Part("word/_rels/vbaProject.bin.rels",
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" Type=\"http://schemas.microsoft.com/office/2006/"
            "relationships/wordVbaData\" Target=\"vbaData.xml\"/></Relationships>")
      .Part("word/vbaData.xml",
            "<wne:vbaSuppData xmlns:wne=\"http://schemas.microsoft.com/office/word/2006/wordml\"/>")
      .Override("word/vbaProject.bin", "application/vnd.ms-office.vbaProject")
      .Override("word/vbaData.xml", "application/vnd.ms-word.vbaData+xml")
      .DocumentRelationship("rId2",
                            "http://schemas.microsoft.com/office/2006/relationships/vbaProject",
                            "vbaProject.bin");
  return builder;
}

// Holds what a test shares between its applications: one fault-injecting file system, two
// temporary folders and the list of handed-over paths. Declare it before the applications made
// from it, so that it is destroyed after them.
struct Fixture {
  std::shared_ptr<FaultInjectingFileSystem> fs = std::make_shared<FaultInjectingFileSystem>();
  TempFolder folder;
  TempFolder documents;
  // Built from folder, so it has to stay declared after it. Tests that need another extension
  // reassign it before writing the template.
  std::filesystem::path template_path = folder / "Шаблон ВКР.dotx";
  std::vector<std::string> handed_over;

  EngineOptions Options() {
    EngineOptions options;
    options.file_system = fs;
    options.documents_folder = documents.path().string();
    // Captures this, so a Fixture must not be copied or moved once options have been made from it:
    // the callback would go on filling the list of the old object.
    options.hand_over = [this](const std::string& path) { handed_over.push_back(path); };
    return options;
  }
  // Every call builds a fresh application from the same options. A second instance knows nothing
  // of the first one's open documents, which is why tests use one to check what really reached the
  // disk.
  word::ApplicationPtr Instance() { return EmbeddedProvider(Options()).CreateInstance(); }
};

TEST(Template, NewDocumentsAreNumberedAndHaveNoFile) {
  Fixture fixture;
  Template().WriteTo(fixture.template_path);
  word::ApplicationPtr word = fixture.Instance();
  auto first = word->DocumentsAdd(fixture.template_path.string());
  auto second = word->DocumentsAdd(fixture.template_path.string());
  ASSERT_TRUE(first) << first.error().description;
  ASSERT_TRUE(second);
  EXPECT_EQ((*first)->Name(), "Документ1");
  EXPECT_EQ((*first)->FullName(), "Документ1");
  EXPECT_EQ((*second)->Name(), "Документ2");
  // The untitled name works as a lookup key although no file stands behind it, and it leads to the
  // same document that the second call returned.
  EXPECT_EQ(*word->Documents("Документ2"), *second);
  EXPECT_EQ(std::get<std::string>(*(*first)->GetCustomProperty("тема")), "Тема из шаблона");
  // With no path yet, Save has to fail with its own error instead of choosing a place; choosing
  // one is the job of the hand-over.
  auto saved = (*first)->Save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().number, word::Number(word::ErrorCode::kNoFileYet));
  // Compares the complete folder listing, so a lock file or a leftover temporary file would fail
  // here too.
  EXPECT_EQ(fixture.folder.FileNames(), std::vector<std::string>{"Шаблон ВКР.dotx"})
      << "no lock on a template, nothing written";
}

TEST(Template, HandOverWritesADocumentBesideTheTemplate) {
  Fixture fixture;
  Template().WriteTo(fixture.template_path);
  // Read before the application touches the template, as the reference for the byte comparison
  // after the hand-over.
  const std::string template_bytes = testing::ReadFile(fixture.template_path);
  word::ApplicationPtr word = fixture.Instance();
  auto document = word->DocumentsAdd(fixture.template_path.string());
  ASSERT_TRUE(document);
  // Both property changes have to come before SetVisible, since afterwards this document object is
  // closed. The first overwrites a value inherited from the template, the second adds a name the
  // template lacks.
  ASSERT_TRUE((*document)->SetCustomProperty("тема", std::string("Моя тема")));
  ASSERT_TRUE(
      (*document)->AddCustomProperty("группа", word::LinkToContent::kNo, 4, std::string("ИС-41")));
  // Becoming visible is what triggers the hand-over: the document is written, closed on this side,
  // and its path passed to the callback.
  ASSERT_TRUE(word->SetVisible(word::Visibility::kVisible));

  const auto written = fixture.folder / "Шаблон ВКР.docx";
  ASSERT_EQ(fixture.handed_over, std::vector<std::string>{written.string()});
  // Compares inside EXPECT_TRUE so that a failure doesn't print two whole packages of binary data.
  EXPECT_TRUE(testing::ReadFile(fixture.template_path) == template_bytes) << "template untouched";
  EXPECT_EQ((*document)->Name(), "Шаблон ВКР.docx");
  EXPECT_EQ((*document)->GetCustomProperty("тема").error().number,
            word::Number(word::ErrorCode::kDocumentClosed))
      << "the user has it now";
  // The lock name is built from the new document's name, not the template's. It must be gone by
  // now, or the user's program could find the file locked.
  EXPECT_FALSE(std::filesystem::exists(fixture.folder / ".~lock.Шаблон ВКР.docx#"));

  const std::string types = *testing::ReadEntry(written, "[Content_Types].xml");
  // Part name and content type are searched as one string, so the document type has to sit on the
  // main part's own override and not just somewhere in the list.
  EXPECT_NE(
      types.find("PartName=\"/word/document.xml\" ContentType=\"" + std::string(kDocumentMain)),
      std::string::npos)
      << types;
  const std::string settings = *testing::ReadEntry(written, "word/settings.xml");
  // Offsets in the text stand in for element order. If proofState had been lost, its offset would
  // be npos, the largest value, and the first comparison would fail.
  const std::size_t proof = settings.find("<w:proofState");
  const std::size_t attached = settings.find("<w:attachedTemplate r:id=\"");
  const std::size_t tab = settings.find("<w:defaultTabStop");
  ASSERT_NE(attached, std::string::npos) << settings;
  EXPECT_LT(proof, attached) << "schema order";
  EXPECT_LT(attached, tab) << "schema order";
  // The template's settings root had no r prefix, so the declaration has to arrive together with
  // the r:id attribute; without it the part would not be well-formed for a namespace-aware parser.
  EXPECT_NE(settings.find(
                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""),
            std::string::npos);
  const std::string settings_rels = *testing::ReadEntry(written, "word/_rels/settings.xml.rels");
  EXPECT_NE(settings_rels.find("Type=\"" + std::string(kRel) + "attachedTemplate\""),
            std::string::npos);
  EXPECT_NE(settings_rels.find("TargetMode=\"External\""), std::string::npos);
  // The file name as percent-encoded UTF-8: each Cyrillic letter gives two bytes, so Ш becomes
  // %D0%A8, and the space becomes %20.
  const std::string encoded_name = "%D0%A8%D0%B0%D0%B1%D0%BB%D0%BE%D0%BD%20%D0%92%D0%9A%D0%A0.dotx";
  // Scheme and file name are checked separately because the temporary folder's path between them
  // differs from run to run.
  EXPECT_NE(settings_rels.find("Target=\"file://"), std::string::npos) << settings_rels;
  EXPECT_NE(settings_rels.find(encoded_name + "\""), std::string::npos) << settings_rels;

  // Opened by a new instance, so both values come from the written package and not from the first
  // application's memory.
  auto reopened = fixture.Instance()->DocumentsOpen(written.string());
  ASSERT_TRUE(reopened) << reopened.error().description;
  EXPECT_EQ(std::get<std::string>(*(*reopened)->GetCustomProperty("тема")), "Моя тема");
  EXPECT_EQ(std::get<std::string>(*(*reopened)->GetCustomProperty("группа")), "ИС-41");
}

TEST(Template, NeverWritesOverAnExistingFile) {
  Fixture fixture;
  Template().WriteTo(fixture.template_path);
  // Takes the plain name and the first numbered one. The search has to pass "Шаблон ВКР.docx" and
  // "(2)" and stop at "(3)".
  testing::WriteFile(fixture.folder / "Шаблон ВКР.docx", "earlier work");
  testing::WriteFile(fixture.folder / "Шаблон ВКР (2).docx", "more work");
  word::ApplicationPtr word = fixture.Instance();
  ASSERT_TRUE(word->DocumentsAdd(fixture.template_path.string()));
  ASSERT_TRUE(word->SetVisible(word::Visibility::kVisible));
  EXPECT_EQ(fixture.handed_over,
            std::vector<std::string>{(fixture.folder / "Шаблон ВКР (3).docx").string()});
  // Reads the contents back, since a correct new name alone would not show that the older files
  // were left alone.
  EXPECT_EQ(testing::ReadFile(fixture.folder / "Шаблон ВКР.docx"), "earlier work");
  EXPECT_EQ(testing::ReadFile(fixture.folder / "Шаблон ВКР (2).docx"), "more work");
}

TEST(Template, UnwritableTemplateFolderSendsTheDocumentToTheDocumentsFolder) {
  Fixture fixture;
  Template().WriteTo(fixture.template_path);
  word::ApplicationPtr word = fixture.Instance();
  ASSERT_TRUE(word->DocumentsAdd(fixture.template_path.string()));
  // Set after DocumentsAdd so that the refusal meets the hand-over. Injecting EACCES also works
  // when the tests run as root, where removing folder permissions would not stop a write.
  fixture.fs->FailCall(FsStep::kCreateTemp, 1, EACCES);
  ASSERT_TRUE(word->SetVisible(word::Visibility::kVisible));
  // The fallback changes the folder and keeps the name derived from the template.
  EXPECT_EQ(fixture.handed_over,
            std::vector<std::string>{(fixture.documents / "Шаблон ВКР.docx").string()});
  EXPECT_EQ(fixture.folder.FileNames(), std::vector<std::string>{"Шаблон ВКР.dotx"});
}

TEST(Template, FullDiskReportsAndHandsNothingOver) {
  Fixture fixture;
  Template().WriteTo(fixture.template_path);
  word::ApplicationPtr word = fixture.Instance();
  auto document = word->DocumentsAdd(fixture.template_path.string());
  // A full disk is treated differently from a refused folder: the error goes back to the caller
  // and no path is handed over.
  fixture.fs->FailCall(FsStep::kWrite, 1, ENOSPC);
  auto shown = word->SetVisible(word::Visibility::kVisible);
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error().number, word::Number(word::ErrorCode::kDiskFull));
  EXPECT_TRUE(fixture.handed_over.empty());
  // The half-written file must be cleaned up as well, leaving the template alone in its folder.
  EXPECT_EQ(fixture.folder.FileNames(), std::vector<std::string>{"Шаблон ВКР.dotx"});
  // A readable property shows that the document was not closed, unlike after a successful
  // hand-over, where the same call gives kDocumentClosed. The caller still has the content.
  EXPECT_TRUE((*document)->GetCustomProperty("тема")) << "still open, nothing lost";
}

TEST(Template, MacroTemplateBecomesADocumentWithoutMacros) {
  Fixture fixture;
  fixture.template_path = fixture.folder / "macro.dotm";
  MacroTemplate().WriteTo(fixture.template_path);
  word::ApplicationPtr word = fixture.Instance();
  ASSERT_TRUE(word->DocumentsAdd(fixture.template_path.string()));
  ASSERT_TRUE(word->SetVisible(word::Visibility::kVisible));
  const auto written = fixture.folder / "macro.docx";
  ASSERT_EQ(fixture.handed_over, std::vector<std::string>{written.string()});
  const std::vector<std::string> names = testing::EntryNames(written);
  for (const char* gone :
       {"word/vbaProject.bin", "word/vbaData.xml", "word/_rels/vbaProject.bin.rels"}) {
    EXPECT_EQ(std::find(names.begin(), names.end(), gone), names.end()) << gone;
  }
  const std::string types = *testing::ReadEntry(written, "[Content_Types].xml");
  // The bare word is enough here: it would match the override's part name as well as its content
  // type.
  EXPECT_EQ(types.find("vbaProject"), std::string::npos) << types;
  EXPECT_EQ(types.find("vbaData"), std::string::npos) << types;
  EXPECT_NE(types.find(kDocumentMain), std::string::npos);
  const std::string rels = *testing::ReadEntry(written, "word/_rels/document.xml.rels");
  EXPECT_EQ(rels.find("vbaProject"), std::string::npos) << rels;
  // Guards against removing too much: the settings relationship sits in the same part as the macro
  // one and has to survive.
  EXPECT_NE(rels.find("settings.xml"), std::string::npos);
  EXPECT_TRUE(fixture.Instance()->DocumentsOpen(written.string()));
}

TEST(Template, MacrosGoWhateverTheDepthOfTheirEntries) {
  // Markup a million deep inside the macro project's relationship and content type: taking
  // them out must not exhaust the stack.
  std::string deep;
  // All the opening tags come first and then all the closing ones, which makes one chain nested a
  // million levels deep, about 7 MB of text, instead of a million siblings.
  for (int i = 0; i < 1000000; ++i) deep += "<x>";
  for (int i = 0; i < 1000000; ++i) deep += "</x>";
  PackageBuilder builder = MacroTemplate();
  for (testing::FixturePart& part : builder.AllParts()) {
    // These strings match the relationship and the override as the builder writes them, including
    // attribute order and the self-closing end.
    for (const std::string_view target :
         {"Target=\"vbaProject.bin\"/>",
          "ContentType=\"application/vnd.ms-office.vbaProject\"/>"}) {
      const std::size_t at = part.contents.find(target);
      if (at == std::string::npos) continue;
      const std::string element =
          part.name == "[Content_Types].xml" ? "</Override>" : "</Relationship>";
      // Opens up the self-closing element: its last two characters, "/>", give way to ">", the
      // deep content and a closing tag. The relationship target is 25 characters long, so the
      // replacement starts 23 characters after the match.
      part.contents.replace(at + target.size() - 2, 2, ">" + deep + element);
      builder.Part(part.name, part.contents);
    }
  }
  Fixture fixture;
  fixture.template_path = fixture.folder / "macro.dotm";
  builder.WriteTo(fixture.template_path);
  word::ApplicationPtr word = fixture.Instance();
  auto document = word->DocumentsAdd(fixture.template_path.string());
  // Loading comes first: the deep markup has to be parsed before there is anything to remove.
  ASSERT_TRUE(document) << document.error().description;
  ASSERT_TRUE(word->SetVisible(word::Visibility::kVisible));
  const auto written = fixture.folder / "macro.docx";
  EXPECT_EQ(testing::ReadEntry(written, "word/vbaProject.bin"), std::nullopt);
  // No trace of the filler may remain, which shows that the element went with its whole subtree
  // and its children were not moved up to the parent.
  EXPECT_EQ(testing::ReadEntry(written, "[Content_Types].xml")->find("<x>"), std::string::npos);
  EXPECT_EQ(testing::ReadEntry(written, "word/_rels/document.xml.rels")->find("<x>"),
            std::string::npos);
}

TEST(Template, AnAttachedTemplateIsRepointed) {
  Fixture fixture;
  PackageBuilder builder =
      Template("<w:attachedTemplate r:id=\"rId1\"/><w:defaultTabStop w:val=\"708\"/>");
  // Supplies the settings part again with its own root, because Settings() declares no r prefix
  // and the r:id here would be unbound.
  builder
      .Part(
          "word/settings.xml",
          "<w:settings xmlns:w=\"" + std::string(testing::kWordMain) +
              "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
              "<w:attachedTemplate r:id=\"rId1\"/><w:defaultTabStop w:val=\"708\"/></w:settings>")
      .Part("word/_rels/settings.xml.rels",
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" Type=\"" +
                std::string(kRel) +
                "attachedTemplate\" Target=\"file:///C:/Normal.dotm\" TargetMode=\"External\"/>"
                "</Relationships>");
  builder.WriteTo(fixture.template_path);
  word::ApplicationPtr word = fixture.Instance();
  ASSERT_TRUE(word->DocumentsAdd(fixture.template_path.string()));
  ASSERT_TRUE(word->SetVisible(word::Visibility::kVisible));
  const auto written = fixture.folder / "Шаблон ВКР.docx";
  const std::string settings = *testing::ReadEntry(written, "word/settings.xml");
  // Equal first and last positions mean there is no second attachedTemplate element: the existing
  // one has to be reused, not joined by another.
  EXPECT_EQ(settings.find("attachedTemplate"), settings.rfind("attachedTemplate")) << settings;
  const std::string settings_rels = *testing::ReadEntry(written, "word/_rels/settings.xml.rels");
  EXPECT_EQ(settings_rels.find("Normal.dotm"), std::string::npos) << settings_rels;
  // The closing quote ties the extension to the end of an attribute value, so the relationship now
  // ends in the name of the template actually used.
  EXPECT_NE(settings_rels.find(".dotx\""), std::string::npos) << settings_rels;
}

TEST(Template, ADocumentUsedAsTemplateStaysADocument) {
  Fixture fixture;
  const auto source = fixture.folder / "образец.docx";
  PackageBuilder::Document().CustomProperties(TextProperty(2, "тема", "x")).WriteTo(source);
  word::ApplicationPtr word = fixture.Instance();
  ASSERT_TRUE(word->DocumentsAdd(source.string()));
  ASSERT_TRUE(word->SetVisible(word::Visibility::kVisible));
  ASSERT_EQ(fixture.handed_over.size(), 1u);
  // The source itself occupies the plain name in that folder, so the usual numbering gives "(2)"
  // and the source is not overwritten.
  EXPECT_EQ(fixture.handed_over[0], (fixture.folder / "образец (2).docx").string());
}

TEST(Template, BlankDocumentGoesToTheDocumentsFolder) {
  Fixture fixture;
  word::ApplicationPtr word = fixture.Instance();
  auto blank = word->DocumentsAdd();
  ASSERT_TRUE(blank);
  EXPECT_EQ((*blank)->Name(), "Документ1");
  ASSERT_TRUE(word->SetVisible(word::Visibility::kVisible));
  // With no template there is neither a folder to write beside nor a name to borrow, so the
  // documents folder and the untitled name are used.
  const auto written = fixture.documents / "Документ1.docx";
  ASSERT_EQ(fixture.handed_over, std::vector<std::string>{written.string()});
  EXPECT_TRUE(fixture.Instance()->DocumentsOpen(written.string()));
}

TEST(Template, OpenedDocumentsAreNotHandedOver) {
  Fixture fixture;
  const auto path = fixture.folder / "открытый.docx";
  PackageBuilder::Document().WriteTo(path);
  word::ApplicationPtr word = fixture.Instance();
  auto document = word->DocumentsOpen(path.string());
  ASSERT_TRUE(word->SetVisible(word::Visibility::kVisible));
  // An opened document already has its file, so becoming visible leaves it with this application.
  EXPECT_TRUE(fixture.handed_over.empty());
  // The error kind matters: kPropertyNotFound means the document was searched and is still open,
  // while a handed-over one would answer kDocumentClosed.
  EXPECT_TRUE((*document)->GetCustomProperty("x").error().number ==
              word::Number(word::ErrorCode::kPropertyNotFound));
}

TEST(Template, BrokenTemplateGivesTheOpenError) {
  Fixture fixture;
  testing::WriteFile(fixture.template_path, "not a template");
  // The template is checked when the document is created, so the caller learns of the bad file
  // here and not later at the hand-over.
  auto document = fixture.Instance()->DocumentsAdd(fixture.template_path.string());
  ASSERT_FALSE(document);
  EXPECT_EQ(document.error().number, word::Number(word::ErrorCode::kNotWordDocument));
}

}  // namespace
}  // namespace engine
