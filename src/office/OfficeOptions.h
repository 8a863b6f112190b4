#pragma once

// What the program that uses the office backend decides: where LibreOffice is looked for,
// which profile is the user's, where private instances keep theirs, the time limits of calls,
// and how the one-time notice about LibreOffice rewriting a file reaches the user.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class FileSystem;
}

namespace office {

// Called once per program run, after the first file that LibreOffice wrote in a legacy format.
using NoticeSink = std::function<void(const std::string& text)>;

struct OfficeOptions {
  // Folders searched for soffice, in order. Empty: the folders of $TITLEPAGE_OFFICE_PATH when
  // it is set (so a test can hide LibreOffice), else those of $PATH, then LibreOffice's
  // program folder.
  std::vector<std::string> search_path;
  // The profile folder of the user's LibreOffice, the one a running instance and its lock
  // files belong to. Empty: $TITLEPAGE_OFFICE_USER_PROFILE when set, else LibreOffice's
  // default ($XDG_CONFIG_HOME/libreoffice/4, else ~/.config/libreoffice/4).
  std::string user_profile;
  // The folder under which private instances keep their profiles. Empty:
  // $XDG_CACHE_HOME/titlepage, else ~/.cache/titlepage.
  std::string cache_folder;
  std::chrono::milliseconds call_limit{std::chrono::seconds(30)};   // one call on a document
  std::chrono::milliseconds start_limit{std::chrono::seconds(60)};  // start-up and connection
  std::chrono::milliseconds quit_limit{std::chrono::seconds(10)};   // terminate before a kill
  NoticeSink notice;
  // What LibreOffice stored is put in place through it (tests inject faults); nullptr: the
  // real file system.
  std::shared_ptr<engine::FileSystem> file_system;
  // Documents are only read (titlepage-cli show): LibreOffice opens them read-only, so that it
  // writes no lock file beside them.
  enum class Access { kReadWrite, kReadOnly } access = Access::kReadWrite;
  // Private instances shared by every application of this run whose options say so (the
  // rows of a batch): at most this many run at once, and each is kept for the next document
  // instead of ending at Quit. 0: every application starts and ends its own.
  int pool_size = 0;
};

// What an office provider's instances are for.
enum class OfficeRole {
  kPrivate,   // documents opened in a private headless LibreOffice
  kHandOver,  // new documents made in the user's LibreOffice and shown there by SetVisible
};

// How many private instances (programs run side by side, a batch's pool) get a profile each.
inline constexpr int kProfileSlots = 16;

// How many private instances fit this machine side by side: one per processor, as many as
// the available memory holds, at most the number of profile slots.
int FittedPoolSize();

// The text of the one-time notice about a file rewritten by LibreOffice.
std::string RewrittenNotice(const std::string& path);

}  // namespace office
