#pragma once

#include <memory>

#include "word/Automation.h"

namespace cli {

enum class ProviderUse {
  kOneDocument,  // show, set, new
  kBatch,        // many documents of a folder, side by side: no tidying of the folder
};

// The embedded engine as the command-line tool uses it: hand-overs print the new file's path,
// spelling uses the shared speller.
std::unique_ptr<word::Provider> MakeProvider(ProviderUse use = ProviderUse::kOneDocument);

}  // namespace cli
