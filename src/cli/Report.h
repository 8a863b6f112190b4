#pragma once

// What every command of titlepage-cli shares when it reports: the text or JSON output, the
// quiet mode, the one JSON shape of a document's result and of an error, and the error numbers
// of the tool's own checks (the backends' numbers, of word/Errors.h, pass through unchanged).

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "word/Error.h"

namespace cli {

enum class Output { kText, kJson };
enum class Verbosity { kNormal, kQuiet };  // quiet: errors only

// The options every command takes (--json, -q/--quiet).
struct CommonOptions {
  Output output = Output::kText;
  Verbosity verbosity = Verbosity::kNormal;
};

// Numbers of the failures the tool finds itself, before the engine is asked.
inline constexpr std::int32_t kUsageErrorNumber = 8001;     // a bad argument or option
inline constexpr std::int32_t kTableErrorNumber = 8002;     // the table of batch cannot be used
inline constexpr std::int32_t kRowErrorNumber = 8003;       // a row of the table is wrong
inline constexpr std::int32_t kOutputExistsNumber = 8004;   // the file to make exists already
inline constexpr std::int32_t kInternalErrorNumber = 8005;  // a fault of the tool itself
inline constexpr std::int32_t kMisspelledNumber = 8006;     // spell found misspelled words

// JSON objects keep the order their fields were added in.
using Json = nlohmann::ordered_json;

// Text as valid UTF-8: every byte of an invalid sequence becomes the four characters \xHH.
// Sets escaped when it changed anything.
std::string ValidUtf8(std::string_view text, bool& escaped);

// The start of a document's object: {"file": path, "ok": ok}; a path that is not valid UTF-8
// is escaped and "file_escaped": true says so.
Json DocumentJson(std::string_view path, bool ok);
// {"number": N, "description": "..."}.
Json ErrorJson(const word::Error& error);
// An error that concerns no one document: {"ok": false, "error": {...}}.
Json CommandErrorJson(const word::Error& error);

// One JSON value on one line, flushed; strings that are not valid UTF-8 are escaped as
// ValidUtf8 does. False when the stream no longer takes output.
bool WriteJsonLine(std::ostream& out, const Json& value);

// Writes a line of text and flushes it; false when the stream no longer takes output.
bool WriteLine(std::ostream& out, std::string_view line);

}  // namespace cli
