#pragma once

// A zip archive read from an open file or from memory. It reads only the directory when
// opened; an entry is inflated on request, within the limits. Commit writes a new archive in
// which the changed entries are replaced and every other one is copied byte for byte (its
// local header, compressed data and data descriptor), every entry keeping its place in the
// directory and, unless the replaced ones are large (kCompressAlongsideBytes), in the file;
// then it renames the new archive into place; afterwards the archive reads the new file.

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/Limits.h"
#include "engine/zip/ArchiveSource.h"
#include "engine/zip/DeflatedPart.h"
#include "engine/zip/ZipFormat.h"
#include "io/FileSystem.h"
#include "word/Error.h"

namespace engine {

struct ZipEntry {
  std::string name;
  std::uint64_t size = 0;             // uncompressed, as the directory says
  std::uint64_t compressed_size = 0;  // as the directory says
  std::size_t index = 0;              // in the central directory
};

// One change of a commit: new contents for an entry (replaced in place, or added at the
// end), given as bytes or as a writer that produces them while they are compressed; with
// neither, the entry is removed.
struct ZipChange {
  std::string name;
  std::optional<std::string> contents;
  std::function<void(ByteSink&)> write;

  static ZipChange Replace(std::string name, std::string contents) {
    return ZipChange{std::move(name), std::move(contents), {}};
  }
  static ZipChange Stream(std::string name, std::function<void(ByteSink&)> write) {
    return ZipChange{std::move(name), std::nullopt, std::move(write)};
  }
  static ZipChange Remove(std::string name) { return ZipChange{std::move(name), std::nullopt, {}}; }
};

// Whether name (a zip entry name, without the leading slash) is a valid part name: non-empty
// UTF-8 segments, none ending in a dot, without control characters, backslashes, '?', '#' or
// '%', and no ':' in the first.
bool IsValidPartName(std::string_view name);

// Which error a part over its size limit gives.
enum class SizeLimitKind { kPart, kPropertiesPart };

// From this much (uncompressed, as stored before) in the entries a commit replaces, they are
// compressed on a thread while the other entries are copied, and stored after them.
inline constexpr std::uint64_t kCompressAlongsideBytes = 4 << 20;

class ZipArchive {
 public:
  // Opens the archive in the open file fd (which the archive then owns and closes).
  [[nodiscard]] static word::Result<std::unique_ptr<ZipArchive>> OpenFile(
      FileSystem& fs, const Limits& limits, int fd, const FileInfo& info, std::string display_name);
  // Opens an archive held in memory.
  [[nodiscard]] static word::Result<std::unique_ptr<ZipArchive>> OpenMemory(
      FileSystem& fs, const Limits& limits, std::string bytes, std::string display_name);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  const std::vector<ZipEntry>& Entries() const { return entries_; }
  // The entry of that exact name, or nullptr.
  const ZipEntry* Find(std::string_view name) const;
  // The entry whose name equals name ignoring ASCII case, as part names compare; or nullptr.
  const ZipEntry* FindPart(std::string_view name) const;

  // Inflates entry, refusing it when its size or compression ratio is over the limits.
  [[nodiscard]] word::Result<std::string> Read(const ZipEntry& entry, SizeLimitKind kind) const;

  // Writes the archive with changes to target; deflate_level (1 to 9) for changed entries.
  // On success the archive reads the new file; on failure nothing on disk has changed, no
  // temporary file is left and the archive reads what it read before. Should the file
  // that was just written (or kept) not open again, the save still counts as done (or
  // failed) as it did, and every later read gives that error.
  // The changes' contents are released as soon as they are compressed.
  [[nodiscard]] word::Status Commit(std::vector<ZipChange> changes, const SaveTarget& target,
                                    int deflate_level);

  // The file the archive reads, when it reads one.
  std::optional<FileInfo> FileVersion() const;

 private:
  ZipArchive(FileSystem& fs, const Limits& limits, std::string display_name);
  // What a commit makes of each entry (kept, replaced by change i, removed) and the new
  // entries, with the changes compressed.
  struct Plan {
    std::vector<std::optional<std::size_t>> replacement;
    std::vector<bool> removed;
    std::vector<std::size_t> added;
    std::vector<std::optional<DeflatedPart>> deflated;
  };
  enum class Damage { kHeader, kSize, kCrc, kData };

  [[nodiscard]] word::Status Attach();
  [[nodiscard]] word::Status ReadDirectory();
  // Refuses an entry whose local header disagrees with its central record, or whose header
  // and data reach into the directory at directory_offset.
  [[nodiscard]] word::Status CheckLocalHeader(const zip::CentralRecord& record,
                                              std::uint64_t directory_offset) const;
  [[nodiscard]] word::Status Inflate(const ZipEntry& entry, std::uint64_t data_start,
                                     std::string& contents) const;
  // Inflates a sound entry in one piece (libdeflate): true when done, false for any other
  // entry (the streaming inflate then gives the reason); a failed read is an error.
  [[nodiscard]] word::Result<bool> InflateWhole(const zip::CentralRecord& record,
                                                std::uint64_t data_start,
                                                std::string& contents) const;
  // What becomes of each entry, nothing compressed yet.
  [[nodiscard]] word::Result<Plan> PlanChanges(const std::vector<ZipChange>& changes) const;
  // Compresses the changes' contents into deflated, by change; reads nothing of the archive,
  // so that it may run beside the copying of the entries that stay.
  [[nodiscard]] static word::Status Compress(std::vector<ZipChange>& changes, int deflate_level,
                                             std::vector<std::optional<DeflatedPart>>& deflated);
  // Whether the entries a plan replaces are large enough to be compressed beside the copying.
  bool CompressAlongside(const Plan& plan) const;
  // Writes the new archive into the source's temporary file. With compressing (the plan's
  // parts being compressed on a thread), the replaced entries are written after all others.
  [[nodiscard]] word::Status WriteArchive(const std::vector<ZipChange>& changes, Plan& plan,
                                          std::future<word::Status>* compressing);
  // Copies the local header, data and data descriptor of entry index as they are.
  [[nodiscard]] word::Status CopyEntry(std::size_t index);
  word::Error Damaged(const ZipEntry& entry, Damage damage) const;
  [[nodiscard]] word::Status CheckAttached() const;
  // Gives up reading after a failed re-open; every later call fails with why.
  void Detach(word::Error why);

  FileSystem& fs_;
  Limits limits_;
  std::string display_name_;
  int fd_ = -1;
  FileInfo info_;
  std::string bytes_;
  bool in_memory_ = false;
  std::unique_ptr<ArchiveSource> source_;
  bool attached_ = false;
  std::optional<word::Error> detached_;  // why nothing can be read after a commit
  std::string comment_;                  // the archive's comment, kept by a commit
  std::vector<zip::CentralRecord> records_;
  std::vector<ZipEntry> entries_;
  std::unordered_map<std::string, std::size_t> by_name_;
  std::unordered_map<std::string, std::size_t> by_part_name_;
};

}  // namespace engine
