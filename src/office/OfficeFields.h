#pragma once

// The text fields of a document in LibreOffice, for office/ only, held to the engine's field
// rules: a field of a custom property (DOCPROPERTY in Word) must show what the engine would
// make it show. LibreOffice does not get there alone: its import marks a field whose cached
// result differs from the property as fixed (a refresh leaves it alone), it keeps no \* case
// switch (neither from .docx nor from .doc, and its .doc export writes none), and it renders
// numbers, booleans and dates its own way ("1.1", "true", "43627.42" where Word shows "1,1",
// "Y", "11.06.2019"). So the switch is read from the evidence the document holds: the text a
// field showed when read first, against the property's value then; and a field whose text
// after LibreOffice's refresh is not the engine's gets the engine's text as a fixed result,
// which is what LibreOffice's own import makes of such a field, and what its export keeps.
// Date pictures (\@) are lost on import and are not recovered.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/text/XTextField.hpp>

#include "engine/fields/FieldText.h"
#include "word/Error.h"
#include "word/FieldAudit.h"
#include "word/PropertyValue.h"

namespace office {

// The value of the property stored under exactly that name; nullopt when there is none.
using ValueOf = std::function<std::optional<word::PropertyValue>(const std::string& stored_name)>;

// One text field of the document as LibreOffice holds it.
struct ModelField {
  css::uno::Reference<css::text::XTextField> field;
  bool custom = false;  // a field of a custom property
  std::string name;     // custom: the property's name as the field gives it; else ""
  std::string command;  // other fields: the command LibreOffice shows ("Page number")
  std::string shown;    // the text it showed when read
  bool fixed = false;   // custom: LibreOffice's fixed mark when read
  // custom: the case switch its text showed against the property's value when read.
  std::optional<engine::TextCase> text_case;
};

// Every text field of the model (body, headers, footers, frames, tables), in LibreOffice's
// order, with the case switches their texts show against value_of. Read before the document's
// properties change: the evidence of a switch is the old text against the old value.
std::vector<ModelField> ReadModelFields(const css::uno::Reference<css::lang::XComponent>& model,
                                        const ValueOf& value_of);

// The field's instruction as Word writes it: "DOCPROPERTY тема \* Upper", the switch as read
// from the evidence; LibreOffice's command for another field.
std::string InstructionOf(const ModelField& field);

// What the engine's rules make a custom field show for value.
std::string ExpectedText(const ModelField& field, const word::PropertyValue& value);

// Refreshes every field: the fixed mark goes from every custom field, LibreOffice refreshes,
// and each custom field whose property exists and whose text is not the engine's gets the
// engine's text as a fixed result. Returns, field by field, whether it shows what it must now
// (true for other fields and for custom fields without a property, which keep their text).
std::vector<bool> RefreshModelFields(const css::uno::Reference<css::lang::XComponent>& model,
                                     std::vector<ModelField>& fields, const ValueOf& value_of);

// The custom fields of written (stored names) that do not show what the engine's rules say,
// read back from LibreOffice now, each as «name» shows «text» instead of «text»; empty when all
// do.
std::vector<std::string> FieldsNotShowing(const std::vector<ModelField>& fields,
                                          const std::vector<std::string>& written,
                                          const ValueOf& value_of);

// The fields as word::Document::FieldAudit reports them: where each stands, its
// instruction, what it shows and what a refresh would make it show. The fixed mark is no hold:
// a refresh takes it off.
std::vector<word::FieldReport> AuditModelFields(
    const css::uno::Reference<css::lang::XComponent>& model, const std::vector<ModelField>& fields,
    const ValueOf& value_of);

}  // namespace office
