#pragma once

// "Word.Application" served by LibreOffice over UNO: CreateInstance gives an instance whose
// documents open in a private headless LibreOffice started at the first need; the file facts
// and the refusals below feed the choice of backend.

#include <memory>
#include <optional>
#include <string>

#include "office/FileFacts.h"
#include "office/OfficeOptions.h"
#include "word/Automation.h"
#include "word/BackendChoice.h"

namespace office {

class InstancePool;

class OfficeProvider final : public word::Provider {
 public:
  // Options with a pool size share this process's pool of private instances with every
  // other provider that does, for as long as one of them lives.
  explicit OfficeProvider(OfficeOptions options = {}, OfficeRole role = OfficeRole::kPrivate);
  // The last provider of a pool ends its instances.
  ~OfficeProvider() override;

  // An instance for documents; nullptr for spelling (spelling stays with Hunspell).
  word::ApplicationPtr CreateInstance(
      word::InstancePurpose purpose = word::InstancePurpose::kDocuments) override;
  // The user's running LibreOffice (connected to at its first call), or nullptr when none
  // runs with the user's profile.
  word::ApplicationPtr RunningInstance() override;

 private:
  OfficeOptions options_;
  OfficeRole role_;
  std::shared_ptr<InstancePool> pool_;
};

// The private LibreOffice serving an instance of this provider, for tests and measurements.
struct PrivateInstanceInfo {
  int pid = 0;              // its launcher's process id (the group's id)
  std::string profile_url;  // its own profile, which its command line names
};
// nullopt when application is not this provider's or has no private instance running.
std::optional<PrivateInstanceInfo> PrivateInstanceOf(const word::Application& application);

// True while the user's LibreOffice runs: a soffice of ours on the user's profile (options or
// the default one of our home), named by its arguments or, without one, by its own home.
bool UsersOfficeRuns(const OfficeOptions& options);

// True when the file is open in the user's running LibreOffice: its lock file names this
// user, this host and the user's profile, and a LibreOffice with that profile runs.
bool OpenInUsersOffice(const std::string& path, const OfficeOptions& options);
// False when the lock beside path names the user's profile (lock_profile, the URL it holds),
// the user's LibreOffice runs and has not the document open by that full path: a crash left
// the lock. True when it has it open, and when that cannot be told (another profile, no
// answer).
bool DocumentOpenInUsersOffice(const std::string& path, const std::string& lock_profile,
                               const OfficeOptions& options);
// The facts of the file at path: its format, and whether the user's LibreOffice has it open.
word::FileFacts FactsOfFile(const std::string& path, const OfficeOptions& options);

}  // namespace office
