#pragma once

// `titlepage-cli map`: a map for a template's own property names, proposed from the document
// (suggest), tried on it through the field audit (check), or stored inside it (attach).

#include <iosfwd>
#include <string>

#include "cli/Commands.h"
#include "props/PropertyTable.h"
#include "word/Automation.h"

namespace cli {

enum class MapAction { kSuggest, kCheck, kAttach };

// The action by its name on the command line ("suggest"), or nullopt.
std::optional<MapAction> MapActionNamed(const std::string& name);

// suggest: prints a proposed map for the document (the file untouched); check: audits the
// fields through map_path, or through the map that serves the document when map_path is
// empty, and says which fields each mapped property reaches; attach: stores map_path's map in
// the document, saves it and syncs its folder through sync_folder (when the provider leaves
// that to its caller). Exit codes: 0; 1 when the document cannot be read or saved, or
// check finds a field naming a missing property; 2 for a missing file or an unusable map.
int Map(word::Provider& provider, const props::PropertyTable& table, MapAction action,
        const std::string& path, const std::string& map_path, const CommonOptions& options,
        std::ostream& out, std::ostream& err, const FolderSyncer& sync_folder = nullptr);

}  // namespace cli
