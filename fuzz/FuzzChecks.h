#pragma once

// What the fuzz targets share: the checks besides the sanitizers (an engine error is one of the
// engine's own, a broken promise stops the run with a message so that libFuzzer keeps the
// input), and a reader that splits an input into the values a target needs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <vector>

#include "engine/core/Limits.h"
#include "engine/core/Xml.h"
#include "engine/core/XmlPatch.h"
#include "word/Error.h"
#include "word/PropertyValue.h"

namespace fuzz {

// What a broken promise does: abort (the fuzzers), or throw (the regression tests).
enum class OnBroken { kAbort, kThrow };
void SetOnBroken(OnBroken on_broken);

// Says what went wrong, then aborts or throws std::logic_error.
[[noreturn]] void Broken(std::string_view what);

// Reports a broken promise unless error is one the engine's table makes.
void CheckError(const word::Error& error);

// Equal values, a NaN equal to itself.
bool SameValue(const word::PropertyValue& a, const word::PropertyValue& b);

// What is wrong with writing part patched over ranges rather than whole (whole: what
// SerializeRaw wrote), or "" when nothing is: each range of the bytes as read must be one
// element, every byte outside the ranges must be written as read, each range's element as
// SerializeRaw writes it, and the patched part must read as the same document as the whole one
// (both parsed and written again by SerializeRaw, which evens out what the parse normalises).
std::string PatchDisagreement(const engine::XmlPart& part,
                              const std::vector<engine::PatchRange>& ranges,
                              const std::string& whole);

// Limits a little tighter than the program's, so that inputs stay quick to run.
engine::Limits FuzzLimits();

// Takes values out of an input: strings from the front (a backslash followed by anything but
// a backslash ends one; "\\" stands for one backslash), numbers and choices from the back, as
// libFuzzer's FuzzedDataProvider does, so that a plain file given as a seed is read as one
// string.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t remaining() const { return size_; }
  std::string String(std::size_t max_length);
  std::uint64_t Number(std::uint64_t max);  // 0 to max
  bool Bool() { return Number(1) == 1; }
  double Real();

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace fuzz
