#pragma once

#include <string_view>

#include "props/PropertyTable.h"
#include "word/Automation.h"

namespace props {

// Writes value into the existing property key; false when there is no document, no such
// property, or the document refuses the value. Never adds a property.
bool SetDocProp(word::Document* document, std::string_view key, const word::PropertyValue& value);

// Adds a property not linked to content; false when there is no document or the add fails
// (a property of that name exists, say).
bool AddDocProp(word::Document* document, std::string_view key, int type_code,
                const word::PropertyValue& value);

// The value of property key, of whatever kind the document holds; when it cannot be read the
// property is added with default_value, which is then returned, and when that fails too the
// empty text is returned.
word::PropertyValue GetDocProp(word::Document* document, std::string_view key, int type_code,
                               const word::PropertyValue& default_value);

// Reads the 30 properties of the table into table.PropValues, in index order, adding every
// missing one as a text property holding its default. False, with PropValues untouched, when
// there is no document.
bool LoadDocProps(word::Document* document, PropertyTable& table);

}  // namespace props
