/*
 * Checks what the engine writes and splits fuzz input into values. PatchDisagreement works in two
 * passes: it first walks the ranges comparing raw bytes, then parses the patched and the whole
 * part and compares what SerializeRaw makes of each. It returns its finding as text, while
 * CheckError reports through Broken, whose reaction is one setting for the whole process.
 * ByteReader eats its input from both ends, String from the front and Number from the back, and
 * both stop when size_ reaches zero.
 */
#include "FuzzChecks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "word/Errors.h"

namespace fuzz {
namespace {

OnBroken on_broken_ = OnBroken::kAbort;

class StringSink final : public engine::ByteSink {
 public:
  void Write(const void* data, std::size_t size) override {
    bytes.append(static_cast<const char*>(data), size);
  }
  std::string bytes;
};

// bytes parsed and written again, or nullopt when they do not parse.
std::optional<std::string> Rewritten(const std::string& bytes) {
  auto part = engine::ParseXml(bytes);
  if (!part) return std::nullopt;
  return engine::SerializeRaw(**part);
}

std::string Printed(pugi::xml_node element) {
  StringSink sink;
  engine::SerializeNodeRaw(element, sink);
  return sink.bytes;
}

}  // namespace

std::string PatchDisagreement(const engine::XmlPart& part,
                              const std::vector<engine::PatchRange>& ranges,
                              const std::string& whole) {
  const std::string& original = part.original;
  StringSink patched;
  engine::WritePatched(part, ranges, patched);
  std::size_t read_at = 0;     // in original
  std::size_t written_at = 0;  // in patched.bytes
  for (const engine::PatchRange& range : ranges) {
    // The substr and the unsigned subtractions below rely on these bounds. A range may begin
    // exactly where the last one ended, but an empty one is refused.
    if (range.begin < read_at || range.end <= range.begin || range.end > original.size()) {
      return "ranges out of order or outside the part";
    }
    auto alone = engine::ParseXml(original.substr(range.begin, range.end - range.begin));
    if (!alone || std::distance((*alone)->doc.begin(), (*alone)->doc.end()) != 1 ||
        std::string_view((*alone)->doc.first_child().name()) != range.element.name()) {
      return "the bytes at " + std::to_string(range.begin) + " are not one <" +
             range.element.name() + "> element";
    }
    const std::size_t kept = range.begin - read_at;
    // A match proves that patched.bytes holds all kept bytes, so written_at stays within it;
    // compare throws when its start lies past the end. With a first range of 10 to 20 whose
    // element now prints as 14 bytes, kept is 10, then written_at becomes 24 and read_at 20.
    if (patched.bytes.compare(written_at, kept, original, read_at, kept) != 0) {
      return "bytes before " + std::to_string(range.begin) + " are not written as read";
    }
    written_at += kept;
    const std::string element = Printed(range.element);
    if (patched.bytes.compare(written_at, element.size(), element) != 0) {
      return "the element at " + std::to_string(range.begin) + " is not written as it is now";
    }
    written_at += element.size();
    read_at = range.end;
  }
  // npos takes in all that is left, so surplus bytes at the end count as a difference too.
  if (patched.bytes.compare(written_at, std::string::npos, original, read_at) != 0) {
    return "bytes after the last element are not written as read";
  }
  const std::optional<std::string> from_patched = Rewritten(patched.bytes);
  if (!from_patched) return "the patched part is not well-formed";
  const std::optional<std::string> from_whole = Rewritten(whole);
  if (!from_whole) return "the whole part is not well-formed";
  if (*from_patched != *from_whole) {
    // The four-iterator form stops at the end of the shorter text, so at is a valid start for both
    // substr calls.
    const auto differ = std::mismatch(from_patched->begin(), from_patched->end(),
                                      from_whole->begin(), from_whole->end());
    const auto at = static_cast<std::size_t>(differ.first - from_patched->begin());
    return "the patched part reads otherwise than the whole one from byte " + std::to_string(at) +
           ": «" + from_patched->substr(at, 80) + "» against «" + from_whole->substr(at, 80) + "»";
  }
  return {};
}

void SetOnBroken(OnBroken on_broken) { on_broken_ = on_broken; }

void Broken(std::string_view what) {
  if (on_broken_ == OnBroken::kThrow) throw std::logic_error(std::string(what));
  std::fprintf(stderr, "broken promise: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

void CheckError(const word::Error& error) {
  if (word::Number(word::CodeOf(error)) != error.number) {
    Broken("an error outside the engine's table: " + std::to_string(error.number) + " " +
           error.description);
  }
  if (error.description.empty()) Broken("an error without a description");
}

bool SameValue(const word::PropertyValue& a, const word::PropertyValue& b) {
  const auto* x = std::get_if<double>(&a);
  const auto* y = std::get_if<double>(&b);
  // memcmp accepts a NaN with the same bits, which == would not; == accepts 0.0 against -0.0,
  // whose bits differ.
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
    // A backslash that is the last byte left stands for itself. Otherwise the byte after it is
    // consumed even when it ends the string: a\xb gives "a" and leaves "b".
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
  // Takes as many bytes as max needs, the last one as the highest. For max 300 and an input ending
  // in 02 05, value becomes 0x0502, 1282, and the result is 1282 % 301 = 78. An exhausted input
  // gives 0.
  while (range != 0 && size_ > 0) {
    value = (value << 8) | data_[size_ - 1];
    --size_;
    range >>= 8;
  }
  // For UINT64_MAX, max + 1 would wrap to zero and the remainder would divide by it.
  return max == UINT64_MAX ? value : value % (max + 1);
}

// Any bit pattern can come out, NaN and the infinities included.
double ByteReader::Real() {
  const std::uint64_t bits = Number(UINT64_MAX);
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace fuzz
