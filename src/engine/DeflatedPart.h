#pragma once

// A part compressed by the engine itself (raw deflate at a level of its choosing) and a
// libzip source that hands it over as already compressed, so that libzip writes the bytes
// as they are. libzip 1.7 ignores the level asked for an entry that was deflated before and
// deflates at its slowest level; this way the level is ours, and a large part is compressed
// while it is serialised, never held whole as text.

#include <cstdint>
#include <string>
#include <string_view>

#include <zip.h>
#include <zlib.h>
#include <pugixml.hpp>

#include "word/Error.h"

namespace engine {

struct DeflatedPart {
  std::string compressed;  // raw deflate, no zlib header
  std::uint32_t crc = 0;   // of the uncompressed bytes
  std::uint64_t size = 0;  // uncompressed
};

// Compresses what is written to it, as it comes.
class DeflateStream final : public pugi::xml_writer {
 public:
  // level: 1 fastest to 9 smallest.
  explicit DeflateStream(int level);
  ~DeflateStream() override;
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;

  void write(const void* data, size_t size) override;
  // Ends the stream; fails when zlib ran out of memory on the way.
  word::Result<DeflatedPart> Finish();

 private:
  bool Pump(int flush);

  z_stream stream_{};
  DeflatedPart part_;
  bool ready_ = false;
  bool failed_ = false;
};

// Compresses contents at level.
word::Result<DeflatedPart> Deflate(std::string_view contents, int level);

// A source that reads part as deflated data with its size and CRC; part must outlive it.
zip_source_t* CreateDeflatedSource(const DeflatedPart& part, zip_error_t* error);

}  // namespace engine
