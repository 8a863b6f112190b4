/*
 * Builds the Russian message about maps for a document being opened, leaving at the first test
 * that settles the matter: a serving map is named, a document that held all the keys gets no
 * message, and only then are the fields audited. KeysHeld supplies the keys argument and has to
 * run before anything adds the missing keys, or a foreign template would look like one of ours.
 */
#include "maps/OpenNotice.h"

#include <algorithm>

#include "maps/MappedDocument.h"
#include "props/FieldAudit.h"
#include "props/PropertyTable.h"

namespace maps {

KeysBeforeLoad KeysHeld(word::Document& document) {
  for (std::string_view key : props::PropertyKeys()) {
    // One failed read settles the answer, whatever the reason it failed for.
    if (!document.GetCustomProperty(key)) return KeysBeforeLoad::kSomeMissing;
  }
  return KeysBeforeLoad::kAll;
}

std::optional<std::string> OpenNotice(word::Document& document, KeysBeforeLoad keys,
                                      const props::PropertyTable& table) {
  if (const Map* map = ServingMap(document)) {
    return "Поля документа читаются и записываются по карте свойств " +
           (map->origin == "в документе" ? std::string("из самого документа")
                                         : "«" + map->origin + "»") +
           ".";
  }
  if (keys == KeysBeforeLoad::kAll) return std::nullopt;
  word::Result<std::vector<word::FieldReport>> reports = document.FieldAudit();
  // A failed audit drops its error: the caller sees the same as when there is nothing to tell.
  if (!reports) return std::nullopt;
  const props::FieldsAudit audit = props::AuditFields(std::move(*reports), table);
  const auto names_key = [](const props::AuditedField& field) { return !field.key.empty(); };
  // Some field names one of the keys, whatever it shows now: the document is ours.
  if (std::any_of(audit.fields.begin(), audit.fields.end(), names_key)) return std::nullopt;
  const std::vector<std::string>& own = audit.other_properties;
  if (own.empty()) return std::nullopt;
  constexpr std::size_t kNamed = 8;
  std::string list;
  for (std::size_t i = 0; i < std::min(own.size(), kNamed); ++i) {
    list += (i == 0 ? "" : ", ") + own[i];
  }
  // With 11 properties the first 8 are listed and « и ещё 3» follows.
  if (own.size() > kNamed) list += " и ещё " + std::to_string(own.size() - kNamed);
  return "Поля этого документа не показывают ни одного свойства программы: они показывают "
         "свойства шаблона (" +
         list +
         "). Чтобы заполнять их, опишите шаблон картой свойств; "
         "черновик карты даст команда\r\ntitlepage-cli map suggest \"" +
         document.FullName() + "\"";
}

}  // namespace maps
