#include "engine/zip/DeflatedPart.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <new>

#include <zlib.h>

#include "engine/core/Errors.h"

namespace engine {

DeflateStream::DeflateStream(int level) : stream_(std::make_unique<z_stream>()) {
  part_.crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
  // -15: raw deflate, as zip entries hold it.
  ready_ = deflateInit2(stream_.get(), std::clamp(level, 1, 9), Z_DEFLATED, -15, 8,
                        Z_DEFAULT_STRATEGY) == Z_OK;
  failed_ = !ready_;
}

DeflateStream::~DeflateStream() {
  if (ready_) deflateEnd(stream_.get());
}

bool DeflateStream::Pump(int flush) {
  for (;;) {
    if (stream_->avail_out == 0) {
      // Text deflates to a tenth or so: start small, double when full.
      const std::size_t used = part_.compressed.size();
      try {
        part_.compressed.resize(std::max<std::size_t>(64 * 1024, used * 2));
      } catch (const std::bad_alloc&) {
        return false;
      }
      stream_->next_out = reinterpret_cast<Bytef*>(part_.compressed.data() + used);
      stream_->avail_out = static_cast<uInt>(part_.compressed.size() - used);
    }
    const int status = deflate(stream_.get(), flush);
    if (status == Z_STREAM_END) return true;
    if (status != Z_OK && status != Z_BUF_ERROR) return false;
    if (stream_->avail_in == 0 && stream_->avail_out != 0) return flush == Z_NO_FLUSH;
  }
}

void DeflateStream::Write(const void* data, std::size_t size) {
  if (failed_ || size == 0) return;
  auto* input = reinterpret_cast<Bytef*>(const_cast<void*>(data));
  // Writers hand over small pieces; a huge one is cut to what zlib's counters hold.
  while (size > 0 && !failed_) {
    const auto slice = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
    part_.crc = static_cast<std::uint32_t>(crc32(part_.crc, input, slice));
    part_.size += slice;
    stream_->next_in = input;
    stream_->avail_in = slice;
    failed_ = !Pump(Z_NO_FLUSH);
    input += slice;
    size -= slice;
  }
}

word::Result<DeflatedPart> DeflateStream::Finish() {
  if (!failed_) failed_ = !Pump(Z_FINISH);
  if (failed_) return word::Fail(OutOfMemory());
  part_.compressed.resize(stream_->total_out);
  part_.compressed.shrink_to_fit();
  return std::move(part_);
}

word::Result<DeflatedPart> Deflate(std::string_view contents, int level) {
  DeflateStream stream(level);
  stream.Write(contents.data(), contents.size());
  return stream.Finish();
}

}  // namespace engine
