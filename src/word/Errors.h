#pragma once

// The one table of failures of both backends: stable numbers and the Russian descriptions a
// user reads in the program's message boxes ("number." CR LF "description"). Every failure the
// embedded engine or the office backend reports is made here, so a number never changes its
// meaning.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "word/Error.h"

namespace word {

enum class ErrorCode : std::int32_t {
  kFileNotFound = 7001,
  kAccessDenied = 7002,
  kNotWordDocument = 7003,
  kPasswordProtected = 7004,
  kFormatNotSupported = 7005,
  kDamagedPackage = 7006,
  kChangedByAnotherProgram = 7007,
  kLockedByAnotherProgram = 7008,
  kDiskFull = 7009,
  kIoError = 7010,
  kPartTooLarge = 7011,
  kCompressionRatio = 7012,
  kTooManyEntries = 7013,
  kPropertiesPartTooLarge = 7014,
  kTooManyProperties = 7015,
  kMalformedProperties = 7016,
  kPropertyNotFound = 7017,
  kPropertyExists = 7018,
  kTypeMismatch = 7019,
  kUnknownPropertyInField = 7020,
  kNoFileYet = 7021,
  kDocumentClosed = 7022,
  kInstanceQuit = 7023,
  kNoSuchDocument = 7024,
  kFieldIndexOutOfRange = 7025,
  kInvalidPropertyName = 7026,
  kLinkedPropertyNotSupported = 7027,
  kSpellingUnavailable = 7028,
  kOutOfMemory = 7029,
  kFileExists = 7030,
  kOfficeMissing = 7031,
  kOfficeFailed = 7032,
  kOfficeTimedOut = 7033,
  kOfficeGone = 7034,
  kOfficeCannotLoad = 7035,
  kFieldsShowOtherValues = 7036,
};

// The number a user sees for code.
constexpr std::int32_t Number(ErrorCode code) { return static_cast<std::int32_t>(code); }

// The code of an error made by this table; kIoError for a number the table does not know.
ErrorCode CodeOf(const Error& error);

// Which legacy binary format a compound file holds.
enum class LegacyFormat { kDocument, kTemplate };

// One function per failure. `file` is the document's file name (or full path where the
// folder matters to the user); `detail` completes a sentence in Russian.
Error FileNotFound(std::string_view path);
Error AccessDenied(std::string_view path);
Error NotWordDocument(std::string_view file);
Error PasswordProtected(std::string_view file);
Error FormatNotSupported(std::string_view file, LegacyFormat format);
Error DamagedPackage(std::string_view file, std::string_view detail);
Error ChangedByAnotherProgram(std::string_view file);
// What kind of lock another program holds on a document.
enum class LockKind {
  kLive,             // a program of this computer that still runs: never opened over
  kStale,            // LibreOffice's or ours, of this computer, whose program is gone
  kNotOpenInOffice,  // LibreOffice's, of this user, computer and profile: that LibreOffice
                     // runs but has not the document open, so a crash left the lock
  kOtherHost,        // written on another computer: whether it still holds, nobody here can tell
  kWordOwner,        // Word's "~$" owner file
  kUnreadable,       // a lock file that names nobody
};
// The lock of another program: kind, the program, the user (login@host), since when and the
// lock file; hint (may be empty) tells how to open the document anyway.
Error LockedByAnotherProgram(std::string_view file, LockKind kind, std::string_view program,
                             std::string_view who, std::string_view since,
                             std::string_view lock_path, std::string_view hint);
Error DiskFull(std::string_view path);
// The folder takes no new file, or lets no one but a file's owner replace it (sticky): the
// folder, not the file, is what refuses.
Error FolderNotWritable(std::string_view folder, std::string_view file);
// A file larger than the zip format without zip64 (4 GiB) or the file system allows.
Error FileTooLarge(std::string_view path);
Error IoError(std::string_view path, int system_error);
Error PartTooLarge(std::string_view part, std::uint64_t size, std::uint64_t limit);
Error CompressionRatio(std::string_view part, std::uint64_t ratio, std::uint64_t limit);
Error TooManyEntries(std::uint64_t count, std::uint64_t limit);
Error PropertiesPartTooLarge(std::uint64_t size, std::uint64_t limit);
Error TooManyProperties(std::uint64_t count, std::uint64_t limit);
Error MalformedProperties(std::string_view detail);
Error PropertyNotFound(std::string_view key);
Error PropertyExists(std::string_view key);
Error TypeMismatch(std::string_view key, std::string_view value, std::string_view type);
Error UnknownPropertyInField(int field_index, std::string_view instruction);
Error NoFileYet(std::string_view name);
Error DocumentClosed();
Error InstanceQuit();
Error NoSuchDocument(std::string_view name);
// An instance answered an open or an add with no document and no reason.
Error NoDocumentObtained();
Error FieldIndexOutOfRange(int index, int count);
Error InvalidPropertyName(std::string_view key, std::string_view detail);
Error LinkedPropertyNotSupported(std::string_view key);
Error SpellingUnavailable();
Error OutOfMemory();
Error FileExists(std::string_view path);
// The office backend (LibreOffice): not installed (what needs it, what to install), a call
// that failed for LibreOffice's reason, a call that did not return within its time limit,
// LibreOffice ended during an operation, a document LibreOffice could not load.
Error OfficeMissing(std::string_view file);
// A program built without the office backend was asked for LibreOffice.
Error OfficeNotBuilt();
Error OfficeFailed(std::string_view reason);
Error OfficeTimedOut(int seconds);
Error OfficeGone();
Error OfficeCannotLoad(std::string_view file, std::string_view reason);
// After a store, fields of the properties written do not show what their values and switches
// say (each of wrong: «name» показывает «text» …); the first few are named.
Error FieldsShowOtherValues(std::string_view file, const std::vector<std::string>& wrong);

// The failure a system call's errno means for path: not found, access denied, disk full, file
// exists, or an I/O error with the number.
Error FromErrno(int system_error, std::string_view path);

}  // namespace word
