#pragma once

// The package of a new blank document: one empty paragraph, nothing else.

#include <string>

#include "word/Error.h"

namespace engine {

// The bytes of a minimal .docx.
[[nodiscard]] word::Result<std::string> BlankDocumentBytes();

}  // namespace engine
