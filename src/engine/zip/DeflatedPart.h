#pragma once

// A part compressed by the engine (raw deflate, as a zip entry holds it), at the level the
// caller chooses; a large part is compressed while it is serialised, never held whole as
// text.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/ByteSink.h"
#include "word/Error.h"

struct z_stream_s;

namespace engine {

struct DeflatedPart {
  std::string compressed;  // raw deflate, no zlib header
  std::uint32_t crc = 0;   // of the uncompressed bytes
  std::uint64_t size = 0;  // uncompressed
};

// Compresses what is written to it, as it comes.
class DeflateStream final : public ByteSink {
 public:
  // level: 1 fastest to 9 smallest.
  explicit DeflateStream(int level);
  ~DeflateStream();
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;

  void Write(const void* data, std::size_t size) override;
  // Ends the stream; fails when zlib ran out of memory on the way.
  [[nodiscard]] word::Result<DeflatedPart> Finish();

 private:
  bool Pump(int flush);

  std::unique_ptr<z_stream_s> stream_;  // zlib's state, which only the .cpp file knows
  DeflatedPart part_;
  bool ready_ = false;
  bool failed_ = false;
};

// Compresses contents at level.
[[nodiscard]] word::Result<DeflatedPart> Deflate(std::string_view contents, int level);

}  // namespace engine
