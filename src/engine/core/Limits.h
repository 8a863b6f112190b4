#pragma once

// Bounds that keep a hostile file from exhausting memory or time. Each has its own error.

#include <cstdint>

namespace engine {

struct Limits {
  // Uncompressed bytes of any one part the engine inflates (story parts, content types,
  // relationships).
  std::uint64_t max_part_size = 128ull << 20;
  // Uncompressed size over compressed size of a part, checked before inflating parts of at
  // least ratio_floor bytes. Deflate cannot pass about 1030; ordinary text stays near 10,
  // but markup repeated a million times reaches 700, so smaller parts are let through: the
  // size limit bounds them anyway.
  std::uint64_t max_compression_ratio = 500;
  std::uint64_t ratio_floor = 16ull << 20;
  // Entries of the zip directory.
  std::uint64_t max_entries = 20000;
  // Uncompressed bytes of the custom properties part.
  std::uint64_t max_properties_part_size = 10ull << 20;
  // Properties in the custom properties part.
  std::uint64_t max_properties = 10000;
};

}  // namespace engine
