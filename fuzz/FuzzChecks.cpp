#include "FuzzChecks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "engine/core/Errors.h"

namespace fuzz {
namespace {

OnBroken on_broken_ = OnBroken::kAbort;

}  // namespace

void SetOnBroken(OnBroken on_broken) { on_broken_ = on_broken; }

void Broken(std::string_view what) {
  if (on_broken_ == OnBroken::kThrow) throw std::logic_error(std::string(what));
  std::fprintf(stderr, "broken promise: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

void CheckError(const word::Error& error) {
  if (engine::Number(engine::CodeOf(error)) != error.number) {
    Broken("an error outside the engine's table: " + std::to_string(error.number) + " " +
           error.description);
  }
  if (error.description.empty()) Broken("an error without a description");
}

bool SameValue(const word::PropertyValue& a, const word::PropertyValue& b) {
  const auto* x = std::get_if<double>(&a);
  const auto* y = std::get_if<double>(&b);
  if (x != nullptr && y != nullptr) return std::memcmp(x, y, sizeof *x) == 0 || *x == *y;
  return a == b;
}

engine::Limits FuzzLimits() {
  engine::Limits limits;
  limits.max_part_size = 8ull << 20;
  limits.max_properties_part_size = 2ull << 20;
  limits.ratio_floor = 1ull << 16;
  limits.max_entries = 2000;
  limits.max_properties = 2000;
  return limits;
}

std::string ByteReader::String(std::size_t max_length) {
  std::string out;
  while (size_ > 0 && out.size() < max_length) {
    char c = static_cast<char>(data_[0]);
    ++data_;
    --size_;
    if (c == '\\' && size_ > 0) {
      const char next = static_cast<char>(data_[0]);
      ++data_;
      --size_;
      if (next != '\\') break;
    }
    out += c;
  }
  return out;
}

std::uint64_t ByteReader::Number(std::uint64_t max) {
  std::uint64_t value = 0;
  std::uint64_t range = max;
  while (range != 0 && size_ > 0) {
    value = (value << 8) | data_[size_ - 1];
    --size_;
    range >>= 8;
  }
  return max == UINT64_MAX ? value : value % (max + 1);
}

double ByteReader::Real() {
  const std::uint64_t bits = Number(UINT64_MAX);
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace fuzz
