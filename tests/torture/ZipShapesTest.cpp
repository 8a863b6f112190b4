// Zip files as other programs write them — data descriptors after the data, zip64 fields for
// small sizes, a zip64 end record, an archive comment, names without the UTF-8 flag, stored
// entries — are saved as well as Word's own: libzip's strictest check passes on the result,
// every entry the save did not change keeps its compressed bytes, CRC and extra fields, the
// comment stays, and the new value reads back.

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
#include "engine/io/FileSystem.h"

namespace torture {
namespace {

constexpr const char* kNewTopic = "Проверка записи архива";

struct Shape {
  const char* name;
  std::function<void(std::vector<ZipMember>&, ZipEnd&)> bend;
};
void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }

std::vector<ZipMember> DiplomaMembers(bool stored) {
  const std::string good = ReadBytes(std::string(TITLEPAGE_SOURCE_DIR) + "/examples/diploma.docx");
  std::vector<ZipMember> members;
  for (const auto& [name, contents] : ReadParts(good)) {
    members.push_back(stored ? StoredMember(name, contents) : DeflatedMember(name, contents));
  }
  return members;
}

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
    zip_error_t why;
    zip_error_init_with_code(&why, error);
    std::string text = zip_error_strerror(&why);
    zip_error_fini(&why);
    return text;
  }
  int length = 0;
  const char* text = zip_get_archive_comment(archive, &length, ZIP_FL_ENC_RAW);
  if (comment != nullptr) *comment = text != nullptr ? std::string(text, length) : std::string();
  zip_discard(archive);
  return {};
}

// The byte ranges of the entries' local records (header, data, data descriptor) of an archive
// whose records stand one after the other, found by their names; empty when one is not found.
std::vector<std::string> LocalRecords(const std::string& archive,
                                      const std::vector<engine::testing::RawEntry>& entries) {
  const auto header_of = [&](std::string_view signature, std::size_t name_length_at,
                             std::size_t name_at, const std::string& name,
                             std::size_t from) -> std::size_t {
    for (std::size_t at = archive.find(signature, from); at != std::string::npos;
         at = archive.find(signature, at + 1)) {
      if (at + name_at + name.size() > archive.size()) break;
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
    starts.push_back(header_of(std::string_view("PK\x03\x04", 4), 26, 30, entry.name,
                               starts.empty() ? 0 : starts.back() + 1));
    if (starts.back() == std::string::npos) return {};
  }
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
  ASSERT_EQ(records_before.size(), before.size());

  engine::PosixFileSystem fs;
  {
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

  auto reopened = engine::WordPackage::Open(fs, engine::PackageSettings{}, path, "diploma.docx");
  ASSERT_TRUE(reopened) << reopened.error().description;
  auto topic = (*reopened)->GetProperty("тема");
  ASSERT_TRUE(topic);
  EXPECT_EQ(std::get<std::string>(*topic), kNewTopic);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ZipShapeTest, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<Shape>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace torture
