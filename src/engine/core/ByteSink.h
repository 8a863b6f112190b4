#pragma once

// Where bytes go as they are produced: a large part is streamed through one (into the
// compressor, say) and never held whole as text.

#include <cstddef>

namespace engine {

class ByteSink {
 public:
  // Takes the next size bytes at data.
  virtual void Write(const void* data, std::size_t size) = 0;

 protected:
  ~ByteSink() = default;
};

}  // namespace engine
