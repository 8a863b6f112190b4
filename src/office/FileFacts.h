#pragma once

// What the choice of backend learns about LibreOffice and a file without talking to
// LibreOffice: whether soffice is installed, a file's format by its first bytes, whether a
// lock file beside it is this user's. Nothing here needs the UNO runtime, so a program asks
// these at every document and loads the office backend only for a document that goes to it.

#include <optional>
#include <string>

#include "office/OfficeOptions.h"
#include "word/BackendChoice.h"
#include "word/Error.h"

namespace office {

// The contents of a lock file: nullopt unless it is an ordinary file of lock-file size. Never
// waits (a FIFO planted there is not opened for reading) and never follows a link.
std::optional<std::string> ReadLockFile(const std::string& path);

// The soffice the options find; nullopt when LibreOffice is not installed there.
std::optional<std::string> FindSoffice(const OfficeOptions& options);

// Whether soffice is found where the options look for it.
word::OfficePresence Presence(const OfficeOptions& options);

// The format of the file at path by its first bytes (extension when it cannot be read).
word::FileFormat FormatOfFile(const std::string& path);

// The profile URL that the LibreOffice lock file beside path names, when that lock is this
// user's on this host; nullopt when there is none or it is somebody else's.
std::optional<std::string> ProfileOfOwnLock(const std::string& path);

// True for an engine error LibreOffice may read past: a format the engine does not write.
// A damaged or foreign package stays refused: LibreOffice would read past the damage and
// rewrite the whole file.
bool IsEngineRefusal(const word::Error& error);
// True for the error of a file LibreOffice could not load.
bool IsOfficeUnreadable(const word::Error& error);

}  // namespace office
