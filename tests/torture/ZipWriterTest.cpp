// The hostile files are only as good as the zip writer behind them: a bomb that does not
// inflate to what it claims, or an archive libzip cannot read when nothing was bent, would let
// the hostile tests pass for the wrong reason.

#include "ZipWriter.h"

#include <string>

#include <gtest/gtest.h>
#include <zlib.h>

#include "HostileFiles.h"

namespace torture {
namespace {

// Inflates raw deflate data, giving up after limit bytes.
std::string Inflate(const std::string& data, std::size_t limit) {
  z_stream stream{};
  // Negative window bits make zlib expect raw deflate data, without the zlib header and checksum
  // trailer, which is how a zip member is stored; 15 stands for the largest window, 32 KiB.
  EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buffer[1 << 16];
  int status = Z_OK;
  // Besides the limit, the end of the stream or an error ends the loop; data that breaks off early
  // ends in Z_BUF_ERROR. The limit is checked between calls, so out may overshoot it by less than
  // one buffer.
  while (status == Z_OK && out.size() < limit) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  EXPECT_EQ(status, Z_STREAM_END);
  inflateEnd(&stream);
  return out;
}

struct RepeatedRow {
  const char* name;
  std::string prefix;
  std::string chunk;
  std::uint64_t count;
  std::string suffix;
  // GoogleTest finds this by argument-dependent lookup and prints the row by name; otherwise a
  // failure would dump the fields, a megabyte of spaces among them.
  friend void PrintTo(const RepeatedRow& row, std::ostream* out) { *out << row.name; }
};

class RepeatedMemberTest : public testing::TestWithParam<RepeatedRow> {};

TEST_P(RepeatedMemberTest, InflatesToWhatItClaims) {
  const RepeatedRow& row = GetParam();
  const ZipMember member = RepeatedMember("x.xml", row.prefix, row.chunk, row.count, row.suffix);
  std::string expected = row.prefix;
  // The expected text is built by plain repetition, independently of RepeatedMember. For
  // odd_count_of_text the chunk is 25 bytes in UTF-8, so the total is 3 + 37 * 25 + 4 = 932 bytes.
  for (std::uint64_t i = 0; i < row.count; ++i) expected += row.chunk;
  expected += row.suffix;
  // The extra byte keeps the loop in Inflate running until a correct stream reports its end; with
  // the exact size it could stop while the status is still Z_OK.
  const std::string inflated = Inflate(member.data, expected.size() + 1);
  EXPECT_EQ(inflated, expected);
  EXPECT_EQ(member.size, expected.size());
  EXPECT_EQ(member.crc, crc32(0, reinterpret_cast<const Bytef*>(expected.data()),
                              static_cast<uInt>(expected.size())));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RepeatedMemberTest,
    testing::Values(RepeatedRow{"no_repeats", "<a>", "zz", 0, "</a>"},
                    RepeatedRow{"one_repeat", "<a>", "zz", 1, "</a>"},
                    RepeatedRow{"odd_count_of_text", "<a>", "Тема проекта. ", 37, "</a>"},
                    RepeatedRow{"megabyte_chunks", "<b>", std::string(1 << 20, ' '), 5, "</b>"},
                    RepeatedRow{"empty_prefix_and_suffix", "", "abc", 1000, ""}),
    [](const testing::TestParamInfo<RepeatedRow>& row) { return std::string(row.param.name); });

TEST(BuildZipTest, LibzipReadsBackWhatWasWrittenStoredDeflatedAndZip64) {
  const Parts parts = {{"[Content_Types].xml", "<Types/>"},
                       {"word/document.xml", std::string(100000, 'w')},
                       {"docProps/custom.xml", "Свойства"}};
  std::vector<ZipMember> members = {StoredMember(parts[0].first, parts[0].second),
                                    DeflatedMember(parts[1].first, parts[1].second),
                                    DeflatedMember(parts[2].first, parts[2].second)};
  // Just one member is marked, so a single archive mixes both kinds of entry.
  members[2].zip64 = true;
  EXPECT_EQ(ReadParts(BuildZip(members)), parts);
  ZipEnd end;
  end.zip64_end = true;
  EXPECT_EQ(ReadParts(BuildZip(members, end)), parts);
}

TEST(BuildZipTest, FindDirectoryLocatesEveryHeaderOfTheSamplePackage) {
  const std::string archive = BuildPackage({{"a", "1"}, {"bb", "22"}, {"ccc", "333"}});
  const std::optional<DirectoryLayout> layout = FindDirectory(archive);
  ASSERT_TRUE(layout.has_value());
  // Must stop the test here on failure, since headers[1] is read next.
  ASSERT_EQ(layout->headers.size(), 3u);
  // The names differ in length, so the second header is found only if the first one's variable
  // size was stepped over correctly.
  EXPECT_EQ(archive.substr(layout->headers[1] + kCentralName, 2), "bb");
  EXPECT_EQ(archive.substr(layout->end_record, 4), "PK\x05\x06");
}

}  // namespace
}  // namespace torture
