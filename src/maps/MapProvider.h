#pragma once

// Which map serves a document, and a provider whose documents are seen through it: the map
// stored in the document, else the first map file (in the order of the folders, by file name
// within one) whose properties the document has all, else none.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "maps/Map.h"
#include "word/Automation.h"

namespace maps {

// Where map files are looked for, and who hears about a file that cannot be used.
struct MapSources {
  std::vector<std::string> folders;  // each holds *.toml maps
  // Told, once per file, why a map file is passed over (malformed, another user's).
  std::function<void(const std::string&)> notice;
};

// The folders maps are looked for in: $XDG_CONFIG_HOME/titlepage/maps (~/.config when unset),
// then share/titlepage/maps beside the program's folder (program_folder/../share/…).
std::vector<std::string> DefaultMapFolders(const std::string& program_folder);
// The same for the running program.
std::vector<std::string> DefaultMapFolders();

// The map files of the folders, read and parsed once; a file another user could have written
// (owned by someone else than us or root, or writable by all) is passed over unread.
class MapLibrary {
 public:
  explicit MapLibrary(MapSources sources);
  // The maps that could be read, in search order.
  const std::vector<Map>& Maps();
  // The notice for each file passed over, in search order.
  const std::vector<std::string>& Problems();

 private:
  void Load();
  MapSources sources_;
  bool loaded_ = false;
  std::vector<Map> maps_;
  std::vector<std::string> problems_;
};

// Reads one map file with the checks of MapLibrary; the error names the file and the reason.
[[nodiscard]] word::Result<Map> ReadMapFile(const std::string& path);

// The map that serves document: its own stored map, else the first of library whose
// properties it has; nullopt for none. Fails when the document's stored map cannot be used.
[[nodiscard]] word::Result<std::optional<Map>> FindMap(word::Document& document,
                                                       MapLibrary& library);

// The document seen through the map that serves it, or as it is when none does; fails when
// its stored map cannot be used.
[[nodiscard]] word::Result<word::DocumentPtr> Serve(word::DocumentPtr document,
                                                    MapLibrary& library);

// A provider whose applications give every document through Serve.
std::unique_ptr<word::Provider> WithMaps(std::unique_ptr<word::Provider> inner, MapSources sources);

}  // namespace maps
