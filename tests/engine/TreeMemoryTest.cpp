// Memory of parsed trees: every piece aligned as malloc aligns, writable to its last byte and
// apart from every other live piece, whatever its size and however pieces are freed; memory
// from malloc handed to it is freed as malloc's; trees parse and serialise on it from threads
// at once.

#include "engine/core/TreeMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/Xml.h"

namespace engine {
namespace {

struct SizeCase {
  const char* name;
  std::size_t size;
  int count;
};
void PrintTo(const SizeCase& row, std::ostream* out) { *out << row.name; }

class TreeMemoryPieces : public ::testing::TestWithParam<SizeCase> {};

TEST_P(TreeMemoryPieces, AreAlignedWritableAndApart) {
  const SizeCase& row = GetParam();
  std::vector<std::pair<unsigned char*, std::size_t>> pieces;
  for (int i = 0; i < row.count; ++i) {
    auto* piece = static_cast<unsigned char*>(AllocateTreeMemory(row.size));
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(piece) % 16, 0u);
    std::memset(piece, i & 0xFF, row.size);
    pieces.emplace_back(piece, row.size);
  }
  // Each keeps what was written into it: no two overlap.
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto [piece, size] = pieces[i];
    if (size == 0) continue;
    EXPECT_EQ(piece[0], static_cast<unsigned char>(i & 0xFF)) << "piece " << i;
    EXPECT_EQ(piece[size - 1], static_cast<unsigned char>(i & 0xFF)) << "piece " << i;
  }
  // Freed out of order, every other one first.
  for (std::size_t i = 0; i < pieces.size(); i += 2) FreeTreeMemory(pieces[i].first);
  for (std::size_t i = 1; i < pieces.size(); i += 2) FreeTreeMemory(pieces[i].first);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TreeMemoryPieces,
    ::testing::Values(SizeCase{"empty_pieces", 0, 10}, SizeCase{"odd_small_pieces", 13, 1000},
                      SizeCase{"pages_of_a_tree_over_several_chunks", 32 << 10, 400},
                      SizeCase{"the_largest_shared_piece", 1 << 20, 9},
                      SizeCase{"pieces_with_a_chunk_of_their_own", (5 << 20) + 3, 3}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(TreeMemory, MemoryFromMallocIsFreedAsMallocs) {
  // What pugixml took from malloc before it was pointed here comes back the same way.
  for (int i = 0; i < 100; ++i) FreeTreeMemory(std::malloc(static_cast<std::size_t>(64 + i)));
  FreeTreeMemory(nullptr);
  void* ours = AllocateTreeMemory(100);
  ASSERT_NE(ours, nullptr);
  FreeTreeMemory(ours);
}

TEST(TreeMemory, TreesParseAndSerialiseOnItFromThreadsAtOnce) {
  std::string story = "<w:document xmlns:w=\"urn:w\"><w:body>";
  for (int i = 0; i < 20000; ++i)
    story += "<w:p w:a=\"" + std::to_string(i) + "\"><w:t>т</w:t></w:p>";
  story += "</w:body></w:document>";
  std::vector<std::thread> threads;
  std::vector<int> same(6, 0);
  for (std::size_t t = 0; t < same.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        auto part = ParseXml(story);
        if (part && SerializeRaw(**part) == story) ++same[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < same.size(); ++t) EXPECT_EQ(same[t], 3) << "thread " << t;
}

}  // namespace
}  // namespace engine
