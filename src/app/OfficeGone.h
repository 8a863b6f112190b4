#pragma once

// LibreOffice, which served the window's document, has ended (crashed, killed, closed by the
// user): nothing of that document can be read or written any more.

#include <optional>

#include "props/StoreProps.h"
#include "word/Automation.h"

namespace app {

// The message the window shows once, when it finds the program ended.
inline constexpr const char* kOfficeGoneMessage = "LibreOffice завершился; откройте документ снова";

// True when error is the error table's «LibreOffice ended».
bool IsOfficeGone(const word::Error& error);
// True when the program serving document has ended (its Saved() fails so).
bool ServerEnded(word::Document& document);
// True when a store failed because that program ended.
bool StoreFoundServerEnded(const props::StoreReport& report, word::Document& document);

}  // namespace app
