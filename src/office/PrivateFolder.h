#pragma once

// Folders that belong to this user alone, for office/ only: the pipe folders LibreOffice's
// sockets lie in, the cache folder of the private profiles and the profiles in it. Another
// local user may have made a name first, planted a link or left a folder writable to him;
// none of that is ever used.

#include <chrono>
#include <optional>
#include <string>

#include "word/Error.h"

namespace office {

// A fresh unguessable name: 32 hexadecimal digits from the kernel's random source.
std::string RandomName();

// True when path, links resolved, is a folder of this user that nobody else can write into,
// and every folder above it is this user's or root's and, when others can write into it,
// sticky (so that nobody else can rename it away). A folder of ours that others may read
// is made 0700.
bool IsPrivateFolder(const std::string& path);

// True when folder (links followed) is a folder nobody but root or this user may rename
// anything out of: ours or root's, and sticky when others may write into it (root's /tmp).
bool IsSafeParentFolder(const std::string& folder);

// Makes a new folder 0700 at path (never one that is there already) and checks, without
// following a link, that it is ours and 0700 whatever the umask; false otherwise.
bool MakeNewPrivateFolder(const std::string& path);

// Where LibreOffice's runtime puts the socket of a pipe named NAME: this prefix, then NAME.
std::string PipePrefix();

// Removes the empty pipe folders of ours not changed for longer than older_than: those a
// killed program left (a folder in use holds its socket).
void SweepPipeFolders(std::chrono::seconds older_than);

// Removes a folder of ours and what it holds, links not followed.
void RemoveFolder(const std::string& path);

// Where a LibreOffice pipe of ours lies: a folder of ours made for this one pipe, and the
// name that LibreOffice's `pipe` acceptor and connector are given (its runtime puts a pipe's
// socket at /tmp/OSL_PIPE_<uid>_<name> whatever TMPDIR says, at /tmp/OSL_PIPE_<name> for a
// user id the user database does not know, and the name may hold a slash).
class PipeFolder {
 public:
  // A new folder with an unguessable name; the error when none can be made.
  [[nodiscard]] static word::Result<PipeFolder> Make();
  PipeFolder() = default;
  PipeFolder(PipeFolder&& other) noexcept;
  PipeFolder& operator=(PipeFolder&& other) noexcept;
  PipeFolder(const PipeFolder&) = delete;
  PipeFolder& operator=(const PipeFolder&) = delete;
  // Removes the socket and the folder.
  ~PipeFolder();

  const std::string& name() const { return name_; }
  // The socket's path, once LibreOffice listens.
  std::string socket_path() const { return folder_ + "/s"; }
  // The connection string of --accept and --unaccept.
  std::string AcceptString() const;
  // Limits the socket to this user (0700) whatever the umask LibreOffice runs under; true
  // when the socket there is ours.
  bool LimitSocket() const;

 private:
  std::string folder_;
  std::string name_;
};

// The folder of the private profiles: $XDG_CACHE_HOME/titlepage (or what the options name)
// when that is private to us, else a fresh folder of ours made for this run (then temporary
// is true, and the caller removes it). nullopt when neither can be made.
struct CacheFolder {
  std::string path;
  bool temporary = false;
};
std::optional<CacheFolder> PrivateCacheFolder(const std::string& wanted);

// Makes profile (a slot's folder in the private cache) ready for a private LibreOffice: a
// profile we made, marked as ours, is kept warm; anything else there is moved away and
// replaced by a new one. Then writes the settings under which a loaded document fetches
// nothing from the network. False when the folder cannot be made ours.
bool PrepareProfile(const std::string& profile);

// The settings file inside a profile and what PrepareProfile writes into it, for tests.
std::string ProfileSettingsPath(const std::string& profile);
bool ProfileBlocksNetwork(const std::string& profile);

}  // namespace office
