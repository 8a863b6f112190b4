#include "cli/NamePattern.h"

#include <filesystem>
#include <vector>

#include "cli/Report.h"
#include "props/Keys.h"
#include "text/Ascii.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// One folder or file name of the made path, between two "/": its text, and the keys whose
// values went into it.
struct Component {
  std::string text;
  std::vector<std::string> keys;  // as the pattern spells them
};

std::string Listed(const std::vector<std::string>& keys) {
  std::string text;
  for (const std::string& key : keys) text += (text.empty() ? "«" : ", «") + key + "»";
  return text;
}

// The value as a piece of one name: trimmed, "/" made "_" so that it never names a folder,
// and a zero byte too, which would end the name there for the system.
std::string NamePiece(std::string value) {
  value = text::Trim(value);
  for (char& c : value) {
    if (c == '/' || c == '\0') c = '_';
  }
  return value;
}

}  // namespace

word::Result<std::string> NameFromPattern(std::string_view pattern,
                                          const std::array<std::string, props::kPropCount>& values,
                                          const props::PropertyTable& table) {
  std::vector<Component> components(1);
  bool any_value = false;
  bool any_key = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '/') {
      components.emplace_back();
      continue;
    }
    if (pattern[i] != '{') {
      components.back().text += pattern[i];
      continue;
    }
    const std::size_t close = pattern.find('}', i);
    if (close == std::string_view::npos) {
      return word::Fail(kUsageErrorNumber, "--name: «{» без «}»");
    }
    const std::string_view spelled = pattern.substr(i + 1, close - i - 1);
    const int index = props::TypedKeyIndex(spelled, table);
    if (index < 0) {
      return word::Fail(kUsageErrorNumber,
                        "--name: неизвестный ключ «" + std::string(spelled) + "»");
    }
    any_key = true;
    const std::string piece = NamePiece(values[static_cast<std::size_t>(index)]);
    any_value = any_value || !piece.empty();
    components.back().text += piece;
    components.back().keys.emplace_back(spelled);
    i = close;
  }
  if (any_key && !any_value) {
    return word::Fail(kRowErrorNumber, "имя файла по --name пусто: в строке нет значений для него");
  }

  std::string name;
  for (std::size_t c = 0; c < components.size(); ++c) {
    const Component& component = components[c];
    const bool last = c + 1 == components.size();
    const bool made_of_values = !component.keys.empty();
    // A folder the values leave empty would shift the file into another folder: from the root
    // at the pattern's start ("{уч-груп}/…" with no group is "/…").
    if (component.text.empty() && made_of_values && !last) {
      return word::Fail(kRowErrorNumber, "папка в имени файла по --name пуста: нет значения " +
                                             Listed(component.keys));
    }
    if (made_of_values && (component.text == "." || component.text == "..")) {
      return word::Fail(kRowErrorNumber, "имя по --name: значение " + Listed(component.keys) +
                                             " даёт «" + component.text +
                                             "», а это не имя папки или файла");
    }
    name += component.text;
    if (!last) name += '/';
  }
  const std::string file = fs::path(name).filename().string();
  if (file.empty() || file == "." || file == ".." || fs::path(file).stem().empty()) {
    return word::Fail(kRowErrorNumber, "имя файла по --name пусто: «" + name + "»");
  }
  return name;
}

}  // namespace cli
