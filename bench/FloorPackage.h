// The least a save of a package with a few rewritten parts must do, for the floor programs
// (bench_floor_parallel, bench_batch_floor): the zip directory read, the unchanged entries
// copied by the kernel, the rewritten ones inflated and deflated again (the same bytes), a new
// central directory. It checks only what it needs to find the entries and the CRC of what it
// inflates: the documents are the benchmark's own. It does not do zip64, encryption or
// anything a title page does not need.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "WorkPool.h"

struct FloorEntry {
  std::string name;
  std::string central;  // the central directory record as read: fixed part, name, extra, comment
  std::uint64_t local_offset = 0;
  std::uint64_t stored_end = 0;  // where its bytes end: the next local header or the directory
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::uint16_t method = 0;
};

struct FloorDirectory {
  std::vector<FloorEntry> entries;  // in the order of the central directory
  std::uint64_t directory_offset = 0;
  std::string comment;
};

// Reads the directory of the package open on fd; false with a message in error when it is
// not a zip this code can copy (zip64, no end record, a record past the end).
[[nodiscard]] bool ReadFloorDirectory(int fd, std::uint64_t file_size, FloorDirectory& directory,
                                      std::string& error);

// Writes into `to` (empty, positioned at 0) the package of `from` with each entry named in
// `rewritten` inflated and deflated again at level 1 in blocks of kFloorBlock bytes. The
// unchanged entries come first, copied by copy_file_range on the calling thread while `pool`
// inflates and deflates; the rewritten ones follow, then the central directory in the old
// order. A pool without threads does all of it on the calling thread. False with a message in
// error on a failed call, a missing entry or a CRC that does not match.
[[nodiscard]] bool RewriteFloorPackage(int from, const FloorDirectory& directory,
                                       const std::set<std::string>& rewritten, int to,
                                       WorkPool& pool, std::string& error);

inline constexpr std::size_t kFloorBlock = 256 * 1024;

// The folder that holds path ("." for a bare name).
[[nodiscard]] std::string FolderOf(const std::string& path);
