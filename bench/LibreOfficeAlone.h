#pragma once

// The baseline of the office bench: the job of a .doc set done by LibreOffice alone, through
// the same bridge and the same private instance as the backend, with nothing of ours between:
// open hidden, the 30 user-defined properties written, every field refreshed, stored in the
// legacy filter into a new file that replaces the document, closed.

#include <filesystem>
#include <map>
#include <string>

#include "word/Automation.h"

// values: property name → text. False (with a message on standard error) when a step failed.
bool LibreOfficeAloneSet(word::Application& application, const std::filesystem::path& file,
                         const std::map<std::string, std::string>& values);
