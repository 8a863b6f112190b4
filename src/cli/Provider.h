#pragma once

#include <memory>
#include <string>

#include "word/Automation.h"

namespace cli {

enum class ProviderUse {
  kOneDocument,  // set, new
  kBatch,        // many documents of a folder, side by side: no tidying of the folder
  kReading,      // show: documents are only read, so another program's lock does not matter
};

// What a lock that may no longer hold (its LibreOffice gone, another computer's, Word's) does.
enum class StaleLocks { kRefuse, kIgnore };

// The option that opens a document over such a lock.
inline constexpr const char* kIgnoreLockOption = "--ignore-lock";

// Where the document at path is open besides here (another program's lock), as a sentence;
// "" when nowhere.
std::string OpenElsewhereThan(const std::string& path);

// The embedded engine as the command-line tool uses it: hand-overs print the new file's path,
// spelling uses the shared speller.
std::unique_ptr<word::Provider> MakeProvider(ProviderUse use = ProviderUse::kOneDocument,
                                             StaleLocks stale_locks = StaleLocks::kRefuse);

}  // namespace cli
