#pragma once

#include <string>

namespace shell {

// True when the folder belongs to the system rather than to the user: it cannot be written,
// or it lies in a tree that packages install into (/usr, /opt, /bin, /sbin).
bool IsSystemFolder(const std::string& folder);

// The folder the open-file dialog starts in while no folder is stored: the program's folder
// app_path, or the user's documents folder (XDG, else the home folder) when app_path is a
// system folder. Ends in "/".
std::string FirstOpenDir(const std::string& app_path);

}  // namespace shell
