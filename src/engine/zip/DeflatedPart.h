#pragma once

// A part compressed by the engine (raw deflate, as a zip entry holds it), at the level the
// caller chooses; a large part is compressed while it is serialised, never held whole as
// text. A part longer than one block is cut into blocks that are compressed on several
// threads and joined into one deflate stream: each block but the last ends on a byte
// boundary (a sync flush) and is primed with the 32 KiB before it, so the stream reads as
// one and compresses nearly as well. The blocks are the same whatever the number of threads,
// so the same part always gives the same bytes.

#include <cstdint>
#include <deque>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/ByteSink.h"
#include "word/Error.h"

namespace engine {

struct DeflatedPart {
  std::string compressed;  // raw deflate, no zlib header
  std::uint32_t crc = 0;   // of the uncompressed bytes
  std::uint64_t size = 0;  // uncompressed
};

// Uncompressed bytes of one block; a part no longer than this is compressed on the calling
// thread.
inline constexpr std::size_t kDeflateBlockSize = 256 << 10;

// One block compressed, or why not.
struct DeflatedBlock {
  std::string compressed;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  bool ok = false;
};

// Compresses what is written to it, as it comes.
class DeflateStream final : public ByteSink {
 public:
  // level: 1 fastest to 9 smallest; threads: how many blocks are compressed at once (1
  // keeps everything on the calling thread; 0 picks one from the machine).
  explicit DeflateStream(int level, unsigned threads = 0);
  ~DeflateStream();
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;

  void Write(const void* data, std::size_t size) override;
  // Ends the stream; fails when memory ran out on the way.
  [[nodiscard]] word::Result<DeflatedPart> Finish();

 private:
  // Hands the full block on (last: the end of the part) and starts the next.
  void Submit(bool last);
  // Appends the oldest block in flight to the part.
  void Collect();

  int level_;
  unsigned threads_;        // 0 until a part of several blocks asks the machine
  std::string block_;       // input of the block being filled
  std::string dictionary_;  // the last 32 KiB before it
  std::deque<std::future<DeflatedBlock>> in_flight_;
  std::vector<std::string> done_;  // the blocks compressed so far, in order
  std::uint64_t compressed_size_ = 0;
  DeflatedPart part_;
  bool failed_ = false;
};

// Compresses contents at level.
[[nodiscard]] word::Result<DeflatedPart> Deflate(std::string_view contents, int level);

}  // namespace engine
