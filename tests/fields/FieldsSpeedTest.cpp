// How long finding and refreshing the fields of a large story takes next to parsing it: the
// refresh must stay a small fraction of pugixml's own parse time, measured in the same run.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StoryXml.h"

namespace {

using namespace fields_test;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kStoryBytes = 12u << 20;
constexpr int kFields = 300;
constexpr int kRounds = 5;

// A body like a long thesis: formatted paragraphs of several runs, with a DOCPROPERTY field
// (instruction in two pieces, stale result in two runs) every so many paragraphs.
std::string LargeStory() {
  const std::string properties =
      "<w:rPr><w:rFonts w:ascii=\"Times New Roman\" w:hAnsi=\"Times New Roman\"/>"
      "<w:sz w:val=\"28\"/><w:lang w:val=\"ru-RU\"/></w:rPr>";
  std::string paragraph =
      "<w:p w:rsidR=\"00AB12CD\"><w:pPr><w:pStyle w:val=\"a\"/><w:spacing w:after=\"0\"/>"
      "<w:rPr><w:lang w:val=\"ru-RU\"/></w:rPr></w:pPr>";
  for (int run = 0; run < 4; ++run) {
    paragraph += "<w:r w:rsidRPr=\"00AB12CD\">" + properties +
                 "<w:t xml:space=\"preserve\">Текст пояснительной записки, часть абзаца. </w:t>"
                 "</w:r>";
  }
  paragraph += "</w:p>";
  const std::string field =
      Paragraph(Begin() + Code(" DOCPROPERTY \"тема", properties) + Code("\" \\* MERGEFORMAT ") +
                Separate() + TextRun("старая ", properties) + TextRun("тема", properties) + End());
  const std::size_t paragraphs = kStoryBytes / paragraph.size();
  const std::size_t every = paragraphs / kFields;
  std::string body;
  body.reserve(kStoryBytes + kStoryBytes / 8);
  for (std::size_t i = 0; i < paragraphs; ++i) {
    body += paragraph;
    if (i % every == every / 2) body += field;
  }
  return Story(body);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

TEST(FieldsSpeedTest, RefreshIsASmallFractionOfParsing) {
  const std::string xml = LargeStory();
  const engine::PropertyLookup lookup = LookupIn({{"тема", std::string("Новая тема")}});
  std::vector<double> parse;
  std::vector<double> refresh;
  std::vector<double> recheck;
  int fields_found = 0;
  for (int round = 0; round < kRounds; ++round) {
    pugi::xml_document document;
    const auto t0 = Clock::now();
    ASSERT_TRUE(document.load_buffer(xml.data(), xml.size(), kParseOptions));
    const auto t1 = Clock::now();
    engine::StoryFields fields = engine::StoryFields::Scan(document);
    for (int i = 0; i < fields.Count(); ++i) {
      ASSERT_EQ(fields.Update(i, lookup), engine::FieldUpdate::kUpdated);
    }
    const auto t2 = Clock::now();
    // The usual second save: every field already shows its value.
    engine::StoryFields again = engine::StoryFields::Scan(document);
    for (int i = 0; i < again.Count(); ++i) {
      ASSERT_EQ(again.Update(i, lookup), engine::FieldUpdate::kUnchanged);
    }
    const auto t3 = Clock::now();
    fields_found = fields.Count();
    parse.push_back(Seconds(t0, t1));
    refresh.push_back(Seconds(t1, t2));
    recheck.push_back(Seconds(t2, t3));
  }
  ASSERT_GE(fields_found, kFields);
  // The baseline is the median parse, which reuses memory that the previous round freed: the
  // fastest parse there is. The first parse of the process, which a command-line run pays,
  // is shown beside it.
  const double parse_time = Median(parse);
  const double refresh_ratio = Median(refresh) / parse_time;
  const double recheck_ratio = Median(recheck) / parse_time;
  std::printf(
      "story %.1f MB, %d fields: parse %.1f ms (first %.1f ms); scan+update %.1f ms "
      "(%.2f of parse, %.2f of the first); scan+update when current %.1f ms (%.2f)\n",
      static_cast<double>(xml.size()) / (1 << 20), fields_found, parse_time * 1e3,
      parse.front() * 1e3, Median(refresh) * 1e3, refresh_ratio, Median(refresh) / parse.front(),
      Median(recheck) * 1e3, recheck_ratio);
  // One scan and the updates cost 0.6 to 0.8 of a parse, as caches and the machine's load
  // go; a walk per field, or a search from the start of the story for every result, would
  // cost a hundred parses and more. The bound sits between the two, far from both.
  EXPECT_LT(refresh_ratio, 1.5);
  EXPECT_LT(recheck_ratio, 1.5);
}

// The audit's listing on top of the scan that every refresh makes: it reads each result once
// and must stay a small fraction of the parse that both pay.
TEST(FieldsSpeedTest, ListingIsASmallFractionOfParsing) {
  const std::string xml = LargeStory();
  const engine::PropertyLookup lookup = LookupIn({{"тема", std::string("Новая тема")}});
  std::vector<double> parse;
  std::vector<double> scan;
  std::vector<double> list;
  std::size_t listed = 0;
  for (int round = 0; round < kRounds; ++round) {
    pugi::xml_document document;
    const auto t0 = Clock::now();
    ASSERT_TRUE(document.load_buffer(xml.data(), xml.size(), kParseOptions));
    const auto t1 = Clock::now();
    const engine::StoryFields fields = engine::StoryFields::Scan(document);
    const auto t2 = Clock::now();
    const std::vector<engine::FieldListing> listing = fields.List(lookup);
    const auto t3 = Clock::now();
    ASSERT_EQ(listing.back().result, "старая тема");
    ASSERT_EQ(listing.back().refreshed, "Новая тема");
    listed = listing.size();
    parse.push_back(Seconds(t0, t1));
    scan.push_back(Seconds(t1, t2));
    list.push_back(Seconds(t2, t3));
  }
  ASSERT_GE(listed, static_cast<std::size_t>(kFields));
  const double parse_time = Median(parse);
  const double list_ratio = Median(list) / parse_time;
  std::printf(
      "story %.1f MB, %zu fields: parse %.1f ms; scan %.1f ms (%.2f of parse); list %.2f ms "
      "(%.3f of parse)\n",
      static_cast<double>(xml.size()) / (1 << 20), listed, parse_time * 1e3, Median(scan) * 1e3,
      Median(scan) / parse_time, Median(list) * 1e3, list_ratio);
  // The listing reads a few runs per field; a walk from the start of the story for each one
  // would cost several parses.
  EXPECT_LT(list_ratio, 0.25);
}

}  // namespace
