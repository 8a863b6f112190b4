#pragma once

// What the window says when a document opens, about maps: which map serves it, or, for a
// document none serves whose fields show none of the program's keys, which properties they
// show instead and how to get a map for them.

#include <optional>
#include <string>

#include "props/PropertyTable.h"
#include "word/Automation.h"

namespace maps {

// Whether the document held all the program's keys before it was loaded: its fields are then
// not audited (a document `set` has been through), whatever its size.
enum class KeysBeforeLoad { kAll, kSomeMissing };

// The message, or nullopt when there is nothing to tell. The fields are judged against the
// keys of table (props::AuditFields).
std::optional<std::string> OpenNotice(word::Document& document, KeysBeforeLoad keys,
                                      const props::PropertyTable& table);

// Whether document holds every one of the program's keys as a property of its own.
KeysBeforeLoad KeysHeld(word::Document& document);

}  // namespace maps
