/*
 * Compresses data in memory to raw deflate and offers the result to libzip as an entry that is
 * already compressed. Written bytes update the CRC and the uncompressed size, then Pump drives
 * zlib into a growing string; Finish flushes the rest, trims the string and moves the part out, so
 * it is the last call on a stream. A failure sticks: later writes do nothing and Finish reports it
 * as out of memory. The libzip source borrows the part and keeps only a read position, a time and
 * an error of its own.
 */
#include "engine/DeflatedPart.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <new>

#include <zlib.h>

#include "engine/Errors.h"

namespace engine {
namespace {

// One per source, on the heap. Once the source exists, ZIP_SOURCE_FREE deletes it; the part it
// points to is not owned.
struct SourceState {
  const DeflatedPart* part;
  std::uint64_t position = 0;
  std::time_t mtime = 0;
  zip_error_t error;
};

zip_int64_t Callback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* state = static_cast<SourceState*>(userdata);
  const DeflatedPart& part = *state->part;
  switch (command) {
    case ZIP_SOURCE_OPEN:
      state->position = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // With 10000 compressed bytes and requests of 8192, the reads return 8192, then 1808, then
      // 0, which tells libzip the data has ended.
      const std::uint64_t left = part.compressed.size() - state->position;
      const std::uint64_t count = std::min<std::uint64_t>(length, left);
      std::memcpy(data, part.compressed.data() + state->position, count);
      state->position += count;
      return static_cast<zip_int64_t>(count);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      zip_stat_t* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &state->error);
      if (stat == nullptr) return -1;
      zip_stat_init(stat);
      stat->size = part.size;
      stat->comp_size = part.compressed.size();
      // Naming deflate here, with the CRC and both sizes marked valid, is what lets libzip copy
      // the bytes instead of compressing them again.
      stat->comp_method = ZIP_CM_DEFLATE;
      stat->encryption_method = ZIP_EM_NONE;
      stat->crc = part.crc;
      stat->mtime = state->mtime;
      stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD |
                    ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_CRC | ZIP_STAT_MTIME;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&state->error, data, length);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&state->error);
      delete state;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_READABLE | ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_SUPPORTS);
    default:
      zip_error_set(&state->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

DeflateStream::DeflateStream(int level) {
  part_.crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
  // -15: raw deflate, as zip entries hold it.
  ready_ = deflateInit2(&stream_, std::clamp(level, 1, 9), Z_DEFLATED, -15, 8,
                        Z_DEFAULT_STRATEGY) == Z_OK;
  failed_ = !ready_;
}

DeflateStream::~DeflateStream() {
  if (ready_) deflateEnd(&stream_);
}

// Runs deflate until the current input is used up or, with Z_FINISH, until the stream ends. False
// means that memory ran out or zlib failed.
bool DeflateStream::Pump(int flush) {
  for (;;) {
    // Also true on the first call, when the string is empty. It grows to 64 KiB, then 128, then
    // 256; next_out is set anew each time because resizing may move the bytes.
    if (stream_.avail_out == 0) {
      // Text deflates to a tenth or so: start small, double when full.
      const std::size_t used = part_.compressed.size();
      try {
        part_.compressed.resize(std::max<std::size_t>(64 * 1024, used * 2));
      } catch (const std::bad_alloc&) {
        return false;
      }
      stream_.next_out = reinterpret_cast<Bytef*>(part_.compressed.data() + used);
      stream_.avail_out = static_cast<uInt>(part_.compressed.size() - used);
    }
    const int status = deflate(&stream_, flush);
    if (status == Z_STREAM_END) return true;
    // Z_BUF_ERROR is no failure here: when the input ends just as the output fills up, the next
    // round has nothing to do and reports it.
    if (status != Z_OK && status != Z_BUF_ERROR) return false;
    // Room left over means zlib holds back no output that is ready. That completes a plain write,
    // but under Z_FINISH the end should have come first, so it counts as failure.
    if (stream_.avail_in == 0 && stream_.avail_out != 0) return flush == Z_NO_FLUSH;
  }
}

void DeflateStream::write(const void* data, size_t size) {
  if (failed_ || size == 0) return;
  auto* input = reinterpret_cast<Bytef*>(const_cast<void*>(data));
  // Writers hand over small pieces; a huge one is cut to what zlib's counters hold.
  while (size > 0 && !failed_) {
    const auto slice = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
    part_.crc = static_cast<std::uint32_t>(crc32(part_.crc, input, slice));
    part_.size += slice;
    stream_.next_in = input;
    stream_.avail_in = slice;
    failed_ = !Pump(Z_NO_FLUSH);
    input += slice;
    size -= slice;
  }
}

word::Result<DeflatedPart> DeflateStream::Finish() {
  if (!failed_) failed_ = !Pump(Z_FINISH);
  if (failed_) return word::Fail(OutOfMemory());
  // The string was grown ahead of need, so its tail is unused; total_out is the true compressed
  // length.
  part_.compressed.resize(stream_.total_out);
  part_.compressed.shrink_to_fit();
  return std::move(part_);
}

word::Result<DeflatedPart> Deflate(std::string_view contents, int level) {
  DeflateStream stream(level);
  stream.write(contents.data(), contents.size());
  return stream.Finish();
}

zip_source_t* CreateDeflatedSource(const DeflatedPart& part, zip_error_t* error) {
  auto* state = new SourceState{&part, 0, std::time(nullptr), {}};
  zip_error_init(&state->error);
  zip_source_t* source = zip_source_function_create(&Callback, state, error);
  // Without a source libzip will never send ZIP_SOURCE_FREE, so the state is released here.
  if (source == nullptr) {
    zip_error_fini(&state->error);
    delete state;
  }
  return source;
}

}  // namespace engine
