// The fuzz targets' checks in the ordinary build: on the inputs the fuzzers found, on every
// seed (the samples and the real documents of the corpus, their custom properties and story
// parts), and on every hostile package.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "FuzzChecks.h"
#include "FuzzTargets.h"
#include "HostileFiles.h"
#include "TortureSupport.h"

namespace torture {
namespace {

using Body = void (*)(const std::uint8_t*, std::size_t);

// Runs a fuzz body on bytes; the broken promise, or "" when all held.
std::string Broken(Body body, const std::string& bytes) {
  // The mode must be set before the body runs: with kThrow a broken promise leaves the body as an
  // exception, which the handler below turns into text that a test can compare with "".
  fuzz::SetOnBroken(fuzz::OnBroken::kThrow);
  try {
    // The length is passed beside the pointer, so bytes after a NUL inside the input still reach
    // the body.
    body(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  } catch (const std::logic_error& broken) {
    // The handler takes std::logic_error and what derives from it, so an std::out_of_range or
    // std::invalid_argument raised during the run is reported as a broken promise too. An
    // exception of another family, such as std::runtime_error, passes through, and GoogleTest
    // fails the test with it.
    return broken.what();
  }
  return {};
}

// A story refresh that rewrote the part without changing a byte.
std::string IdleRewrite(const std::string& bytes) {
  // The counter is compared with its value from just before the run, not with zero, so rewrites
  // counted by earlier tests in the same process don't matter. With 3 counted before and 4 after,
  // this run made one.
  const int before = fuzz::IdleRewrites();
  std::string broken = Broken(fuzz::RunFields, bytes);
  // A promise broken in the body keeps its own message. The counter is consulted only when the
  // body finished without one, so the text returned names the first thing that went wrong.
  if (broken.empty() && fuzz::IdleRewrites() != before) {
    broken = "a second refresh rewrote the story without changing it";
  }
  return broken;
}

// One regression row: check is run on bytes and gives "" when the input is handled well, or the
// text of what broke. The other two strings serve the reports: name becomes the suffix of the
// test's name, and fault is shown when the check fails.
struct FoundInput {
  const char* name;
  // A std::function, so that a row can hold either a plain function such as IdleRewrite or a
  // lambda that picks the fuzz body to hand to Broken.
  std::function<std::string(const std::string&)> check;
  // Raw fuzzer input, not text: it may hold a NUL, bytes that aren't valid UTF-8, or XML that is
  // cut short. Tidying a row's bytes can take away the very shape that the row tests.
  std::string bytes;
  const char* fault;  // what was wrong when the fuzzer found it
  // GoogleTest finds this by argument-dependent lookup when it prints the parameter. Without it
  // the output would show a dump of the struct's bytes instead of the row's name.
  friend void PrintTo(const FoundInput& row, std::ostream* out) { *out << row.name; }
};

class FoundInputTest : public testing::TestWithParam<FoundInput> {};

TEST_P(FoundInputTest, HoldsEveryPromise) {
  const FoundInput& input = GetParam();
  const std::string broken = input.check(input.bytes);
  // Comparing with "" rather than testing for emptiness puts the broken promise itself into the
  // failure output, next to the fault the input was first found with.
  EXPECT_EQ(broken, "") << "found with: " << input.fault;
}

// Opens the body and binds the w prefix, so a row that starts with it has to close w:body itself.
// The row with a field's end inside an instruction doesn't use it, because it brings a w:document
// root of its own.
const char* const kBody =
    R"(<w:body xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)";

// The first row uses IdleRewrite because its fault was a needless rewrite; the others need only
// Broken with the body for their part. Raw literals don't process escapes, so bytes such as \xb4
// and \x8e are appended from ordinary ones. The row with a NUL gives its length, 15, since
// construction from the pointer alone would stop at the NUL and lose "_xe". Row names go to
// GoogleTest unchanged, so a new one must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Fuzzers, FoundInputTest,
    testing::Values(
        FoundInput{
            "field_result_with_text_outside_runs", IdleRewrite,
            std::string(kBody) +
                R"(<w:r><w:fldChar w:fldCharType="begin"/><w:instrText>DOCPROPERTY "Text Property</w:instrText>)"
                R"(<w:fldChar w:fldCharType="separate"/></w:r>r<w:r><w:fldChar w:fldCharType="end"/></w:r></w:body>)",
            "text standing outside any run in a field's result is never taken for the result, so "
            "every refresh rewrites the result and reports an update"},
        FoundInput{
            "field_result_over_two_paragraphs_with_text_outside_runs",
            [](const std::string& bytes) { return Broken(fuzz::RunFields, bytes); },
            std::string(kBody) +
                R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/><w:instrText>DOCPROPERTY "Date Property</w:instrText>)"
                R"(<w:fldChar w:fldCharType="separate"/></w:r>5<w:pPr></w:pPr></w:p><w:p><w:r>)"
                R"(<w:fldChar w:fldCharType="end"/></w:r></w:p></w:body>)",
            "with text outside any run in a result over two paragraphs, the first refresh leaves "
            "the paragraph properties inside the result and the second one drops them"},
        FoundInput{
            // A part whose "vt" prefix is not declared, then (after the backslash) one Add: the
            // value element of «S» is read as of no known type, until the Add declares vt.
            "value_with_an_undeclared_prefix_changes_when_a_property_is_added",
            [](const std::string& bytes) { return Broken(fuzz::RunCustomProperties, bytes); },
            std::string(R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/)"
                        R"(2006/custom-properties"><property name="S"><vt:bool>true</vt:bool>)"
                        R"(</property></Properties>\C=ц-И</vt:lpwstr></property><pid="{Dies)") +
                "\xb4>",
            "adding a property declares xmlns:vt on the root, so a value element that used the "
            "undeclared prefix (read as empty) becomes a typed value: «S» turns from empty into "
            "Да"},
        FoundInput{
            // Not a part (so an empty one), then a property whose text holds "_xeeEe" and a NUL.
            "text_escape_lookalike_completed_by_the_next_escape",
            [](const std::string& bytes) { return Broken(fuzz::RunCustomProperties, bytes); },
            std::string("\\<?\\\xff_xeeEe\0_xe", 15),
            "a literal \"_xeeEe\" before a character written as an escape was not guarded, so "
            "the escape's underscore completed it and the text read back as U+EEEE"},
        FoundInput{
            // A part that declares the value namespace only under a prefix that is no name,
            // then a number property added.
            "value_prefix_that_is_no_name",
            [](const std::string& bytes) { return Broken(fuzz::RunCustomProperties, bytes); },
            std::string(R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/)"
                        R"(2006/custom-properties" xmlns:6vt="http://schemas.openxmlformats.org/)"
                        R"(officeDocument/2006/docPropsVTypes"></Properties>?s\/cum-ps05-2E9>)"
                        R"(</property><pid="{D2CDD505-2)") +
                "\x8e",
            "the declaration xmlns:6vt= passed the parser, and a new value was written as "
            "<6vt:i4>, which no XML reader takes: the saved part did not parse"},
        FoundInput{
            "date_picture_taken_from_a_nested_field",
            [](const std::string& bytes) { return Broken(fuzz::RunFields, bytes); },
            std::string(kBody) +
                R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/><w:instrText>DOCPROPERTY )"
                R"("Date Property"\@R</w:instrText><w:fldChar w:fldCharType="begin"/><w:instrText>)"
                R"(DOCPROPERTY "Date Property</w:instrText><w:fldChar w:fldCharType="end"/>)"
                R"(<w:fldChar w:fldCharType="end"/></w:r></w:p></w:body>)",
            "a field nested in another's instruction is refreshed after the field that holds it, "
            "so the outer one is rendered with the nested one's old result and only a second "
            "refresh reaches the document a refresh should give"},
        FoundInput{
            "field_begun_inside_paragraph_properties_in_a_result",
            [](const std::string& bytes) { return Broken(fuzz::RunFields, bytes); },
            std::string(kBody) +
                R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/><w:instrText>DOCPROPERTY )"
                R"("Date Property"</w:instrText><w:fldChar w:fldCharType="separate"/></w:r>)"
                R"(<w:pPr><w:r><w:fldChar w:fldCharType="begin"/><w:instrText>DOCPROPERTY )"
                R"("Date Property"</w:instrText></w:r></w:pPr><w:r><w:fldChar )"
                R"(w:fldCharType="end"/></w:r></w:p><w:p><w:r><w:fldChar w:fldCharType="end"/>)"
                R"(</w:r></w:p></w:body>)",
            "a field begun inside w:pPr, in another field's result, lost its end when that "
            "result was replaced (properties are kept, the runs after them go), so the next "
            "refresh paired its begin with the outer field's end and gave it a result"},
        FoundInput{
            "field_end_inside_a_run_in_an_instruction",
            [](const std::string& bytes) { return Broken(fuzz::RunFields, bytes); },
            R"(<w:document w=""><w:body><w:p><w:r><w:rPr></w:rPr><w:fldChar )"
            R"(w:fldCharType="begin"/><w:instrText>DOCPROPERTY "Date Property"\@"</w:instrText>)"
            R"(<w:fldChar w:fldCharType="separate"/></w:r><w:r></w:r><w:r><w:instrText>)"
            R"(<w:document><w:r><w:fldChar w:fldCharType="end"/></w:r>o</w:document>)"
            R"(</w:instrText></w:r></w:p></w:body></w:document>)",
            "a field whose end stands inside a run nested in another run's instruction had its "
            "result replaced up to that run: the empty result went, and the next refresh took "
            "the code's formatting for a new one"},
        FoundInput{
            "field_begun_inside_run_properties_without_separate",
            [](const std::string& bytes) { return Broken(fuzz::RunFields, bytes); },
            std::string(kBody) +
                R"(<w:p><w:r><w:rPr><w:fldChar w:fldCharType="begin"/><w:instrText>DOCPROPERTY )"
                R"("Date Property"</w:instrText></w:rPr><w:fldChar w:fldCharType="end"/></w:r>)"
                R"(</w:p></w:body>)",
            "a field without a separate whose begin stands inside w:rPr gets a new separate and "
            "result before it at every refresh, so the story grows with every save"},
        FoundInput{
            "field_ended_inside_the_run_properties_of_its_own_run",
            [](const std::string& bytes) { return Broken(fuzz::RunFields, bytes); },
            std::string(kBody) +
                R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/><w:instrText>DOCPROPERTY )"
                R"("Number Property</w:instrText><w:rPr><w:p><w:r><w:fldChar )"
                R"(w:fldCharType="end"/></w:r></w:p></w:rPr></w:r></w:p></w:body>)",
            "a field whose end stands in a paragraph inside the run properties of its begin's run "
            "gets its whole result copied into itself at every refresh: the story doubles with "
            "every save"},
        FoundInput{
            "field_inside_the_run_properties_of_a_field_run",
            [](const std::string& bytes) { return Broken(fuzz::RunFields, bytes); },
            std::string(kBody) +
                R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/><w:rPr><w:ftr><w:p><w:fldSimple )"
                R"(w:instr="DOCPROPERTY уч-год"></w:fldSimple></w:p></w:ftr></w:rPr><w:instrText>)"
                R"(DOCPROPERTY "Date Property</w:instrText><w:fldChar w:fldCharType="end"/></w:r>)"
                R"(</w:p></w:body>)",
            "a field standing inside the run properties of a field's run is copied with those "
            "properties into every run of the new result, so a second refresh finds more fields "
            "and changes them"}),
    [](const testing::TestParamInfo<FoundInput>& row) { return std::string(row.param.name); });

// Every document the fuzzers start from: the samples and the corpus.
std::vector<std::filesystem::path> SeedDocuments() {
  // Runs while GoogleTest registers the tests, before any test body, so the list is fixed for the
  // whole run and a document added to one of these folders gets its test without a change here.
  std::vector<std::filesystem::path> documents;
  for (const std::filesystem::path& folder :
       {std::filesystem::path(TITLEPAGE_SOURCE_DIR) / "examples",
        std::filesystem::path(TITLEPAGE_CORPUS_DIR) / "word",
        std::filesystem::path(TITLEPAGE_CORPUS_DIR) / "libreoffice",
        std::filesystem::path(TITLEPAGE_CORPUS_DIR) / "legacy-doc"}) {
    // A folder that isn't there is passed over, since directory_iterator would throw on it and end
    // the program before the first test.
    if (!std::filesystem::is_directory(folder)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string extension = entry.path().extension().string();
      // A prefix test on the extension: .doc, .docx, .docm and .dotx pass, while .odt and .txt
      // don't. It is case-sensitive, so .DOCX is left out, and subfolders aren't entered.
      if (extension.rfind(".do", 0) == 0) documents.push_back(entry.path());
    }
  }
  // Directory iteration has no specified order; sorting keeps the order of the tests the same
  // between runs and machines.
  std::sort(documents.begin(), documents.end());
  return documents;
}

class SeedTest : public testing::TestWithParam<std::filesystem::path> {};

// Checks a document first as a whole package, then part by part with the body that fits the part.
// The expectations don't stop the test, so one broken part doesn't hide the others.
TEST_P(SeedTest, PackagePropertiesAndStoriesHoldEveryPromise) {
  const std::string bytes = ReadBytes(GetParam());
  EXPECT_EQ(Broken(fuzz::RunPackage, bytes), "");
  for (const auto& [name, contents] : ReadParts(bytes)) {
    // Adds the part's name to a failure reported in this turn of the loop; the test's own name
    // tells only which document it was.
    SCOPED_TRACE(name);
    if (name.rfind("docProps/custom", 0) == 0) {
      EXPECT_EQ(Broken(fuzz::RunCustomProperties, contents), "");
    }

    // A story lies directly in word/: that prefix is five characters long, so a slash found from
    // index 5 on means a subfolder. word/document.xml passes, while word/_rels/document.xml.rels
    // is turned away for its second slash although its name holds "document". "notes" covers both
    // footnotes.xml and endnotes.xml.
    const bool story =
        name.rfind("word/", 0) == 0 && name.find('/', 5) == std::string::npos &&
        (name.find("document") != std::string::npos || name.find("header") != std::string::npos ||
         name.find("footer") != std::string::npos || name.find("notes") != std::string::npos ||
         name.find("comments") != std::string::npos);
    if (story) {
      // IdleRewrite is stricter than Broken alone: a real document also fails when a refresh
      // rewrites a story and changes nothing.
      EXPECT_EQ(IdleRewrite(contents), "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Documents, SeedTest, testing::ValuesIn(SeedDocuments()),
                         [](const testing::TestParamInfo<std::filesystem::path>& row) {
                           // Test names must be unique within the suite, so the folder's name goes
                           // in front: examples/diploma.docx becomes examples_diploma, apart from
                           // a diploma in another folder.
                           std::string name = row.param.parent_path().filename().string() + "_" +
                                              row.param.stem().string();
                           for (char& c : name) {
                             // GoogleTest accepts only letters, digits and underscores here. The
                             // cast is needed because std::isalnum is undefined for negative
                             // values, which the bytes of a non-ASCII file name can be where char
                             // is signed.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// The parameter is an index into HostileCases(), not the case itself, so both the test and its
// naming function look the case up again.
class HostilePackageTest : public testing::TestWithParam<std::size_t> {};

TEST_P(HostilePackageTest, OpenerHoldsEveryPromise) {
  // Each case is built from this one sound document, given both as the whole file's bytes and as
  // its separate parts, so the test depends on the sample being present.
  const std::string good = ReadBytes(std::string(TITLEPAGE_SOURCE_DIR) + "/examples/diploma.docx");
  const HostileCase& hostile = HostileCases()[GetParam()];
  // An empty result says that no promise was broken while the package was handled, not that the
  // package could be opened.
  EXPECT_EQ(Broken(fuzz::RunPackage, hostile.make(good, ReadParts(good))), "");
}

// The end of Range is exclusive, so the indices run from 0 to size() - 1, and a case added to the
// list gets its test without a change here.
INSTANTIATE_TEST_SUITE_P(Packages, HostilePackageTest,
                         testing::Range<std::size_t>(0, HostileCases().size()),
                         [](const testing::TestParamInfo<std::size_t>& row) {
                           // Named after the case rather than its index, so a test keeps its name
                           // when cases are put in before it. Two case names that differ only in
                           // punctuation would become the same here, and GoogleTest refuses
                           // duplicates.
                           std::string name = HostileCases()[row.param].name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace torture
