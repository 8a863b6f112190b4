#pragma once

#include <memory>

#include "word/Automation.h"

namespace cli {

// The embedded engine as the command-line tool uses it: hand-overs print the new file's path,
// spelling uses the shared speller.
std::unique_ptr<word::Provider> MakeProvider();

}  // namespace cli
