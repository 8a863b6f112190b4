// Parts compressed in blocks on several threads: one raw deflate stream that inflates to the
// bytes written, with their CRC, and the same bytes whatever the number of threads and however
// the writer cuts its output.

#include "engine/zip/DeflatedPart.h"

#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace engine {
namespace {

// Markup-like text: repeated words and tags, as a story part holds, seeded for the same bytes.
std::string Text(std::size_t size) {
  static const std::vector<std::string> pieces = {
      "<w:r><w:rPr><w:lang w:val=\"ru-RU\"/></w:rPr><w:t>",
      "Пояснительная записка ",
      "</w:t></w:r>",
      "<w:p w:rsidR=\"00A1\">",
      " xml:space=\"preserve\"",
      "диплом ",
      "12345 "};
  std::mt19937 random(18);
  std::string text;
  while (text.size() < size) text += pieces[random() % pieces.size()];
  text.resize(size);
  return text;
}

std::string Inflate(const std::string& compressed, std::size_t size) {
  std::string out(size + 1, '\0');
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);  // one stream, ended once, at its end
  EXPECT_EQ(stream.avail_in, 0u);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return out;
}

DeflatedPart Compress(const std::string& text, std::size_t piece, unsigned threads) {
  DeflateStream stream(1, threads);
  for (std::size_t at = 0; at < text.size(); at += piece) {
    stream.Write(text.data() + at, std::min(piece, text.size() - at));
  }
  word::Result<DeflatedPart> part = stream.Finish();
  EXPECT_TRUE(part.has_value());
  return part ? std::move(*part) : DeflatedPart{};
}

struct BlockCase {
  const char* name;
  std::size_t size;
  std::size_t piece;  // how much each write hands over
};
void PrintTo(const BlockCase& row, std::ostream* out) { *out << row.name; }

class DeflateBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(DeflateBlocks, OneStreamTheSameOnAnyNumberOfThreads) {
  const BlockCase& row = GetParam();
  const std::string text = Text(row.size);
  const DeflatedPart alone = Compress(text, row.piece, 1);
  const DeflatedPart shared = Compress(text, row.piece, 4);
  EXPECT_EQ(alone.compressed, shared.compressed);
  EXPECT_EQ(shared.size, text.size());
  EXPECT_EQ(shared.crc,
            static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(text.data()),
                                             static_cast<uInt>(text.size()))));
  EXPECT_EQ(Inflate(shared.compressed, text.size()), text);
  // Cut the same text differently: the blocks, and so the bytes, stay the same.
  EXPECT_EQ(Compress(text, 4099, 3).compressed, shared.compressed);
}

constexpr std::size_t kBlock = kDeflateBlockSize;
INSTANTIATE_TEST_SUITE_P(
    Sizes, DeflateBlocks,
    ::testing::Values(BlockCase{"empty", 0, 1}, BlockCase{"small_bytewise", 1000, 1},
                      BlockCase{"one_block_exactly", kBlock, kBlock},
                      BlockCase{"one_block_and_a_byte", kBlock + 1, kBlock},
                      BlockCase{"blocks_in_block_writes", 3 * kBlock, kBlock},
                      BlockCase{"many_blocks_in_odd_writes", 9 * kBlock + 12345, 65537},
                      BlockCase{"many_blocks_in_one_write", 9 * kBlock + 7, 9 * kBlock + 7}),
    [](const auto& row) { return std::string(row.param.name); });

// Each thread keeps its deflate state from part to part: what it compressed before, and at
// which level, must leave no trace in the next part's bytes.
TEST(DeflateBlocks, APartComesOutTheSameAfterOthersOnTheSameThread) {
  const std::string part = Text(5000);
  const std::string other = Text(kDeflateBlockSize / 2).substr(777);
  const auto compress_at = [](const std::string& text, int level) {
    DeflateStream stream(level, 1);
    stream.Write(text.data(), text.size());
    word::Result<DeflatedPart> done = stream.Finish();
    EXPECT_TRUE(done.has_value());
    return done ? done->compressed : std::string();
  };
  std::string fresh;
  std::thread([&] { fresh = compress_at(part, 1); }).join();  // a thread that compressed nothing
  std::string after_level_9;
  std::string after_same_level;
  std::thread([&] {
    (void)compress_at(other, 9);
    after_level_9 = compress_at(part, 1);
    (void)compress_at(other, 1);
    after_same_level = compress_at(part, 1);
  }).join();
  ASSERT_FALSE(fresh.empty());
  EXPECT_EQ(after_level_9, fresh);
  EXPECT_EQ(after_same_level, fresh);
  EXPECT_EQ(Inflate(after_same_level, part.size()), part);
}

TEST(DeflateBlocks, CompressesNearlyAsWellAsOneStream) {
  // Each block is primed with the 32 KiB before it: cutting costs little.
  const std::string text = Text(12 * kBlock);
  const DeflatedPart blocks = Compress(text, text.size(), 4);
  z_stream stream{};
  ASSERT_EQ(deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string whole(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(whole.data());
  stream.avail_out = static_cast<uInt>(whole.size());
  ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  const double one_stream = static_cast<double>(stream.total_out);
  deflateEnd(&stream);
  EXPECT_LT(static_cast<double>(blocks.compressed.size()), one_stream * 1.02);
}

}  // namespace
}  // namespace engine
