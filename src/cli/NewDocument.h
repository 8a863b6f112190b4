#pragma once

#include <map>
#include <string>

#include "cli/Commands.h"

namespace cli {

enum class Overwrite { kNever, kReplace };

// Makes a document from the template as the window does with "Новый" and Save: the template's
// properties loaded (missing ones added), the given fields replaced, all 30 written, the fields
// refreshed; then writes it to out_path, which must not exist unless overwrite is kReplace
// (the old file is then replaced atomically, only once the new one is whole).
SetOutcome NewDocument(word::Provider& provider, props::PropertyTable& table,
                       const std::string& template_path, const std::string& out_path,
                       const std::map<int, std::string>& given, Overwrite overwrite);

}  // namespace cli
