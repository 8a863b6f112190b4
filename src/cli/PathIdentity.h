#pragma once

// Which file a path of batch's table names: two rows that name one document by two names
// (links, "..", hard links) are found before any work.

#include <filesystem>
#include <optional>
#include <string>

namespace cli {

// Why a system call failed, as a person reads it: "диск полон", "нет права записи", ….
std::string SystemReason(int error);

// The path every check and the work use: the folder resolved (links and "..", as the system
// will follow them), the file name as given so that the engine follows a link to the document.
struct ResolvedPath {
  std::string work_path;
  std::string identity;  // the same for two names of one file (hard links included)
  std::optional<std::string> problem;
};

ResolvedPath ResolvePath(const std::filesystem::path& path);

}  // namespace cli
