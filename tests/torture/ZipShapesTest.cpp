// Zip files as other programs write them — data descriptors after the data, zip64 fields for
// small sizes, a zip64 end record, an archive comment, names without the UTF-8 flag, stored
// entries — are saved as well as Word's own: libzip's strictest check passes on the result,
// every entry the save did not change keeps its compressed bytes, CRC and extra fields, the
// comment stays, and the new value reads back. And the other way round: every archive whose
// directory, end record or local headers disagree, which libzip's strictest open refuses, the
// engine refuses too, naming what is wrong.

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

#include "HostileFiles.h"
#include "TestPackages.h"
#include "TortureSupport.h"
#include "ZipWriter.h"
#include "engine/WordPackage.h"
#include "io/FileSystem.h"

namespace torture {
namespace {

constexpr const char* kNewTopic = "Проверка записи архива";

// One way of writing the same package. bend changes the members and the end settings before
// BuildZip turns them into bytes; name becomes part of the test's name, so it must be unique and
// hold only letters, digits and underscores.
struct Shape {
  const char* name;
  std::function<void(std::vector<ZipMember>&, ZipEnd&)> bend;
};
// GoogleTest finds this overload by argument type and prints the row's name instead of the raw
// bytes of the struct.
void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }

// Repacks the sample's parts in the order ReadParts gives them, either all stored or all deflated.
// The order matters: the inconsistency rows below pick their entry by index.
std::vector<ZipMember> DiplomaMembers(bool stored) {
  const std::string good = ReadBytes(std::string(TITLEPAGE_SOURCE_DIR) + "/examples/diploma.docx");
  std::vector<ZipMember> members;
  for (const auto& [name, contents] : ReadParts(good)) {
    members.push_back(stored ? StoredMember(name, contents) : DeflatedMember(name, contents));
  }
  return members;
}

// Each row starts from the same deflated members and changes one trait, or a pair of traits where
// the two meet in one entry. The last row throws the given members away and builds stored ones.
const Shape kShapes[] = {
    {"data_descriptors",
     [](std::vector<ZipMember>& members, ZipEnd&) {
       for (ZipMember& member : members) member.data_descriptor = true;
     }},
    {"zip64_fields",
     [](std::vector<ZipMember>& members, ZipEnd&) {
       for (ZipMember& member : members) member.zip64 = true;
     }},
    {"zip64_fields_and_data_descriptors",
     [](std::vector<ZipMember>& members, ZipEnd&) {
       for (ZipMember& member : members) member.zip64 = member.data_descriptor = true;
     }},
    {"zip64_end_record", [](std::vector<ZipMember>&, ZipEnd& end) { end.zip64_end = true; }},
    {"archive_comment",
     [](std::vector<ZipMember>&, ZipEnd& end) { end.comment = "Комментарий архива"; }},
    {"names_without_the_utf8_flag",
     [](std::vector<ZipMember>& members, ZipEnd&) {
       for (ZipMember& member : members) member.flags = 0;
     }},
    {"stored_entries",
     [](std::vector<ZipMember>& members, ZipEnd&) { members = DiplomaMembers(/*stored=*/true); }},
};

// What libzip, with every consistency check it has, makes of the file: "" when it opens.
std::string StrictOpenError(const std::string& path, std::string* comment) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) {
    // zip_open reports only a number. The text belongs to the error object, so it is copied into a
    // string before zip_error_fini frees it.
    zip_error_t why;
    zip_error_init_with_code(&why, error);
    std::string text = zip_error_strerror(&why);
    zip_error_fini(&why);
    return text;
  }
  int length = 0;
  // The raw flag asks for the comment's bytes without any conversion, so comparing before and
  // after a save compares what stands in the file.
  const char* text = zip_get_archive_comment(archive, &length, ZIP_FL_ENC_RAW);
  if (comment != nullptr) *comment = text != nullptr ? std::string(text, length) : std::string();
  zip_discard(archive);
  return {};
}

// The byte ranges of the entries' local records (header, data, data descriptor) of an archive
// whose records stand one after the other, found by their names; empty when one is not found.
std::vector<std::string> LocalRecords(const std::string& archive,
                                      const std::vector<engine::testing::RawEntry>& entries) {
  // Finds the next header with this signature and exactly this name, at or after from. The
  // signature alone is not enough, since the same four bytes can turn up inside compressed data.
  // The two offsets let one search serve both local headers (26, 30) and central ones (28, 46).
  const auto header_of = [&](std::string_view signature, std::size_t name_length_at,
                             std::size_t name_at, const std::string& name,
                             std::size_t from) -> std::size_t {
    for (std::size_t at = archive.find(signature, from); at != std::string::npos;
         at = archive.find(signature, at + 1)) {
      // No room for the name here means none at a later position either. The check also covers the
      // two length bytes, which stand before the name in both kinds of header.
      if (at + name_at + name.size() > archive.size()) break;
      // The length is little-endian: bytes 13 00 give 19, the length of "docProps/custom.xml".
      // Comparing it as well keeps a name from matching a longer one that starts with it.
      const auto length = static_cast<std::size_t>(
          static_cast<unsigned char>(archive[at + name_length_at]) |
          static_cast<unsigned char>(archive[at + name_length_at + 1]) << 8);
      if (length == name.size() && archive.compare(at + name_at, name.size(), name) == 0) {
        return at;
      }
    }
    return std::string::npos;
  };
  std::vector<std::size_t> starts;
  for (const engine::testing::RawEntry& entry : entries) {
    // Each search begins just past the previous header, so the entries must come in the order of
    // their local records.
    starts.push_back(header_of(std::string_view("PK\x03\x04", 4), 26, 30, entry.name,
                               starts.empty() ? 0 : starts.back() + 1));
    if (starts.back() == std::string::npos) return {};
  }
  // The first central header closes the last local record. With local headers at 0 and 500 and the
  // directory at 900, starts is {0, 500, 900} and the records are bytes 0–499 and 500–899.
  starts.push_back(header_of(std::string_view("PK\x01\x02", 4), 28, 46, entries.front().name,
                             starts.back() + 1));
  if (starts.back() == std::string::npos) return {};
  std::vector<std::string> records;
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    records.push_back(archive.substr(starts[i], starts[i + 1] - starts[i]));
  }
  return records;
}

class ZipShapeTest : public testing::TestWithParam<Shape> {};

// Saves one changed property in an archive of the given shape, then compares the file with its
// earlier state. Entries are compared twice: as libzip reports them, and as raw local records,
// because a rewritten local header or data descriptor need not show in the first comparison.
TEST_P(ZipShapeTest, SavesAndKeepsWhatItDidNotChange) {
  std::vector<ZipMember> members = DiplomaMembers(/*stored=*/false);
  ZipEnd end;
  GetParam().bend(members, end);
  ScratchFolder folder("zip-shapes");
  const std::string path = folder / "diploma.docx";
  WriteBytes(path, BuildZip(members, end));
  std::string comment_before;
  ASSERT_EQ(StrictOpenError(path, &comment_before), "") << "the fixture itself is broken";
  const std::vector<engine::testing::RawEntry> before = engine::testing::ReadRawEntries(path);
  const std::vector<std::string> records_before = LocalRecords(ReadBytes(path), before);
  // LocalRecords gives an empty list when it cannot find a header; stopping here keeps the
  // indexing in the loop below within bounds.
  ASSERT_EQ(records_before.size(), before.size());

  engine::PosixFileSystem fs;
  {
    // The document lives only in this block, so it is destroyed before the saved file is examined.
    auto document = engine::WordPackage::Open(fs, engine::PackageSettings{}, path, "diploma.docx");
    ASSERT_TRUE(document) << document.error().description;
    ASSERT_TRUE((*document)->SetProperty("тема", std::string(kNewTopic)));
    const word::Status saved = (*document)->Save();
    ASSERT_TRUE(saved) << saved.error().description;
  }

  std::string comment_after;
  ASSERT_EQ(StrictOpenError(path, &comment_after), "");
  EXPECT_EQ(comment_after, comment_before);
  const std::vector<engine::testing::RawEntry> after = engine::testing::ReadRawEntries(path);
  ASSERT_EQ(after.size(), before.size());
  const std::vector<std::string> records_after = LocalRecords(ReadBytes(path), after);
  ASSERT_EQ(records_after.size(), after.size());
  // Counts the entries that were really compared. If the save altered every CRC, the loop would
  // check no bytes at all and still pass; the minimum below rules that out.
  int kept = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    ASSERT_EQ(after[i].name, before[i].name) << "the order changed";
    // An entry whose contents the save left alone (same CRC) must be the same bytes.
    if (after[i].crc == before[i].crc) {
      EXPECT_EQ(after[i], before[i]) << before[i].name << " must stay byte-identical";
      EXPECT_TRUE(records_after[i] == records_before[i])
          << "the local header, data or data descriptor of " << before[i].name << " changed";
      ++kept;
    }
  }
  EXPECT_GE(kept, 5) << "most entries are not the save's business";

  // A second open takes the value from the saved file, not from the state of the first document
  // object.
  auto reopened = engine::WordPackage::Open(fs, engine::PackageSettings{}, path, "diploma.docx");
  ASSERT_TRUE(reopened) << reopened.error().description;
  auto topic = (*reopened)->GetProperty("тема");
  ASSERT_TRUE(topic);
  EXPECT_EQ(std::get<std::string>(*topic), kNewTopic);
}

// Without this function the tests would be numbered; with it, a failure names its shape.
INSTANTIATE_TEST_SUITE_P(Shapes, ZipShapeTest, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<Shape>& row) {
                           return std::string(row.param.name);
                         });

// ---- archives that disagree with themselves ------------------------------------------------

std::uint16_t Get16(const std::string& bytes, std::size_t at) {
  // Zip numbers are little-endian: bytes 34 12 give 0x1234. Without the unsigned char casts a byte
  // of 0x80 or more could be sign-extended and spoil the upper half. Nothing checks the range, so
  // both bytes must lie within the archive.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}
std::uint32_t Get32(const std::string& bytes, std::size_t at) {
  // The low half comes first; the high half is widened before the shift so that its top bit stays
  // unsigned.
  return Get16(bytes, at) | static_cast<std::uint32_t>(Get16(bytes, at + 2)) << 16;
}
void Set16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}
void Set32(std::string& bytes, std::size_t at, std::uint32_t value) {
  // Written in the order Get32 reads: low half at at, high half two bytes on.
  Set16(bytes, at, static_cast<std::uint16_t>(value & 0xFFFF));
  Set16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

// Where the records of a well-formed archive stand.
struct Places {
  // All three members are offsets from the start of the archive, and central[i] and local[i]
  // belong to the same entry. They hold only for the bytes they were taken from: inserting
  // something moves all that stands after it.
  std::size_t end = 0;               // the end record
  std::vector<std::size_t> central;  // each central record
  std::vector<std::size_t> local;    // each local header
};
// Must be given the archive before it is bent, since the places are found by following its own
// directory.
Places PlacesOf(const std::string& archive) {
  const std::optional<DirectoryLayout> layout = FindDirectory(archive);
  if (!layout) throw std::runtime_error("the fixture has no end record");
  Places places{layout->end_record, layout->headers, {}};
  for (std::size_t header : places.central) {
    std::uint32_t offset = Get32(archive, header + kCentralLocalOffset);
    // All ones in the 32-bit field says the real offset is in the zip64 extra field. Past the 46
    // fixed bytes and the name come 4 bytes of field id and length and two 8-byte sizes, hence +
    // 20. Only the low half of the 8-byte offset is read, which is enough for archives below 4
    // GiB, and the zip64 field must be the first extra field.
    if (offset == 0xFFFFFFFF) {
      // In the zip64 field, after both sizes (ZipWriter widens all three).
      offset = Get32(archive, header + 46 + Get16(archive, header + kCentralNameLength) + 20);
    }
    places.local.push_back(offset);
  }
  return places;
}

// Local header fields (the central record's are 2 bytes further on, from the version needed).
constexpr std::size_t kLocalMethod = 8;
constexpr std::size_t kLocalCrc = 14;
constexpr std::size_t kLocalCompressedSize = 18;
constexpr std::size_t kLocalSize = 22;
constexpr std::size_t kLocalNameLength = 26;
// The local header's fixed part ends here. The central record's is 46 bytes long, so the shift of
// two bytes does not hold for the name.
constexpr std::size_t kLocalName = 30;
constexpr std::size_t kCentralMethod = 10;
constexpr std::size_t kCentralDate = 14;
constexpr std::size_t kCentralExtraLength = 30;
constexpr std::size_t kCentralCommentLength = 32;
// Counted from the end record's signature; the comment itself begins two bytes later, at 22.
constexpr std::size_t kEndCommentLength = 20;

// The entry the rows bend: the custom properties part, which every open reads (the sample
// keeps Word's order: the main document third, the properties parts after the stories).
constexpr std::size_t kBent = 13;

// One contradiction inside an archive. build acts on the members before packing, for rows that
// need a zip64 field, a descriptor or a comment to damage; bend then edits the finished bytes at
// the places found in them. reason is searched for within the engine's message, so a fragment is
// enough.
struct Incons {
  const char* name;
  const char* reason;                                           // a piece of the engine's message
  std::function<void(std::vector<ZipMember>&, ZipEnd&)> build;  // how the members are made
  std::function<void(std::string&, const Places&)> bend;        // then what is changed
};
void PrintTo(const Incons& row, std::ostream* out) { *out << row.name; }

// A negative delta works through the wrap-around of unsigned arithmetic: the cast keeps the low 32
// bits, so 100 with -1 becomes 99.
void Add32(std::string& bytes, std::size_t at, std::int64_t delta) {
  Set32(bytes, at, static_cast<std::uint32_t>(Get32(bytes, at) + delta));
}
// As Add32, but the sum is cut to 16 bits: 0 with -1 would become 0xFFFF.
void Add16(std::string& bytes, std::size_t at, int delta) {
  Set16(bytes, at, static_cast<std::uint16_t>(Get16(bytes, at) + delta));
}
// For rows whose damage needs no special packing.
const auto kPlain = [](std::vector<ZipMember>&, ZipEnd&) {};

// Each row breaks one agreement and keeps related fields in step, so that the intended check is
// the one that fails. The count rows, for example, change both counts in the end record (offsets 8
// and 10) alike. Where a row changes only the central or only the local copy of a field, the
// difference between the two is the fault. local_filename flips one bit, turning the "d" of
// "docProps" into "D".
const Incons kIncons[] = {
    // The directory holds one record more than the end record counts: read so, the save
    // would drop it.
    {"file_count_low", "больше записей", kPlain,
     [](std::string& a, const Places& p) { Add16(a, p.end + 8, -1), Add16(a, p.end + 10, -1); }},
    {"file_count_high", "меньше записей", kPlain,
     [](std::string& a, const Places& p) { Add16(a, p.end + 8, 1), Add16(a, p.end + 10, 1); }},
    {"file_count_overflow", "много частей", kPlain,
     [](std::string& a, const Places& p) {
       // 0xFFFE is the largest count that is still meant literally; 0xFFFF would point to a zip64
       // end record instead.
       Set16(a, p.end + 8, 0xFFFE), Set16(a, p.end + 10, 0xFFFE);
     }},
    {"archive_comment_longer", "не читается",
     [](std::vector<ZipMember>&, ZipEnd& end) { end.comment = "комментарий"; },
     [](std::string& a, const Places& p) { Add16(a, p.end + kEndCommentLength, 1); }},
    {"archive_comment_shorter", "лишние байты",
     [](std::vector<ZipMember>&, ZipEnd& end) { end.comment = "комментарий"; },
     [](std::string& a, const Places& p) { Add16(a, p.end + kEndCommentLength, -1); }},
    {"bytes_after_the_end_record", "лишние байты", kPlain,
     [](std::string& a, const Places&) { a += "appended"; }},
    {"eocd_magic_bad", "не читается", kPlain,
     [](std::string& a, const Places& p) { a[p.end + 1] = 'X'; }},
    {"directory_offset_early", "не кончается", kPlain,
     [](std::string& a, const Places& p) { Add32(a, p.end + kEndDirectoryOffset, -1); }},
    {"directory_size_short", "не кончается", kPlain,
     [](std::string& a, const Places& p) { Add32(a, p.end + kEndDirectorySize, -1); }},
    {"central_magic_bad", "подписи", kPlain,
     [](std::string& a, const Places& p) { a[p.central[kBent] + 2] = 'X'; }},
    {"central_file_comment_longer", "длиннее оглавления", kPlain,
     [](std::string& a, const Places& p) {
       // The last record is taken because nothing follows it in the directory: one more comment
       // byte reaches past the directory's end, not into another record.
       Add16(a, p.central.back() + kCentralCommentLength, 1);
     }},
    {"central_compression_method", "не совпадает", kPlain,
     [](std::string& a, const Places& p) { Set16(a, p.central[kBent] + kCentralMethod, 0); }},
    {"central_date", "не совпадает", kPlain,
     [](std::string& a, const Places& p) { Add16(a, p.central[kBent] + kCentralDate, 1); }},
    {"central_crc", "не совпадает", kPlain,
     [](std::string& a, const Places& p) { Add32(a, p.central[kBent] + kCentralCrc, 1); }},
    {"central_compsize_smaller", "не совпадает", kPlain,
     [](std::string& a, const Places& p) {
       Add32(a, p.central[kBent] + kCentralCompressedSize, -1);
     }},
    {"central_compsize_larger", "не совпадает", kPlain,
     [](std::string& a, const Places& p) {
       Add32(a, p.central[kBent] + kCentralCompressedSize, 1);
     }},
    {"central_compsize_past_the_directory", "заходят на оглавление", kPlain,
     [](std::string& a, const Places& p) {
       // A size equal to the whole archive's is too large wherever the data begins, so the entry
       // must run into the directory.
       Set32(a, p.central[kBent] + kCentralCompressedSize, static_cast<std::uint32_t>(a.size()));
     }},
    {"central_size_larger", "не совпадает", kPlain,
     [](std::string& a, const Places& p) { Add32(a, p.central[kBent] + kCentralSize, 1); }},
    {"central_extra_field_size_wrong", "дополнительных полей",
     [](std::vector<ZipMember>& members, ZipEnd&) { members[kBent].zip64 = true; },
     [](std::string& a, const Places& p) {
       // The first extra field stands right after the name: two bytes of id, then two of length.
       // Raising that length by 2 makes the field claim more than the extra area holds, while the
       // area's own total stays as it was.
       const std::size_t extra =
           p.central[kBent] + kCentralName + Get16(a, p.central[kBent] + kCentralNameLength);
       Add16(a, extra + 2, 2);
     }},
    {"central_extra_field_cut", "дополнительных полей",
     [](std::vector<ZipMember>& members, ZipEnd&) { members[kBent].zip64 = true; },
     [](std::string& a, const Places& p) {
       // The extra fields' total says 5 bytes more than their one field holds.
       const std::size_t header = p.central[kBent];
       const std::size_t extra = header + kCentralName + Get16(a, header + kCentralNameLength);
       const std::size_t length = Get16(a, header + kCentralExtraLength);
       a.insert(extra + length, "\x01\x02\x03\x04\x05", 5);
       Add16(a, header + kCentralExtraLength, 5);
       Add32(a, p.end + 5 + kEndDirectorySize, 5);  // the end record moved on by 5
     }},
    {"local_magic_bad", "нет локального заголовка", kPlain,
     [](std::string& a, const Places& p) { a[p.local[kBent] + 3] = 'X'; }},
    {"local_compression_method", "не совпадает", kPlain,
     [](std::string& a, const Places& p) { Set16(a, p.local[kBent] + kLocalMethod, 0); }},
    {"local_crc", "не совпадает", kPlain,
     [](std::string& a, const Places& p) { Add32(a, p.local[kBent] + kLocalCrc, 1); }},
    {"local_compsize_smaller", "не совпадает", kPlain,
     [](std::string& a, const Places& p) { Add32(a, p.local[kBent] + kLocalCompressedSize, -1); }},
    {"local_size_larger", "не совпадает", kPlain,
     [](std::string& a, const Places& p) { Add32(a, p.local[kBent] + kLocalSize, 1); }},
    {"local_filename", "не совпадает", kPlain,
     [](std::string& a, const Places& p) { a[p.local[kBent] + kLocalName] ^= 0x20; }},
    {"local_filename_short", "не совпадает", kPlain,
     [](std::string& a, const Places& p) { Add16(a, p.local[kBent] + kLocalNameLength, -1); }},
    {"local_filename_long", "не совпадает", kPlain,
     [](std::string& a, const Places& p) { Add16(a, p.local[kBent] + kLocalNameLength, 1); }},
    {"local_extra_field_size_wrong", "дополнительных полей",
     [](std::vector<ZipMember>& members, ZipEnd&) { members[kBent].zip64 = true; },
     [](std::string& a, const Places& p) {
       // The same damage as in the central row, but in the local header, whose name starts at 30
       // and which has its own copy of the extra fields.
       const std::size_t extra =
           p.local[kBent] + kLocalName + Get16(a, p.local[kBent] + kLocalNameLength);
       Add16(a, extra + 2, 2);
     }},
    {"local_data_descriptor_with_other_sizes", "не совпадает",
     [](std::vector<ZipMember>& members, ZipEnd&) { members[kBent].data_descriptor = true; },
     [](std::string& a, const Places& p) { Set32(a, p.local[kBent] + kLocalSize, 1); }},
    {"aes_method_without_its_field", "дополнительных полей", kPlain,
     [](std::string& a, const Places& p) {
       // Set in both headers so that the methods agree. What remains wrong is that the AES method
       // needs an extra field giving its details, and this entry has none.
       Set16(a, p.local[kBent] + kLocalMethod, 99);
       Set16(a, p.central[kBent] + kCentralMethod, 99);
     }},
    {"name_flagged_utf8_but_not", "UTF-8", kPlain,
     [](std::string& a, const Places& p) {
       // The byte FF cannot occur in UTF-8. Both copies of the name get it, so they still match
       // and only the encoding is at fault.
       a[p.local[kBent] + kLocalName] = '\xFF';
       a[p.central[kBent] + kCentralName] = '\xFF';
     }},
};

class ZipInconsistencyTest : public testing::TestWithParam<Incons> {};

// Packs a good archive, bends it, and checks that libzip and the engine both refuse the result.
// The strict open before the bend proves that the refusal comes from the row's change and not from
// the packing.
TEST_P(ZipInconsistencyTest, WhatLibzipRefusesTheEngineRefusesSayingWhy) {
  const Incons& row = GetParam();
  std::vector<ZipMember> members = DiplomaMembers(/*stored=*/false);
  ZipEnd end;
  row.build(members, end);
  // The rows reach their entry by index alone; if the sample's order changed, they would silently
  // bend some other part.
  ASSERT_EQ(members[kBent].name, "docProps/custom.xml");
  std::string archive = BuildZip(members, end);
  ScratchFolder folder("zip-incons");
  const std::string path = folder / "diploma.docx";
  WriteBytes(path, archive);
  ASSERT_EQ(StrictOpenError(path, nullptr), "") << "the fixture is broken before the bend";
  // The places are worked out before bend runs, so they describe the archive as it was; a row that
  // inserts bytes has to correct for the shift itself.
  row.bend(archive, PlacesOf(archive));
  WriteBytes(path, archive);
  // Keeps the table honest: a row that libzip accepts would not show that the engine is as strict.
  ASSERT_NE(StrictOpenError(path, nullptr), "") << "libzip accepts the bent archive";

  engine::PosixFileSystem fs;
  auto document = engine::WordPackage::Open(fs, engine::PackageSettings{}, path, "diploma.docx");
  ASSERT_FALSE(document) << "the engine reads an archive libzip refuses";
  // The refusal must come for the row's own reason; an error about something else fails here and
  // prints the message it gave.
  EXPECT_NE(document.error().description.find(row.reason), std::string::npos)
      << document.error().description;
  // archive holds the bent bytes, so this also catches an open that repairs or rewrites the file
  // before refusing it.
  EXPECT_EQ(ReadBytes(path), archive) << "a refused open changed the file";
}

INSTANTIATE_TEST_SUITE_P(Archives, ZipInconsistencyTest, testing::ValuesIn(kIncons),
                         [](const testing::TestParamInfo<Incons>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace torture
