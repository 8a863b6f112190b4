#pragma once

// The lock file that tells office programs a document is open here: ".~lock.NAME#" beside
// the document, in LibreOffice's format, created exclusively and never seen without its
// line. Opening is refused while another program holds the document (a LibreOffice lock or
// Word's "~$" owner file); a lock that we left ourselves (same user and host, our mark, no
// such process running) is stale and replaced, and so is one that has stayed empty for more
// than a few seconds. A lock that may no longer hold (its LibreOffice is gone, it is another
// computer's, it is Word's, it names nobody) is opened over only when the caller's question
// says so. A folder that refuses the lock file does not refuse the document: the lock is
// advisory.

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "io/FileSystem.h"
#include "word/Error.h"
#include "word/Errors.h"

namespace engine {

// Who holds a lock: what a lock file says about its owner.
struct LockOwner {
  std::string name;  // the user's full name, or the login when there is none
  std::string login;
  std::string host;
  int pid = 0;

  // The user, host and process running this program.
  static LockOwner Current();
};

// The parsed contents of a LibreOffice lock file.
struct LockRecord {
  std::string name;
  std::string login;
  std::string host;
  std::string time;            // as written, "ДД.ММ.ГГГГ ЧЧ:ММ"
  std::string usage;           // LibreOffice writes its profile URL here; we write our mark
  std::optional<int> our_pid;  // set when usage is our mark
};

// The lock file's path for a document: its folder, ".~lock.", its name, "#".
std::string LockFilePath(std::string_view document_path);
// Word's owner file for a document: "~$" and the name, whose first one or two characters
// Word drops for longer names.
std::string WordOwnerFilePath(std::string_view document_path);

// A lock file's line: fields joined by commas (commas, semicolons and backslashes escaped),
// closed by a semicolon.
std::string FormatLockRecord(const LockOwner& owner, std::time_t when);
std::optional<LockRecord> ParseLockRecord(std::string_view contents);
// The user name an owner file of Word holds, or nullopt when it holds none readable.
std::optional<std::string> ParseWordOwnerFile(std::string_view contents);

// A lock of another program found beside a document.
struct LockConflict {
  word::LockKind kind = word::LockKind::kLive;
  std::string program;        // "LibreOffice", "Microsoft Word" or "titlepage"
  std::string who;            // the user, with login and host where the lock gives them
  std::string since;          // "ДД.ММ.ГГГГ ЧЧ:ММ"
  std::string lock_path;      // the lock file, or Word's owner file
  std::string document_name;  // the document's file name, as the refusal names it

  // The "locked by another program" error for the document display_name; hint is added
  // when the lock may be overridden.
  word::Error Refusal(std::string_view display_name, std::string_view hint) const;
};

// True when a user may knowingly open a document over the lock: every kind but kLive.
bool MayOverride(const LockConflict& conflict);

// Asked about a lock that may be overridden: true opens the document anyway.
using LockOverride = std::function<bool(const LockConflict&)>;

// Asked about a LibreOffice lock of this user and computer while a LibreOffice of theirs runs:
// false when the LibreOffice the lock names is running without the document open (the lock
// was left by a crash); true when it has it open, or when that cannot be told.
using OfficeHoldsDocument =
    std::function<bool(const std::string& document_path, const LockRecord& record)>;

// Another program's lock on the document at document_path (symlinks resolved), or nullopt;
// our own stale lock and an abandoned empty one are nobody's. office_holds (may be empty)
// tells a LibreOffice lock left by a crash from a live one while that LibreOffice runs.
std::optional<LockConflict> FindLockConflict(FileSystem& fs, const std::string& document_path,
                                             const LockOwner& owner, std::time_t now,
                                             const OfficeHoldsDocument& office_holds = nullptr);

class LockFile {
 public:
  // Locks the document at document_path (symlinks resolved) for owner. display_name names
  // the document in the "locked by another program" error; open_anyway (may be empty) is
  // asked about a lock that may be overridden, and override_hint ends its refusal.
  [[nodiscard]] static word::Result<std::unique_ptr<LockFile>> Acquire(
      FileSystem& fs, const std::string& document_path, const LockOwner& owner, std::time_t now,
      std::string_view display_name, const LockOverride& open_anyway = nullptr,
      std::string_view override_hint = {}, const OfficeHoldsDocument& office_holds = nullptr);
  ~LockFile();
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Removes the lock file, when it is still the one we wrote. Idempotent.
  void Release();
  // The lock file's path; empty when the folder refused one.
  const std::string& path() const { return path_; }

 private:
  LockFile(FileSystem& fs, std::string path, std::string contents);

  FileSystem& fs_;
  std::string path_;
  std::string contents_;
};

}  // namespace engine
