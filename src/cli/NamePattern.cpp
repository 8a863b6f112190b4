#include "cli/NamePattern.h"

#include <filesystem>

#include "cli/Report.h"
#include "props/Text.h"
#include "tables/Keys.h"

namespace cli {

namespace fs = std::filesystem;

word::Result<std::string> NameFromPattern(std::string_view pattern,
                                          const std::array<std::string, props::kPropCount>& values,
                                          const props::PropertyTable& table) {
  std::string name;
  bool any_value = false;
  bool any_key = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '{') {
      name += pattern[i];
      continue;
    }
    const std::size_t close = pattern.find('}', i);
    if (close == std::string_view::npos) {
      return word::Fail(kUsageErrorNumber, "--name: «{» без «}»");
    }
    const std::string key = tables::KeyForm(pattern.substr(i + 1, close - i - 1));
    int index = -1;
    for (int k = 0; k < props::kPropCount; ++k) {
      if (tables::KeyForm(table.PropNames[static_cast<std::size_t>(k)]) == key) index = k;
    }
    if (index < 0) {
      return word::Fail(
          kUsageErrorNumber,
          "--name: неизвестный ключ «" + std::string(pattern.substr(i + 1, close - i - 1)) + "»");
    }
    any_key = true;
    std::string value = props::Trim(values[static_cast<std::size_t>(index)]);
    for (char& c : value) {
      if (c == '/') c = '_';
    }
    if (!value.empty() && value.find_first_not_of('.') == std::string::npos) {
      value.assign(value.size(), '_');  // "." or ".." would name a folder
    }
    any_value = any_value || !value.empty();
    name += value;
    i = close;
  }
  if (any_key && !any_value) {
    return word::Fail(kRowErrorNumber, "имя файла по --name пусто: в строке нет значений для него");
  }
  const std::string file = fs::path(name).filename().string();
  if (file.empty() || file == "." || file == ".." || fs::path(file).stem().empty()) {
    return word::Fail(kRowErrorNumber, "имя файла по --name пусто: «" + name + "»");
  }
  return name;
}

}  // namespace cli
