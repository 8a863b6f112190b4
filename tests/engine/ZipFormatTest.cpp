// The zip records read from bytes: the end record found where others' tools put it, and
// the lengths and counts of a directory never trusted beyond the bytes at hand.

#include "engine/zip/ZipFormat.h"

#include <string>

#include <gtest/gtest.h>

namespace engine::zip {
namespace {

// An end record for entries records of size bytes at offset, then comment.
std::string End(std::uint16_t entries, std::uint32_t size, std::uint32_t offset,
                std::string_view comment = "") {
  // EndRecordOf takes the offset before the size, the reverse of this helper. Both are 32-bit
  // numbers, so the compiler would not notice a swap.
  return EndRecordOf(entries, offset, size, comment);
}

// A row with no problem expects a directory to be found. In the other rows offset and comment are
// placeholders that the test does not compare.
struct EndCase {
  const char* name;
  std::string file;
  std::optional<DirectoryProblem> problem;
  std::uint64_t offset = 0;  // of the directory, when found
  std::string comment;
};
void PrintTo(const EndCase& row, std::ostream* out) { *out << row.name; }

class EndRecord : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndRecord, IsFoundOrRefused) {
  const EndCase& row = GetParam();
  const EndSearch search = FindDirectory(row.file, row.file.size());
  // The directory and the problem are compared only once the search has settled. A request for the
  // zip64 end would mean it had not, and no row here calls for one.
  ASSERT_FALSE(search.zip64_end_wanted);
  EXPECT_EQ(search.problem, row.problem);
  // A search must end with either a directory or a problem, never both and never neither; the
  // offset and comment are read only in the first case.
  ASSERT_EQ(search.directory.has_value(), !row.problem.has_value());
  if (search.directory) {
    EXPECT_EQ(search.directory->offset, row.offset);
    EXPECT_EQ(search.directory->comment, row.comment);
  }
}

// A central record without name, extra field or comment takes 46 bytes. The letters carry no
// signature, so these rows test only where the directory lies, not what is in it.
const std::string kDirectory(46, 'd');  // stands for one central record

// In the plain row the directory starts at 10 and ends at 10 + 46 = 56, where the end record
// begins. A size of 45 leaves a gap of one byte, and 4600 runs past the end record. The signature
// in the comment is followed by 24 zero bytes, so it is long enough to pass for a 22-byte end
// record, but one with an empty comment that would stop six bytes before the end of the file.
INSTANTIATE_TEST_SUITE_P(
    Files, EndRecord,
    ::testing::Values(
        EndCase{"plain", std::string(10, 'x') + kDirectory + End(1, 46, 10), std::nullopt, 10, ""},
        EndCase{"with_a_comment", std::string(10, 'x') + kDirectory + End(1, 46, 10, "комментарий"),
                std::nullopt, 10, "комментарий"},
        // A comment may itself hold the signature: the record is the one that holds up.
        EndCase{"comment_holding_a_signature",
                std::string(10, 'x') + kDirectory +
                    End(1, 46, 10, std::string("PK\x05\x06", 4) + std::string(24, '\0')),
                std::nullopt, 10, std::string("PK\x05\x06", 4) + std::string(24, '\0')},
        EndCase{"bytes_appended_after_the_archive",
                std::string(10, 'x') + kDirectory + End(1, 46, 10) + "appended",
                DirectoryProblem::kTrailingBytes, 0, ""},
        EndCase{"directory_short_of_the_end_record",
                std::string(10, 'x') + kDirectory + End(1, 45, 10), DirectoryProblem::kDirectoryGap,
                0, ""},
        EndCase{"no_end_record", std::string(100, 'x'), DirectoryProblem::kNoEnd, 0, ""},
        EndCase{"too_short", "PK\x05\x06", DirectoryProblem::kNoEnd, 0, ""},
        EndCase{"comment_longer_than_the_file",
                [] {
                  // The record is first built with a true comment length of 3. Only the low byte
                  // of the length, at position 20, is then changed, so the 61 bytes it lacks are
                  // the only thing wrong.
                  std::string end = End(1, 46, 10, "abc");
                  end[20] = '\x40';  // says 64 bytes of comment
                  return std::string(10, 'x') + kDirectory + end;
                }(),
                DirectoryProblem::kNoEnd, 0, ""},
        EndCase{"directory_past_the_end_record",
                std::string(10, 'x') + kDirectory + End(1, 4600, 10), DirectoryProblem::kOutOfRange,
                0, ""},
        EndCase{"split_archive",
                [] {
                  // Apart from the disk number at position 4 the file equals the plain row, so
                  // nothing else can be the cause of the refusal.
                  std::string end = End(1, 46, 10);
                  end[4] = 1;  // this is disk 1
                  return std::string(10, 'x') + kDirectory + end;
                }(),
                DirectoryProblem::kMultiDisk, 0, ""}),
    [](const auto& row) { return std::string(row.param.name); });

// Builds a central record and then adds the extra field by hand, which lets a test supply a field
// that is malformed or disagrees with the sizes.
std::string Record(std::string_view name, std::string_view extra, std::uint32_t size,
                   std::uint32_t offset) {
  NewEntry entry;
  entry.name = std::string(name);
  entry.size = size;
  entry.compressed_size = size;
  std::string record = CentralRecordOf(entry, offset);
  // Only the low byte of the two-byte length is set, so extra must stay below 256 bytes; the zip64
  // field used here takes 28.
  record[30] = static_cast<char>(extra.size());  // the extra fields' length
  // The extra fields come directly after the name, which itself follows the fixed header.
  record.insert(kCentralHeaderSize + name.size(), extra);
  return record;
}

// A zip64 field with the size, the compressed size and the local header's offset.
std::string Zip64Extra(std::uint64_t size, std::uint64_t offset) {
  std::string extra;
  PutU16(extra, 1);
  // 24 is the length of the data alone, three numbers of eight bytes. The tag and this length take
  // the first four bytes, which is why the numbers are written at 4, 12 and 20.
  PutU16(extra, 24);
  extra.append(24, '\0');
  SetU64(extra, 4, size);
  SetU64(extra, 12, size);
  SetU64(extra, 20, offset);
  return extra;
}

TEST(CentralDirectory, ReadsRecordsAndTheirZip64Fields) {
  // 0xFFFFFFFF in a 32-bit field says that the real value is in the zip64 field. The offset 1 <<
  // 33 would not fit in 32 bits, so reading it back proves that the wide value was used.
  std::string wide = Record("b.xml", Zip64Extra(5, 1ull << 33), 0xFFFFFFFF, 0xFFFFFFFF);
  const std::string directory = Record("a.xml", "", 7, 0) + wide;
  const auto records = ParseCentralDirectory(directory, 2);
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 2u);
  EXPECT_EQ((*records)[0].name, "a.xml");
  EXPECT_EQ((*records)[0].size, 7u);
  EXPECT_FALSE((*records)[0].offset_is_64);
  EXPECT_EQ((*records)[1].size, 5u);
  EXPECT_EQ((*records)[1].local_offset, 1ull << 33);
  ASSERT_TRUE((*records)[1].offset_is_64);
  // offset_at is a position within raw, the record's own bytes, and not within the directory. Here
  // it is 46 + 5 + 20 = 71: header, name, then the third number of the extra field.
  EXPECT_EQ(GetU64((*records)[1].raw, (*records)[1].offset_at), 1ull << 33);
  EXPECT_EQ((*records)[1].raw, wide);
}

TEST(CentralDirectory, RefusesWhatTheBytesCannotHold) {
  const std::string one = Record("a.xml", "", 7, 0);
  EXPECT_FALSE(ParseCentralDirectory(one, 2)) << "more records counted than there are";
  RecordProblem why{};
  EXPECT_FALSE(ParseCentralDirectory(one + Record("b.xml", "", 7, 0), 1, &why))
      << "fewer records counted than there are";
  EXPECT_EQ(why, RecordProblem::kCountTooLow);
  // The extra field announces five bytes of data after its tag and length, but only the two bytes
  // "ab" are there.
  EXPECT_FALSE(
      ParseCentralDirectory(Record("a.xml", std::string("\x09\x00\x05\x00ab", 6), 7, 0), 1, &why))
      << "an extra field longer than the space for it";
  EXPECT_EQ(why, RecordProblem::kExtraFields);
  EXPECT_FALSE(ParseCentralDirectory(one.substr(0, one.size() - 1), 1)) << "a cut record";
  EXPECT_FALSE(ParseCentralDirectory(std::string(one.size(), 'x'), 1)) << "no signature";
  EXPECT_FALSE(ParseCentralDirectory(Record("a.xml", "", 0xFFFFFFFF, 0), 1))
      << "a size in a zip64 field that is not there";
  // About a billion records of at least 46 bytes each are asked of a directory of 51 bytes.
  EXPECT_FALSE(ParseCentralDirectory(one, 1u << 30)) << "a count no directory can hold";
}

TEST(DataDescriptor, IsSizedByItsSignatureAndTheZip64Field) {
  // The CRC and two 32-bit sizes take 12 bytes; with 64-bit sizes they take 20. The signature is
  // optional and adds four, giving 16 and 24. Without it the first four bytes are already the CRC.
  EXPECT_EQ(DataDescriptorSize("PK\x07\x08", false), 16u);
  EXPECT_EQ(DataDescriptorSize("PK\x07\x08", true), 24u);
  EXPECT_EQ(DataDescriptorSize("\x12\x34\x56\x78", false), 12u);
  EXPECT_EQ(DataDescriptorSize("", false), 12u);
}

}  // namespace
}  // namespace engine::zip
