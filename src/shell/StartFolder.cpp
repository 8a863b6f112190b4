#include "shell/StartFolder.h"

#include <unistd.h>

#include <array>
#include <string_view>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "word/Connection.h"

namespace shell {
namespace {

// The trees a package manager owns; a program installed there is not the user's to write to.
constexpr std::array<std::string_view, 4> kSystemTrees = {"/usr/", "/opt/", "/bin/", "/sbin/"};

// The documents folder as the user's desktop names it (XDG_DOCUMENTS_DIR), when it exists.
std::string DocumentsFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents.toStdString();
  return QDir::homePath().toStdString();
}

}  // namespace

bool IsSystemFolder(const std::string& folder) {
  const std::string with_slash = word::AddSlash(folder);
  for (const std::string_view tree : kSystemTrees) {
    if (with_slash.starts_with(tree)) return true;
  }
  return ::access(folder.c_str(), W_OK) != 0;
}

std::string FirstOpenDir(const std::string& app_path) {
  if (!IsSystemFolder(app_path)) return app_path;
  return word::AddSlash(DocumentsFolder());
}

}  // namespace shell
