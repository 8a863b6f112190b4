// A deflated entry is inflated in one piece when it is sound, and by the stream when it is not,
// which names what is wrong: the same contents and the same reasons either way, for a small
// entry and for one of several megabytes.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "ZipWriter.h"
#include "engine/core/Limits.h"
#include "engine/zip/ZipArchive.h"
#include "io/FileSystem.h"

namespace torture {
namespace {

// Appends numbered runs until the text is long enough, then cuts it to exactly size bytes. The
// last run may end inside a tag or a two-byte letter, which does no harm, as the result is only
// compared byte for byte.
std::string Text(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) {
    text += "<w:r><w:t>Строка " + std::to_string(i * 7919 % 100003) + "</w:t></w:r>";
  }
  text.resize(size);
  return text;
}

struct InflateCase {
  const char* name;
  // Runs on the member after it is deflated and before the archive is built, so data, size and crc
  // can be made to disagree.
  std::function<void(ZipMember&)> bend;
  const char* reason;  // in the error; nullptr: reads back as written
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// InflateCase.
void PrintTo(const InflateCase& row, std::ostream* out) { *out << row.name; }

class Inflate : public ::testing::TestWithParam<std::tuple<InflateCase, std::size_t>> {};

TEST_P(Inflate, SoundEntriesReadBackAndBrokenOnesSayWhy) {
  const auto& [row, size] = GetParam();
  const std::string contents = Text(size);
  ZipMember member = DeflatedMember("word/document.xml", contents);
  row.bend(member);
  engine::PosixFileSystem fs;
  auto archive = engine::ZipArchive::OpenMemory(fs, engine::Limits{}, BuildZip({member}), "t.docx");
  // Even a bent member must open: the faults are expected from Read, not from here.
  ASSERT_TRUE(archive) << archive.error().description;
  const engine::ZipEntry* entry = (*archive)->Find("word/document.xml");
  ASSERT_NE(entry, nullptr);
  word::Result<std::string> read = (*archive)->Read(*entry, engine::SizeLimitKind::kPart);
  if (row.reason == nullptr) {
    ASSERT_TRUE(read) << read.error().description;
    EXPECT_EQ(*read, contents);
  } else {
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().description.find(row.reason), std::string::npos)
        << read.error().description;
  }
}

// Seven cases at two sizes give 14 tests. In 0xFF the low three bits mark a final block of type 3,
// which deflate reserves. A stream cut in half is expected to fail on its size, not as corrupt
// data.
INSTANTIATE_TEST_SUITE_P(
    Entries, Inflate,
    ::testing::Combine(
        ::testing::Values(
            InflateCase{"sound", [](ZipMember&) {}, nullptr},
            InflateCase{"trailing_bytes_after_the_stream",
                        [](ZipMember& m) { m.data += "PK-garbage"; }, nullptr},
            InflateCase{"directory_size_one_more", [](ZipMember& m) { m.size += 1; },
                        "размер части"},
            InflateCase{"directory_size_one_less", [](ZipMember& m) { m.size -= 1; },
                        "размер части"},
            InflateCase{"stream_cut_short", [](ZipMember& m) { m.data.resize(m.data.size() / 2); },
                        "размер части"},
            InflateCase{"reserved_block_type",
                        [](ZipMember& m) { m.data[0] = static_cast<char>(0xFF); }, "испорчены"},
            InflateCase{"wrong_crc", [](ZipMember& m) { m.crc ^= 1; }, "контрольная сумма"}),
        ::testing::Values(std::size_t{5000}, std::size_t{3} << 20)),
    [](const auto& row) {
      // Test names must be unique and hold only letters, digits and underscores, so the size is
      // added: sound_5000 and sound_3145728.
      return std::string(std::get<0>(row.param).name) + "_" +
             std::to_string(std::get<1>(row.param));
    });

}  // namespace
}  // namespace torture
