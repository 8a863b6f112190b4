#pragma once

// Broken and hostile Word packages, made from one good package: truncated, with a bent zip
// directory, zip bombs, zip64 lies, clashing part names, missing or lying content types and
// relationships, XML that expands, nests or is not UTF-8, custom properties that are not what
// Word writes, and story parts with enormous or countless fields. Each case says what the
// program must do with it.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torture {

// What a command must do with a file.
enum class Verdict {
  kRefuse,  // fail with one clear error
  kAccept,  // succeed, and (for set) leave a document that shows the new values
  kEither,  // either of the two; never crash, hang or damage the file
};

// The parts of a package by entry name, in archive order.
using Parts = std::vector<std::pair<std::string, std::string>>;

struct HostileCase {
  std::string name;  // what is wrong, as a file name: "custom-part-billion-laughs"
  Verdict show = Verdict::kRefuse;
  Verdict set = Verdict::kRefuse;
  // Error numbers a refusal may carry; empty when any of the engine's errors will do.
  std::vector<std::int32_t> errors;
  // Makes the file from the good package's bytes and parts.
  std::function<std::string(const std::string& good, const Parts& parts)> make;
};

// The whole table of cases.
const std::vector<HostileCase>& HostileCases();

// The parts of a well-formed archive, read with libzip; empty when it is not one.
Parts ReadParts(const std::string& archive);
// The parts deflated into a plain archive.
std::string BuildPackage(const Parts& parts);

}  // namespace torture
