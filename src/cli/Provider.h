#pragma once

#include <memory>

#include "word/Automation.h"
#include "word/BackendChoice.h"

namespace cli {

enum class ProviderUse {
  kOneDocument,  // show, set, new
  kBatch,        // many documents of a folder, side by side: no tidying of the folder
};

// The documents' provider as the command-line tool uses it: the embedded engine (hand-overs
// print the new file's path, spelling uses the shared speller) and, where built, LibreOffice
// for what the engine cannot serve, chosen by office. LibreOffice's one-time notice about a
// rewritten file is printed.
std::unique_ptr<word::Provider> MakeProvider(ProviderUse use = ProviderUse::kOneDocument,
                                             word::OfficeUse office = word::OfficeUse::kAuto);

}  // namespace cli
