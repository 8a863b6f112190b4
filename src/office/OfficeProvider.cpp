/*
 * Makes the applications that LibreOffice serves and tells whether the user's own LibreOffice
 * holds a file. A provider only picks the serving mode and passes on its options and pool; the
 * application it returns does the work on documents. The free functions start from the user's
 * profile URL: a lock file must name that profile before a running LibreOffice is taken into
 * account. Where a lock may be stale, the running instance itself is asked.
 */
#include "office/OfficeProvider.h"

#include <filesystem>

#include "word/Errors.h"

#include "office/Instance.h"
#include "office/InstancePool.h"
#include "office/OfficeApplication.h"

namespace office {

OfficeProvider::OfficeProvider(OfficeOptions options, OfficeRole role)
    : options_(std::move(options)), role_(role) {
  // A hand-over provider leaves pool_ null even when a pool size is set, so its applications never
  // get pooled instances.
  if (options_.pool_size > 0 && role_ == OfficeRole::kPrivate) {
    pool_ = InstancePool::Shared(options_.pool_size);
  }
}

OfficeProvider::~OfficeProvider() = default;

word::ApplicationPtr OfficeProvider::CreateInstance(word::InstancePurpose purpose) {
  if (purpose == word::InstancePurpose::kSpelling) return nullptr;
  return std::make_shared<OfficeApplication>(
      options_, role_ == OfficeRole::kHandOver ? Serving::kHandOver : Serving::kPrivate, pool_);
}

word::ApplicationPtr OfficeProvider::RunningInstance() {
  if (!Instance::UsersOfficeRunning(options_)) return nullptr;
  return std::make_shared<OfficeApplication>(options_, Serving::kUsers);
}

std::optional<PrivateInstanceInfo> PrivateInstanceOf(const word::Application& application) {
  const auto* office = dynamic_cast<const OfficeApplication*>(&application);
  // A pid of 0 counts as no running instance, so callers never get 0 as a process group id.
  if (office == nullptr || office->instance() == nullptr || office->instance()->pid() == 0) {
    return std::nullopt;
  }
  return PrivateInstanceInfo{office->instance()->pid(), office->instance()->profile_url()};
}

bool UsersOfficeRuns(const OfficeOptions& options) { return Instance::UsersOfficeRunning(options); }

bool OpenInUsersOffice(const std::string& path, const OfficeOptions& options) {
  // The lock alone is not enough, since it outlives a crash; the process check runs only once the
  // profile matches.
  const std::optional<std::string> profile = ProfileOfOwnLock(path);
  return profile && *profile == Instance::UserProfileUrl(options) &&
         Instance::UsersOfficeRunning(options);
}

bool DocumentOpenInUsersOffice(const std::string& path, const std::string& lock_profile,
                               const OfficeOptions& options) {
  if (lock_profile != Instance::UserProfileUrl(options)) return true;
  OfficeProvider provider(options);
  const word::ApplicationPtr running = provider.RunningInstance();
  if (!running) return true;
  std::error_code failed;
  const std::string absolute = std::filesystem::absolute(path, failed).string();
  const word::Result<word::DocumentPtr> found = running->Documents(absolute);
  (void)running->Quit();  // the user's LibreOffice: only our connection ends
  // Only kNoSuchDocument proves the lock stale. Any other error, such as a failed connection,
  // counts as open.
  return found || found.error().number != word::Number(word::ErrorCode::kNoSuchDocument);
}

word::FileFacts FactsOfFile(const std::string& path, const OfficeOptions& options) {
  word::FileFacts facts;
  facts.open_elsewhere = OpenInUsersOffice(path, options) ? word::OpenElsewhere::kInUsersOffice
                                                          : word::OpenElsewhere::kNo;
  facts.format = FormatOfFile(path);
  return facts;
}

}  // namespace office
