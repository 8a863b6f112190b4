#include "engine/zip/DeflatedPart.h"

#include <algorithm>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

#include <libdeflate.h>
#include <zlib.h>

#include "engine/core/WorkerPool.h"
#include "word/Errors.h"

namespace engine {
namespace {

constexpr std::size_t kWindow = 32 << 10;

// Runs deflate with flush until it has taken all input and, for Z_FINISH, ended the stream.
bool Pump(z_stream& stream, std::string& out, int flush) {
  for (;;) {
    if (stream.avail_out == 0) {
      const std::size_t used = out.size() - stream.avail_out;
      out.resize(std::max<std::size_t>(16 << 10, out.size() * 2));
      stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
      stream.avail_out = static_cast<uInt>(out.size() - used);
    }
    const int status = deflate(&stream, flush);
    if (status == Z_STREAM_END) return true;
    if (status != Z_OK && status != Z_BUF_ERROR) return false;
    if (stream.avail_in == 0 && stream.avail_out != 0 && flush != Z_FINISH) return true;
  }
}

// One deflate state for each thread, reset between blocks: a fresh state is a quarter of a
// MiB of new memory, zeroed, for every part (page faults that cost a small save more than
// its compression). A reset state compresses exactly as a fresh one.
class Deflater {
 public:
  Deflater() = default;
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() {
    if (ready_) deflateEnd(&stream_);
  }

  // The state for level, as if just made; nullptr when zlib has no memory for it.
  z_stream* For(int level) {
    if (ready_ && level_ == level && deflateReset(&stream_) == Z_OK) return &stream_;
    if (ready_) deflateEnd(&stream_);
    stream_ = z_stream{};
    // -15: raw deflate, as zip entries hold it.
    ready_ = deflateInit2(&stream_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    level_ = level;
    return ready_ ? &stream_ : nullptr;
  }

 private:
  z_stream stream_{};
  int level_ = 0;
  bool ready_ = false;
};

// Compresses one block on its own: primed with dictionary, ended by a sync flush, or by the
// end of the stream when it is the last one.
DeflatedBlock DeflateBlock(int level, const std::string& dictionary, const std::string& input,
                           bool last) {
  DeflatedBlock block;
  thread_local Deflater deflater;
  z_stream* stream = deflater.For(std::clamp(level, 1, 9));
  if (stream == nullptr) return block;
  try {
    if (!dictionary.empty()) {
      deflateSetDictionary(stream, reinterpret_cast<const Bytef*>(dictionary.data()),
                           static_cast<uInt>(dictionary.size()));
    }
    // Text deflates to a tenth or so; the buffer doubles when that is not enough.
    block.compressed.resize(std::max<std::size_t>(16 << 10, input.size() / 4));
    stream->next_out = reinterpret_cast<Bytef*>(block.compressed.data());
    stream->avail_out = static_cast<uInt>(block.compressed.size());
    stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream->avail_in = static_cast<uInt>(input.size());
    block.ok = Pump(*stream, block.compressed, last ? Z_FINISH : Z_SYNC_FLUSH);
    block.compressed.resize(block.compressed.size() - stream->avail_out);
    // The block waits for those before it: only its bytes, not the room it was given.
    block.compressed.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    block.ok = false;
  }
  // libdeflate's CRC is several times as fast as zlib's, with the same result.
  block.crc = libdeflate_crc32(0, input.data(), input.size());
  block.size = input.size();
  return block;
}

unsigned ThreadsFor(unsigned asked) {
  if (asked != 0) return asked;
  return WorkerPool::Shared().capacity();
}

}  // namespace

DeflateStream::DeflateStream(int level, unsigned threads) : level_(level), threads_(threads) {
  part_.crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
}

DeflateStream::~DeflateStream() {
  // Blocks still in flight hold no reference to this object; their futures wait for them.
  for (std::future<DeflatedBlock>& block : in_flight_) {
    if (block.valid()) block.wait();
  }
}

void DeflateStream::Collect() {
  DeflatedBlock block = in_flight_.front().get();
  in_flight_.pop_front();
  if (!block.ok || failed_) {
    failed_ = true;
    return;
  }
  compressed_size_ += block.compressed.size();
  done_.push_back(std::move(block.compressed));
  part_.crc = static_cast<std::uint32_t>(
      crc32_combine(part_.crc, block.crc, static_cast<z_off_t>(block.size)));
  part_.size += block.size;
}

void DeflateStream::Submit(bool last) {
  std::string next_dictionary = block_.substr(block_.size() - std::min(block_.size(), kWindow));
  // Shared, so that the block is still here when no thread can be started for it.
  const auto input = std::make_shared<const std::string>(std::move(block_));
  block_ = std::string();
  // More follows a full block: the next one will be as long.
  if (!last) block_.reserve(kDeflateBlockSize);
  // The last block is compressed here, while the others finish: the caller waits anyway,
  // and a part of one block starts no thread at all.
  // The machine is asked for its processors only by a part of several blocks.
  if (!last && threads_ == 0) threads_ = ThreadsFor(0);
  bool here = last || threads_ <= 1;
  if (!here) {
    while (in_flight_.size() >= threads_) Collect();
    try {
      // The process's workers, each with its deflate state kept from block to block.
      in_flight_.push_back(
          WorkerPool::Shared().Submit([level = level_, dictionary = dictionary_, input, last] {
            return DeflateBlock(level, dictionary, *input, last);
          }));
    } catch (const std::system_error&) {
      // No thread to be had: this block and the rest are compressed here.
      threads_ = 1;
      here = true;
    }
  }
  if (here) {
    std::promise<DeflatedBlock> done;
    done.set_value(DeflateBlock(level_, dictionary_, *input, last));
    in_flight_.push_back(done.get_future());
    // Without threads nothing waits: the block is appended at once.
    if (threads_ == 1) Collect();
  }
  dictionary_ = std::move(next_dictionary);
}

void DeflateStream::Write(const void* data, std::size_t size) {
  if (failed_ || size == 0) return;
  try {
    const auto* input = static_cast<const char*>(data);
    while (size > 0) {
      // A full block is handed on only once more follows: the last one ends the stream.
      if (block_.size() == kDeflateBlockSize) Submit(false);
      if (failed_) return;
      const std::size_t taken = std::min(kDeflateBlockSize - block_.size(), size);
      block_.append(input, taken);
      input += taken;
      size -= taken;
    }
  } catch (const std::bad_alloc&) {
    failed_ = true;
  }
}

word::Result<DeflatedPart> DeflateStream::Finish() {
  try {
    if (!failed_) Submit(true);
    while (!in_flight_.empty()) Collect();
  } catch (const std::bad_alloc&) {
    failed_ = true;
  }
  if (failed_) return word::Fail(word::OutOfMemory());
  // Joined once, at its exact size, each block freed as soon as it is in: a part that grew
  // by doubling held up to three times its compressed size on the way.
  try {
    part_.compressed.reserve(static_cast<std::size_t>(compressed_size_));
    for (std::string& block : done_) {
      part_.compressed += block;
      std::string().swap(block);
    }
  } catch (const std::bad_alloc&) {
    return word::Fail(word::OutOfMemory());
  }
  done_.clear();
  return std::move(part_);
}

word::Result<DeflatedPart> Deflate(std::string_view contents, int level) {
  DeflateStream stream(level);
  stream.Write(contents.data(), contents.size());
  return stream.Finish();
}

}  // namespace engine
