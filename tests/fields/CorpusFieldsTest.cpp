// The field updater on real documents: the fields found and the results written must agree
// with what the corpus listing (FIELDS.txt) says Word itself saw and cached, and a save that
// writes only the changed paragraphs must agree with one that writes the whole story.

#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CorpusIndex.h"
#include "FuzzChecks.h"
#include "StoryXml.h"
#include "engine/core/Xml.h"
#include "engine/core/XmlPatch.h"
#include "engine/fields/FieldInstruction.h"
#include "engine/fields/StoryFields.h"

namespace {

using engine::FieldUpdate;
using engine::StoryFields;
using namespace fields_test;

// The build defines this macro as the path of the corpus folder.
const std::filesystem::path kCorpus = TITLEPAGE_CORPUS_DIR;

// ---- FIELDS.txt ----------------------------------------------------------------------------

struct Property {
  std::string type;  // lpwstr, i4, bool, r8, filetime
  // Kept as the listing writes it, whatever the type; ValueOf turns it into a typed value when a
  // field asks for it.
  std::string text;
};

// What the listing says about one story part. The instructions and the cached results come from
// different kinds of lines, and both keep the order of the listing, which the tests rely on when
// they match them with the fields.
struct PartListing {
  // The number stated on the part's own line, kept apart from the size of instructions so that the
  // test can check the fields against both.
  int docproperty_count = 0;
  std::vector<std::string> instructions;
  // A set, because the listing names the kinds of the other fields but not how often each occurs.
  std::set<std::string> other_kinds;
  std::vector<std::pair<std::string, std::string>> cached;  // instruction, cached result
};

// An empty file marks an entry that ReadListing could not use; such entries are removed before the
// listing is returned.
struct DocumentListing {
  std::string file;  // relative to the corpus folder: word/… or libreoffice/…
  std::map<std::string, Property> properties;
  std::map<std::string, PartListing> parts;
};

// A Python string literal as the listing writes it: '…' or "…" with backslash escapes.
std::string Unrepr(const std::string& literal) {
  std::size_t position = 0;
  std::optional<std::string> decoded = engine::testing::DecodePythonString(literal, position);
  // Records the failure without stopping, and the reader goes on with an empty string, so a single
  // run reports all the bad literals it meets.
  if (!decoded) ADD_FAILURE() << "not a string literal: " << literal;
  return decoded.value_or("");
}

// Holds exactly one capturing group, quotes included, so each use in a larger pattern adds one to
// the group numbers. The branch for a backslash takes the next character with it, which keeps an
// escaped quote from ending the literal.
const std::string kLiteral = R"(('(?:[^'\\]|\\.)*'|"(?:[^"\\]|\\.)*"))";

// Reads the listing line by line. A header starts a document, a part line makes that part current,
// and the instruction lines below it go to the current part.
std::vector<DocumentListing> ReadListing() {
  std::ifstream in(kCorpus / "FIELDS.txt");
  const std::regex header(R"(^== (\S+) app: .*$)");
  const std::regex property("^ {5}" + kLiteral + R"( (\w+) )" + kLiteral + "$");
  const std::regex part(
      R"(^  (word/\S+\.xml): (\d+) DOCPROPERTY \(\d+ fldSimple\); txbxContent tags=\d+; other fields=\[(.*)\]$)");
  const std::regex instruction("^ {7}(?:complex|simple) " + kLiteral + "$");
  const std::regex cached(R"(^  (word/\S+\.xml) \[(?:complex|simple)\] )" + kLiteral + " => " +
                          kLiteral + "$");
  const std::regex kind(kLiteral);

  std::vector<DocumentListing> listing;
  PartListing* current_part = nullptr;
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (line.rfind("== ", 0) == 0) {
      // Cleared before the vector grows, because the pointer leads into the previous document; an
      // instruction line seen before the next part line then matches nothing.
      current_part = nullptr;
      if (std::regex_match(line, m, header)) {
        const std::string name = m[1];
        // A name without a folder belongs to word/, so a.docx is stored as word/a.docx, while a
        // name with a slash is kept whole.
        listing.push_back({name.find('/') == std::string::npos ? "word/" + name : name, {}, {}});
      } else {
        listing.push_back({});  // a binary .doc: not a story of this updater
      }
      continue;
    }
    // Skips whatever comes before the first header and the lines of a document that was given an
    // empty name.
    if (listing.empty() || listing.back().file.empty()) continue;
    DocumentListing& document = listing.back();
    if (std::regex_match(line, m, property)) {
      document.properties[Unrepr(m[1])] = {m[2], Unrepr(m[3])};
    } else if (std::regex_match(line, m, part)) {
      // The pointer stays valid while other parts are added to the same document, since inserting
      // into a std::map does not move its elements.
      current_part = &document.parts[m[1]];
      current_part->docproperty_count = std::stoi(m[2]);
      const std::string kinds = m[3];
      // The kinds are one captured piece of text such as 'PAGE', 'TOC'; each quoted literal in it
      // is picked out in turn.
      for (std::sregex_iterator it(kinds.begin(), kinds.end(), kind), stop; it != stop; ++it) {
        current_part->other_kinds.insert(Unrepr((*it)[1]));
      }
    } else if (current_part != nullptr && std::regex_match(line, m, instruction)) {
      current_part->instructions.push_back(Unrepr(m[1]));
    } else if (std::regex_match(line, m, cached)) {
      // These lines name their part themselves, so they do not depend on the current part, and
      // they create the part's entry if it has none yet.
      document.parts[m[1]].cached.emplace_back(Unrepr(m[2]), Unrepr(m[3]));
    }
  }
  // The placeholders had to stay in the list until now, so that the lines below a skipped header
  // were not added to the document before it.
  std::erase_if(listing, [](const DocumentListing& d) { return d.file.empty(); });
  return listing;
}

// Turns the listing's text into the type that a document property of that kind holds. A type not
// named here gives no value, which to a lookup is the same as a missing property.
std::optional<word::PropertyValue> ValueOf(const Property& property) {
  if (property.type == "lpwstr") return property.text;
  if (property.type == "i4") return std::int64_t{std::stoll(property.text)};
  if (property.type == "r8") return std::strtod(property.text.c_str(), nullptr);
  if (property.type == "bool") return property.text == "true" || property.text == "1";
  if (property.type == "filetime") {
    word::DateTime date;
    // Reads six numbers and ignores what follows, so 2020-03-01T10:20:30Z gives 2020, 3, 1, 10, 20
    // and 30 and the trailing Z is dropped.
    std::sscanf(property.text.c_str(), "%d-%d-%dT%d:%d:%d", &date.year, &date.month, &date.day,
                &date.hour, &date.minute, &date.second);
    return date;
  }
  return std::nullopt;
}

// ---- the package ---------------------------------------------------------------------------

// The story parts of a package (body, headers, footers, notes, comments) by entry name.
std::map<std::string, std::string> ReadStories(const std::filesystem::path& path) {
  std::map<std::string, std::string> stories;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) {
    ADD_FAILURE() << "cannot open " << path << " (libzip error " << error << ")";
    // An archive that cannot be opened yields no stories, so a caller that only loops over them
    // runs no checks; the failure recorded above is what marks the test.
    return stories;
  }
  // Matches whole names: word/header2.xml is a story, while word/styles.xml and anything in a
  // deeper folder are not.
  const std::regex story(
      R"(^word/(document|header\d*|footer\d*|footnotes|endnotes|comments)\.xml$)");
  const zip_int64_t entries = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < entries; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const std::string name = zip_get_name(archive, index, 0);
    if (!std::regex_match(name, story)) continue;
    zip_stat_t stat;
    zip_stat_index(archive, index, 0, &stat);
    // stat.size is the uncompressed size, which is also what zip_fread delivers, so one read fills
    // the string.
    std::string content(static_cast<std::size_t>(stat.size), '\0');
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    const zip_int64_t read = zip_fread(file, content.data(), stat.size);
    zip_fclose(file);
    // A short read would leave zero bytes at the end of the string, so it is reported here rather
    // than showing up later as an XML error.
    EXPECT_EQ(read, static_cast<zip_int64_t>(stat.size)) << name;
    stories[name] = std::move(content);
  }
  zip_close(archive);
  return stories;
}

// ---- an independent reader of field results --------------------------------------------------

struct ShownField {
  std::string instruction;
  std::string result;
};

// Elements other than these three add nothing, so the walk can pass it whatever node it meets
// inside a result.
void AppendShown(pugi::xml_node node, std::string& out) {
  const std::string_view name = node.name();
  if (name == "w:t") out += node.text().get();
  if (name == "w:tab") out += '\t';
  if (name == "w:br") out += '\n';
}

// Every field's instruction and the text its result shows, in order of their starts. Plain
// on purpose: it knows begin, separate, end, fldSimple, t, tab and br, nothing more.
std::vector<ShownField> ShownFields(const pugi::xml_document& document) {
  struct Open {
    // An index and not a pointer, since shown grows while fields are still open and may move its
    // elements.
    std::size_t index;
    bool in_result;
  };
  std::vector<ShownField> shown;
  // A stack of the complex fields begun but not yet ended; the innermost is at the back and
  // receives the text.
  std::vector<Open> open;
  // Walks the whole tree in document order without recursion: first child, then next sibling, then
  // the next sibling of the nearest ancestor that has one.
  for (pugi::xml_node node = document.document_element(); node;) {
    const std::string_view name = node.name();
    if (name == "w:fldSimple") {
      ShownField field{node.attribute("w:instr").value(), ""};
      // The result of a simple field is gathered at once from all its descendants. The walk still
      // goes down into them afterwards, so fields nested inside get entries of their own.
      for (pugi::xpath_node inner : node.select_nodes(".//w:t | .//w:tab | .//w:br")) {
        AppendShown(inner.node(), field.result);
      }
      shown.push_back(std::move(field));
    } else if (name == "w:fldChar") {
      const std::string_view type = node.attribute("w:fldCharType").value();
      if (type == "begin") {
        // The entry is added at the begin mark, which gives the order of starts: an outer field
        // comes before the one nested in it although it ends later.
        open.push_back({shown.size(), false});
        shown.emplace_back();
      } else if (type == "separate" && !open.empty()) {
        open.back().in_result = true;
      } else if (type == "end" && !open.empty()) {
        // Text after a nested field's end goes to the outer field again. An end or separate mark
        // with no open field is ignored.
        open.pop_back();
      }
    } else if (name == "w:instrText" && !open.empty() && !open.back().in_result) {
      // An instruction may be split over several runs, so the pieces are joined. Once the separate
      // mark is passed, instruction text is no longer added.
      shown[open.back().index].instruction += node.text().get();
    } else if (!open.empty() && open.back().in_result) {
      AppendShown(node, shown[open.back().index].result);
    }
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && !node.next_sibling()) node = node.parent();
    // When the climb has passed the document node, node is null, and that ends the loop.
    if (node) node = node.next_sibling();
  }
  return shown;
}

// ---- the tests -----------------------------------------------------------------------------

std::string TestName(const std::string& file) {
  std::string name;
  for (char c : file) {
    // GoogleTest allows only letters, digits and underscores in these names, so word/a.docx
    // becomes word_a_docx. The cast is needed because isalnum is undefined for negative values,
    // which bytes of non-ASCII names can be.
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return name;
}

class CorpusTest : public testing::TestWithParam<DocumentListing> {
 protected:
  // Answers from the listing's properties rather than from the file, so the updater is given the
  // values the listing recorded. The lambda refers to the test's parameter, which outlives the
  // test body.
  engine::PropertyLookup Lookup() const {
    const DocumentListing& listing = GetParam();
    return [&listing](std::string_view name) -> std::optional<word::PropertyValue> {
      const auto found = listing.properties.find(std::string(name));
      if (found == listing.properties.end()) return std::nullopt;
      return ValueOf(found->second);
    };
  }
};

void PrintTo(const DocumentListing& listing, std::ostream* out) { *out << listing.file; }

TEST_P(CorpusTest, FieldsFoundAreTheListedOnes) {
  const DocumentListing& listing = GetParam();
  const auto stories = ReadStories(kCorpus / listing.file);
  // Without this check a package that yields no stories would pass, because the loop below would
  // never run.
  ASSERT_FALSE(stories.empty());
  for (const auto& [part, xml] : stories) {
    SCOPED_TRACE(part);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_buffer(xml.data(), xml.size(), kParseOptions));
    const StoryFields fields = StoryFields::Scan(document);
    std::vector<std::string> docproperties;
    std::set<std::string> other_kinds;
    for (int i = 0; i < fields.Count(); ++i) {
      const engine::FieldInstruction parsed = engine::ParseFieldInstruction(fields.Instruction(i));
      if (parsed.IsDocProperty()) {
        docproperties.push_back(fields.Instruction(i));
      } else if (!parsed.kind.empty()) {
        // The listing names kinds only; a field with a blank instruction has none.
        other_kinds.insert(parsed.kind);
      }
    }
    const auto listed = listing.parts.find(part);
    if (listed == listing.parts.end()) {
      // The listing names every part that has a field of any kind.
      EXPECT_EQ(fields.Count(), 0);
      continue;
    }
    EXPECT_EQ(static_cast<int>(docproperties.size()), listed->second.docproperty_count);
    // Compared as sequences, so the order of the fields matters as well as their text; the other
    // kinds are compared as sets.
    EXPECT_EQ(docproperties, listed->second.instructions);
    EXPECT_EQ(other_kinds, listed->second.other_kinds);
  }
}

TEST_P(CorpusTest, UpdateShowsTheDocumentsOwnValues) {
  const DocumentListing& listing = GetParam();
  const engine::PropertyLookup lookup = Lookup();
  for (const auto& [part, xml] : ReadStories(kCorpus / listing.file)) {
    SCOPED_TRACE(part);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_buffer(xml.data(), xml.size(), kParseOptions));
    StoryFields fields = StoryFields::Scan(document);
    bool has_docproperty = false;
    for (int i = 0; i < fields.Count(); ++i) {
      // Every field is updated, not just the DOCPROPERTY ones, to show that the others are turned
      // down with their own status.
      const FieldUpdate status = fields.Update(i, lookup);
      const bool docproperty = engine::ParseFieldInstruction(fields.Instruction(i)).IsDocProperty();
      has_docproperty = has_docproperty || docproperty;
      if (docproperty) {
        EXPECT_TRUE(status == FieldUpdate::kUpdated || status == FieldUpdate::kUnchanged)
            << fields.Instruction(i);
      } else {
        EXPECT_EQ(status, FieldUpdate::kNotDocProperty) << fields.Instruction(i);
      }
    }
    if (!has_docproperty) {
      // If no field was of the right kind, the document must not be marked as changed, whatever
      // was asked of it.
      EXPECT_FALSE(fields.Changed());
    }

    // Read back what was written, with a reader of its own.
    const std::string saved = Saved(document);
    pugi::xml_document reread;
    ASSERT_TRUE(reread.load_string(saved.c_str(), kParseOptions));
    const std::vector<ShownField> shown = ShownFields(reread);
    // The updater and the plain reader must count the same fields, so the update neither lost a
    // field nor made a new one.
    ASSERT_EQ(static_cast<int>(shown.size()), fields.Count());
    const auto listed = listing.parts.find(part);
    // Moves on only at DOCPROPERTY fields and pairs the nth of them with the nth cached line of
    // the part. Comparing the instructions below shows whether the two have slipped apart.
    std::size_t cached_index = 0;
    for (const ShownField& field : shown) {
      const engine::FieldInstruction parsed = engine::ParseFieldInstruction(field.instruction);
      if (!parsed.IsDocProperty()) continue;
      // An argument missing from the listed properties makes at() throw, and GoogleTest reports
      // that as a failure.
      const Property& property = listing.properties.at(parsed.argument);
      ASSERT_TRUE(listed != listing.parts.end());
      ASSERT_LT(cached_index, listed->second.cached.size());
      const auto& [cached_instruction, cached_result] = listed->second.cached[cached_index++];
      EXPECT_EQ(field.instruction, cached_instruction);
      // Only a text property is shown exactly as stored. For numbers, dates and booleans the
      // stored text need not be what the field displays, so only their instructions are compared.
      if (property.type != "lpwstr") continue;
      // A text property shows its value: what Word cached when the result was fresh, the new
      // value where the cache was stale.
      EXPECT_EQ(field.result, property.text)
          << field.instruction
          << (cached_result == property.text ? " (as Word cached it)"
                                             : " (Word's cache was stale)");
    }

    // A second refresh of the refreshed part finds nothing to do.
    StoryFields again = StoryFields::Scan(reread);
    // The lookup is the same one, so a field reported as updated now would mean that the first
    // pass had not written what it compares against.
    for (int i = 0; i < again.Count(); ++i) {
      EXPECT_NE(again.Update(i, lookup), FieldUpdate::kUpdated) << again.Instruction(i);
    }
    EXPECT_FALSE(again.Changed());
  }
}

// Refreshes every field of every story with values none of them shows yet, and checks that the
// save's way of writing only the changed paragraphs agrees with writing the whole story
// (fuzz::PatchDisagreement). Returns the parts written by paragraphs.
std::set<std::string> CheckPatchedWrites(const std::map<std::string, std::string>& stories) {
  const engine::PropertyLookup lookup = [](std::string_view name) {
    // The value contains an ampersand and angle brackets, so both ways of writing have to escape
    // them, and the property's name, which sets fields of different properties apart.
    return std::optional<word::PropertyValue>("Новое «" + std::string(name) + "» & <значение>");
  };
  std::set<std::string> patched;
  for (const auto& [part, xml] : stories) {
    SCOPED_TRACE(part);
    // Keeps the source text beside the tree, which the patch needs in order to copy the unchanged
    // stretches.
    auto parsed = engine::ParseXml(xml, engine::KeepOriginal::kYes);
    if (!parsed) {
      ADD_FAILURE() << parsed.error().detail;
      continue;
    }
    StoryFields fields = StoryFields::Scan((*parsed)->doc);
    for (int i = 0; i < fields.Count(); ++i) (void)fields.Update(i, lookup);
    // A story in which nothing changed has no patch to compare, so it is left out of the returned
    // set.
    if (!fields.Changed()) continue;
    const auto paragraphs = fields.ChangedParagraphs();
    const auto ranges = paragraphs ? engine::PlanPatch(**parsed, *paragraphs)
                                   : std::optional<std::vector<engine::PatchRange>>();
    // A story that cannot be written by paragraphs is no failure here; it is just not returned,
    // and the caller decides whether that is acceptable.
    if (!ranges) continue;
    // An empty string means that both ways of writing agree; otherwise the text describes the
    // difference and appears in the failure.
    EXPECT_EQ(fuzz::PatchDisagreement(**parsed, *ranges, engine::SerializeRaw(**parsed)), "");
    patched.insert(part);
  }
  return patched;
}

TEST_P(CorpusTest, WritingOnlyTheChangedParagraphsReadsAsTheWholeWrite) {
  (void)CheckPatchedWrites(ReadStories(kCorpus / GetParam().file));
}

// The sample documents and those the benchmarks time: their fields lie in single paragraphs,
// so every story with a field is written by paragraphs, and agrees with the whole write.
TEST(SampleDocumentsTest, AreWrittenByParagraphsAndAgreeWithTheWholeWrite) {
  const std::filesystem::path source = TITLEPAGE_SOURCE_DIR;
  const std::filesystem::path made =
      std::filesystem::path(TITLEPAGE_BINARY_DIR) / "story-patch-documents";
  // Also succeeds if the folder is left over from an earlier run.
  std::filesystem::create_directories(made);
  // The quotes keep a path with spaces in one piece for the shell, and the script's normal output
  // is thrown away while its errors stay visible.
  const std::string command = "python3 '" + (source / "bench" / "make_documents.py").string() +
                              "' '" + made.string() + "' > /dev/null";
  // Stops the test here, since without the generated documents each later step would fail for a
  // less obvious reason.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const std::filesystem::path& path :
       {source / "examples" / "diploma.docx", made / "small.docx", made / "medium.docx",
        made / "large.docx"}) {
    SCOPED_TRACE(path.string());
    const auto stories = ReadStories(path);
    const std::set<std::string> patched = CheckPatchedWrites(stories);
    // Checked apart from the loop below, which would pass without a word if the body had no fields
    // at all.
    EXPECT_TRUE(patched.count("word/document.xml") == 1);
    for (const auto& [part, xml] : stories) {
      pugi::xml_document document;
      ASSERT_TRUE(document.load_buffer(xml.data(), xml.size(), kParseOptions));
      // Counts fields of every kind, although only DOCPROPERTY fields are updated. A sample whose
      // story held nothing but, say, a page number would therefore fail, because nothing in it
      // changes.
      if (StoryFields::Scan(document).Count() > 0) {
        EXPECT_TRUE(patched.count(part) == 1) << part;
      }
    }
  }
}

// Leaves out documents that are listed but not present in the corpus folder, so that they do not
// become tests that cannot open their file.
std::vector<DocumentListing> Documents() {
  std::vector<DocumentListing> documents = ReadListing();
  std::erase_if(documents, [](const DocumentListing& listing) {
    return !std::filesystem::exists(kCorpus / listing.file);
  });
  return documents;
}

// Checks the direction that Documents does not: a listed file may be absent, but a file that is
// present must be listed, or it would go untested unnoticed.
TEST(CorpusListingTest, EveryPackageOfTheCorpusIsListed) {
  std::set<std::string> listed;
  for (const DocumentListing& listing : ReadListing()) listed.insert(listing.file);
  int packages = 0;
  for (const char* folder : {"word", "libreoffice"}) {
    for (const auto& entry : std::filesystem::directory_iterator(kCorpus / folder)) {
      ++packages;
      const std::string file = std::string(folder) + "/" + entry.path().filename().string();
      EXPECT_TRUE(listed.count(file) == 1) << file;
    }
  }
  // Two empty folders would otherwise satisfy the loop without a single comparison.
  EXPECT_GT(packages, 0);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusTest, testing::ValuesIn(Documents()),
                         [](const testing::TestParamInfo<DocumentListing>& row) {
                           // The names must be unique, so two files that differ only in
                           // punctuation, such as a-b.docx and a_b.docx, cannot both be in one
                           // folder of the corpus.
                           return TestName(row.param.file);
                         });

}  // namespace
