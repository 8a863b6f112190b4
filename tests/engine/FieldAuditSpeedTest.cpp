// What the audit of a large document's fields costs next to what it cannot avoid: reading
// the properties as `show` does, and loading the stories (inflate, parse, scan) as every
// refresh does. Measured in the same run, fresh opens each round.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestPackages.h"
#include "engine/WordPackage.h"
#include "props/PropertyTable.h"

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;
using testing::PackageBuilder;
using testing::TempFolder;

constexpr std::size_t kStoryBytes = 12u << 20;
constexpr int kFields = 300;
constexpr int kRounds = 7;

// A body like a long thesis (several formatted runs a paragraph) with a DOCPROPERTY field of
// one of the keys every so many paragraphs, the 30 keys stored.
PackageBuilder LargeDocument() {
  const std::string properties = "<w:rPr><w:sz w:val=\"28\"/><w:lang w:val=\"ru-RU\"/></w:rPr>";
  std::string paragraph = "<w:p><w:pPr><w:pStyle w:val=\"a\"/></w:pPr>";
  for (int run = 0; run < 4; ++run) {
    paragraph += "<w:r>" + properties +
                 "<w:t xml:space=\"preserve\">Текст пояснительной записки, часть абзаца. </w:t>"
                 "</w:r>";
  }
  paragraph += "</w:p>";
  const auto& keys = props::PropertyKeys();
  std::string body;
  body.reserve(kStoryBytes + kStoryBytes / 8);
  const std::size_t paragraphs = kStoryBytes / paragraph.size();
  const std::size_t every = paragraphs / kFields;
  for (std::size_t i = 0; i < paragraphs; ++i) {
    body += paragraph;
    if (i % every != every / 2) continue;
    const std::string key(keys[(i / every) % keys.size()]);
    body += "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r>" + properties +
            "<w:instrText xml:space=\"preserve\"> DOCPROPERTY " + key +
            " \\* MERGEFORMAT </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/>"
            "</w:r><w:r>" +
            properties +
            "<w:t>старое</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>";
  }
  std::string custom;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    custom += testing::TextProperty(static_cast<int>(k) + 2, keys[k], "значение");
  }
  PackageBuilder builder = PackageBuilder::Document(body + "<w:sectPr/>");
  builder.CustomProperties(custom);
  return builder;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <class Step>
double Timed(const std::string& path, Step step) {
  PosixFileSystem fs;
  const auto t0 = Clock::now();
  auto package = WordPackage::Open(fs, PackageSettings{}, path, "large.docx");
  EXPECT_TRUE(package) << package.error().description;
  if (package) step(**package);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

TEST(FieldAuditSpeedTest, CostsNoMoreThanAShowAndALoadOfTheStories) {
  TempFolder folder;
  const std::string path = (folder / "large.docx").string();
  LargeDocument().WriteTo(path);
  std::vector<double> show;
  std::vector<double> load;
  std::vector<double> audit;
  std::size_t fields = 0;
  for (int round = 0; round < kRounds; ++round) {
    show.push_back(Timed(path, [](WordPackage& package) {
      for (std::string_view key : props::PropertyKeys()) {
        EXPECT_TRUE(package.GetProperty(key));
      }
    }));
    load.push_back(Timed(path, [](WordPackage& package) { EXPECT_TRUE(package.StoryParts()); }));
    audit.push_back(Timed(path, [&](WordPackage& package) {
      auto reports = package.FieldAudit();
      ASSERT_TRUE(reports);
      fields = reports->size();
    }));
  }
  ASSERT_GE(fields, static_cast<std::size_t>(kFields));
  const double baseline = Median(show) + Median(load);
  const double ratio = Median(audit) / baseline;
  std::printf(
      "story %.1f MB, %zu fields: show %.2f ms, load of the stories %.1f ms, audit %.1f ms "
      "(%.2f of show + load)\n",
      static_cast<double>(kStoryBytes) / (1 << 20), fields, Median(show) * 1e3, Median(load) * 1e3,
      Median(audit) * 1e3, ratio);
  // The audit adds one read of each field's result to the load; a second parse, or a walk of
  // the story per field, would double it at least.
  EXPECT_LT(ratio, 1.25);
}

}  // namespace
}  // namespace engine
