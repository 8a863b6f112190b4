#pragma once

// The office backend as the programs use it: a shared module of its own, loaded (with the
// UNO runtime it links) at the first document that goes to LibreOffice, so that a program
// whose documents stay with the engine never loads it. The module lives in the package's
// private library folder, found beside the running program.

#include <cstddef>
#include <memory>
#include <string>

#include "office/FileFacts.h"
#include "office/OfficeOptions.h"
#include "word/Automation.h"
#include "word/BackendChoice.h"

namespace office {

// What the module gives the program. Program and module come from one build; the version and
// the size guard against a module left over from another one.
struct ModuleFunctions {
  int version = 0;
  std::size_t size = 0;
  // A new provider of LibreOffice instances for role; the caller owns it.
  word::Provider* (*make_provider)(const OfficeOptions& options, OfficeRole role) = nullptr;
  // True when the file is open in the user's running LibreOffice.
  bool (*open_in_users_office)(const std::string& path, const OfficeOptions& options) = nullptr;
  // DocumentOpenInUsersOffice (OfficeProvider.h).
  bool (*document_open_in_users_office)(const std::string& path, const std::string& lock_profile,
                                        const OfficeOptions& options) = nullptr;
};
inline constexpr int kModuleVersion = 2;
// The name of the module's one exported function, which returns its ModuleFunctions.
inline constexpr const char* kModuleEntry = "titlepage_office_module";

// The module's functions, loaded at the first call; the reason when it cannot be loaded.
[[nodiscard]] word::Result<const ModuleFunctions*> LoadModule();

// A provider that loads the module at its first instance and hands over to the module's.
// When the module cannot be loaded, its instances fail every call with the reason.
std::unique_ptr<word::Provider> MakeModuleProvider(OfficeOptions options, OfficeRole role);

// Whether the user's running LibreOffice has the document at path open, asked of the module
// (DocumentOpenInUsersOffice); true when the module cannot be loaded.
bool DocumentOpenInUsersOfficeLoading(const std::string& path, const std::string& lock_profile,
                                      const OfficeOptions& options);

// The facts of the file at path as FactsOfFile gives them; the module is loaded only when a
// lock file of this user lies beside the file.
word::FileFacts FactsOfFileLoading(const std::string& path, const OfficeOptions& options);

}  // namespace office
