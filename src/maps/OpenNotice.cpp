#include "maps/OpenNotice.h"

#include <algorithm>

#include "maps/MappedDocument.h"
#include "props/PropertyTable.h"
#include "props/Text.h"

namespace maps {

KeysBeforeLoad KeysHeld(word::Document& document) {
  for (std::string_view key : props::PropertyKeys()) {
    if (!document.GetCustomProperty(key)) return KeysBeforeLoad::kSomeMissing;
  }
  return KeysBeforeLoad::kAll;
}

std::optional<std::string> OpenNotice(word::Document& document, KeysBeforeLoad keys) {
  if (const Map* map = ServingMap(document)) {
    return "Поля документа читаются и записываются по карте свойств " +
           (map->origin == "в документе" ? std::string("из самого документа")
                                         : "«" + map->origin + "»") +
           ".";
  }
  if (keys == KeysBeforeLoad::kAll) return std::nullopt;
  word::Result<std::vector<word::FieldReport>> reports = document.FieldAudit();
  if (!reports) return std::nullopt;
  std::vector<std::string> own;
  const auto& ours = props::PropertyKeys();
  for (const word::FieldReport& report : *reports) {
    if (report.kind != "DOCPROPERTY" || report.property.empty()) continue;
    const std::string name = report.stored_name.value_or(report.property);
    if (std::any_of(ours.begin(), ours.end(),
                    [&](std::string_view key) { return props::SameName(key, name); })) {
      return std::nullopt;  // some field shows one of the keys
    }
    if (std::none_of(own.begin(), own.end(),
                     [&](const std::string& seen) { return props::SameName(seen, name); })) {
      own.push_back(name);
    }
  }
  if (own.empty()) return std::nullopt;
  constexpr std::size_t kNamed = 8;
  std::string list;
  for (std::size_t i = 0; i < std::min(own.size(), kNamed); ++i) {
    list += (i == 0 ? "" : ", ") + own[i];
  }
  if (own.size() > kNamed) list += " и ещё " + std::to_string(own.size() - kNamed);
  return "Поля этого документа не показывают ни одного свойства программы: они показывают "
         "свойства шаблона (" +
         list +
         "). Чтобы заполнять их, опишите шаблон картой свойств; "
         "черновик карты даст команда\r\ntitlepage-cli map suggest \"" +
         document.FullName() + "\"";
}

}  // namespace maps
