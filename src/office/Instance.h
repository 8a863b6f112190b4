#pragma once

// One LibreOffice the office backend talks to, for office/ only: a private headless instance
// we started (its process, profile and pipe are ours) or the user's running LibreOffice
// reached through its own single-instance pipe.

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "office/FileFacts.h"
#include "office/OfficeOptions.h"
#include "office/OfficeProcess.h"
#include "office/PrivateFolder.h"
#include "office/UnoSession.h"

namespace office {

enum class InstanceKind { kPrivate, kUsers };

class Instance {
 public:
  // Starts a private headless LibreOffice with a profile of its own under the cache folder
  // and connects to it. file names the document it is started for, in the message when
  // LibreOffice is not installed. A stop requested on stop cuts the start off: what it
  // started is killed.
  [[nodiscard]] static word::Result<std::shared_ptr<Instance>> StartPrivate(
      const OfficeOptions& options, std::string_view file, std::stop_token stop = {});
  // Connects to the user's running LibreOffice: soffice run with the user's profile hands
  // its --accept over to the running instance, which then accepts on our pipe.
  [[nodiscard]] static word::Result<std::shared_ptr<Instance>> ConnectUsers(
      const OfficeOptions& options);
  // The user's LibreOffice for a document handed over: the running one, or one started with
  // the user's profile, invisible until a document is shown, that runs on after we end.
  [[nodiscard]] static word::Result<std::shared_ptr<Instance>> UsersForHandOver(
      const OfficeOptions& options, std::string_view file);
  // The URL of the user's profile, as LibreOffice writes it into its lock files.
  static std::string UserProfileUrl(const OfficeOptions& options);
  // True when a soffice.bin of this user runs with the user's profile.
  static bool UsersOfficeRunning(const OfficeOptions& options);
  // The soffice the options find; nullopt when LibreOffice is not installed there.
  static std::optional<std::string> FindSoffice(const OfficeOptions& options);
  // Ends a private instance (terminate, the quit limit, then kill); for the user's instance
  // only our connection ends.
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  InstanceKind kind() const { return kind_; }
  UnoSession& session() { return *session_; }
  const OfficeOptions& options() const { return options_; }
  // True while calls can still reach LibreOffice.
  bool usable();
  // Why calls no longer reach it: a call that overran (7033) or LibreOffice gone (7034).
  word::Error LostError() const;
  // The profile folder's URL: LibreOffice writes it into the lock files it holds.
  const std::string& profile_url() const { return profile_url_; }
  // The process id of a private instance's launcher; 0 for the user's.
  int pid() const { return process_ ? process_->pid() : 0; }

  // Quit: a private instance is terminated and, after the quit limit, killed; lock files it
  // left beside documents are removed. The user's instance is left running.
  void End();
  // Remembers a document path whose LibreOffice lock file is removed if the instance dies.
  void NoteDocument(const std::string& path);
  // For an instance handed to the next borrower: the lock files of the documents closed in
  // it that LibreOffice left are removed, and those documents forgotten.
  void ForgetDocuments() { RemoveOurLockFiles(); }

 private:
  explicit Instance(OfficeOptions options) : options_(std::move(options)) {}
  void RemoveOurLockFiles();
  // Asks the user's LibreOffice to stop accepting on our pipe.
  void CloseAcceptor();

  OfficeOptions options_;
  InstanceKind kind_ = InstanceKind::kPrivate;
  std::unique_ptr<OfficeProcess> process_;
  std::shared_ptr<UnoSession> session_;
  int profile_lock_fd_ = -1;
  std::string profile_;           // a private instance's profile folder
  std::string temporary_folder_;  // its TMPDIR, inside the cache folder, gone with it
  std::string profile_url_;
  std::optional<PipeFolder> pipe_;
  std::string program_;          // the soffice that handed our pipe to the user's LibreOffice
  bool accepting_ = false;       // the user's LibreOffice accepts on pipe_ for us
  std::string temporary_cache_;  // a cache folder made for this instance alone
  std::vector<std::string> documents_;
  bool ended_ = false;
};

}  // namespace office
