#pragma once

// What the program that embeds the engine decides: the file system (tests inject faults),
// limits, the speller, what happens to a document handed over to the user, and who owns
// the lock files.

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/Limits.h"
#include "io/FileSystem.h"
#include "io/InPlaceSave.h"
#include "io/LockFile.h"
#include "speller/Speller.h"

namespace engine {

enum class LockUse { kHold, kNone };

// Gives the speller of a new instance, or nullptr when none can be had.
using SpellerFactory = std::function<std::shared_ptr<speller::Speller>()>;
// Called with the path of every file written for the user when an instance is made visible:
// the desktop program opens it in the default program, the command-line tool prints it.
using HandOverHandler = std::function<void(const std::string& path)>;

struct EngineOptions {
  std::shared_ptr<FileSystem> file_system;  // nullptr: the real file system
  Limits limits;
  int deflate_level = 1;  // for rewritten parts
  // A save removes the temporary files that earlier saves of the same file left when they
  // were killed. It lists the folder to find them, which a batch over a folder of a thousand
  // documents pays at every one: it turns this off.
  bool remove_abandoned_temps = true;
  // kByCaller: saving a document under its own name does not sync its folder after the
  // rename; the caller must, before it reports the save done. A batch syncs each folder once
  // for all the rows saved meanwhile, instead of once a row.
  FolderSync folder_sync = FolderSync::kEachSave;
  // Hears of what an open or a save passed over beside a document (a file under the name of
  // the copy an in-place save leaves, that is not one to trust); nullptr: nobody is told.
  Notice notice;
  SpellerFactory speller_factory;
  HandOverHandler hand_over;
  // Where a new document goes when its template's folder is not writable; empty: the user's
  // documents folder (XDG_DOCUMENTS_DIR, else ~/Documents, else the home folder).
  std::string documents_folder;
  std::optional<LockOwner> lock_owner;  // nullopt: this user, host and process
  // Asked at open about another program's lock that may no longer hold (see MayOverride):
  // true opens the document anyway. nullptr: such a lock refuses the open.
  LockOverride open_over_lock;
  // Ends the refusal of such a lock: how this program's user opens anyway.
  std::string lock_override_hint;
  // Asked whether the running LibreOffice a lock of this user names has the document open;
  // nullptr: a lock of a running LibreOffice holds.
  OfficeHoldsDocument office_holds_document;
  // kNone: documents are opened only to be read (a look at one open elsewhere), without a
  // lock file of ours.
  LockUse lock_use = LockUse::kHold;
  std::function<std::time_t()> clock;  // nullptr: the system clock
};

// The user's documents folder as the desktop names it.
std::string DefaultDocumentsFolder();

}  // namespace engine
