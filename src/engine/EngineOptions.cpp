/*
 * Picks the folder for the user's documents by trying candidates in order: the one named in the
 * XDG user-dirs.dirs file, Documents under the home folder, the home folder itself and, without
 * HOME, the current folder. The first two count only when stat finds a directory there, so a stale
 * setting falls through to the next.
 */
#include "engine/EngineOptions.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/stat.h>

namespace engine {
namespace {

bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs: a line XDG_DOCUMENTS_DIR="$HOME/Документы".
std::string FromUserDirs(const std::string& home) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string folder = config != nullptr && config[0] != '\0' ? config : home + "/.config";
  std::ifstream in(folder + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
    if (line.rfind(kKey, 0) != 0) continue;
    std::string value = line.substr(kKey.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // With home /home/u the value $HOME/Docs becomes /home/u/Docs; 5 is the length of $HOME.
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    return value;
  }
  return {};
}

}  // namespace

std::string DefaultDocumentsFolder() {
  const char* home_variable = std::getenv("HOME");
  const std::string home = home_variable != nullptr ? home_variable : "";
  if (std::string xdg = FromUserDirs(home); IsFolder(xdg)) return xdg;
  if (IsFolder(home + "/Documents")) return home + "/Documents";
  return home.empty() ? std::string(".") : home;
}

}  // namespace engine
