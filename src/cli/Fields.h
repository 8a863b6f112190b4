#pragma once

// `titlepage-cli fields`: what each field of a document shows, with the audit's verdicts
// (props/FieldAudit.h), and which keys no field shows.

#include <array>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Commands.h"
#include "props/FieldAudit.h"
#include "props/PropertyTable.h"
#include "word/Automation.h"

namespace cli {

// Where a field stands, in Russian: «основной текст», «верхний колонтитул первой страницы,
// раздел 1», «нижний колонтитул, разделы 1, 2, надпись», «сноски».
std::string PlaceOf(const word::FieldReport& field);

// Lists the fields of the file at path with their verdicts, a summary, the keys no field
// shows and the conclusion (in JSON one object: file, ok, fields, summary, keys_not_shown,
// other_properties, keys_shown_nowhere, conclusion); the file stays untouched. Exit code 0, 1
// when a field names a missing property or is damaged (or the document cannot be read), 2 for
// a missing file.
int Fields(word::Provider& provider, const props::PropertyTable& table, const std::string& path,
           const CommonOptions& options, std::ostream& out, std::ostream& err);

// props::KeysShownNowhere for an open document, through the map it is seen through if any.
std::optional<std::string> KeysShownNowhere(word::Document& document,
                                            const props::PropertyTable& table);

}  // namespace cli
