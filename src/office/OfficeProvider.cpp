#include "office/OfficeProvider.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/Errors.h"
#include "engine/core/UnicodeText.h"
#include "engine/io/LockFile.h"
#include "office/Instance.h"
#include "office/OfficeApplication.h"

namespace office {

OfficeProvider::OfficeProvider(OfficeOptions options, OfficeRole role)
    : options_(std::move(options)), role_(role) {}

word::ApplicationPtr OfficeProvider::CreateInstance(word::InstancePurpose purpose) {
  if (purpose == word::InstancePurpose::kSpelling) return nullptr;
  return std::make_shared<OfficeApplication>(
      options_, role_ == OfficeRole::kHandOver ? Serving::kHandOver : Serving::kPrivate);
}

word::ApplicationPtr OfficeProvider::RunningInstance() {
  if (!Instance::UsersOfficeRunning(options_)) return nullptr;
  return std::make_shared<OfficeApplication>(options_, Serving::kUsers);
}

std::optional<PrivateInstanceInfo> PrivateInstanceOf(const word::Application& application) {
  const auto* office = dynamic_cast<const OfficeApplication*>(&application);
  if (office == nullptr || office->instance() == nullptr || office->instance()->pid() == 0) {
    return std::nullopt;
  }
  return PrivateInstanceInfo{office->instance()->pid(), office->instance()->profile_url()};
}

bool UsersOfficeRuns(const OfficeOptions& options) { return Instance::UsersOfficeRunning(options); }

bool OpenInUsersOffice(const std::string& path, const OfficeOptions& options) {
  const std::optional<std::string> contents = ReadLockFile(engine::LockFilePath(path));
  if (!contents) return false;
  const std::optional<engine::LockRecord> record = engine::ParseLockRecord(*contents);
  if (!record) return false;
  const engine::LockOwner me = engine::LockOwner::Current();
  return record->login == me.login && record->host == me.host &&
         record->usage == Instance::UserProfileUrl(options) &&
         Instance::UsersOfficeRunning(options);
}

word::OfficePresence Presence(const OfficeOptions& options) {
  return Instance::FindSoffice(options) ? word::OfficePresence::kInstalled
                                        : word::OfficePresence::kAbsent;
}

word::FileFacts FactsOfFile(const std::string& path, const OfficeOptions& options) {
  word::FileFacts facts;
  facts.open_elsewhere = OpenInUsersOffice(path, options) ? word::OpenElsewhere::kInUsersOffice
                                                          : word::OpenElsewhere::kNo;
  // The first bytes, read without waiting on anything that is not an ordinary file.
  char head[8] = {};
  ssize_t got = -1;
  if (const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) got = ::read(fd, head, sizeof head);
    ::close(fd);
  }
  static constexpr unsigned char kCompound[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (got == static_cast<ssize_t>(sizeof head)) {
    bool compound = true;
    for (std::size_t i = 0; i < sizeof head; ++i) {
      compound = compound && static_cast<unsigned char>(head[i]) == kCompound[i];
    }
    if (compound) {
      facts.format = word::FileFormat::kLegacy;
    } else if (head[0] == 'P' && head[1] == 'K') {
      facts.format = word::FileFormat::kPackage;
    } else {
      facts.format = word::FileFormat::kOther;
    }
  } else {
    const auto dot = path.find_last_of('.');
    const std::string extension =
        dot == std::string::npos ? std::string() : engine::FoldCase(path.substr(dot + 1));
    facts.format = extension == "doc" || extension == "dot" ? word::FileFormat::kLegacy
                                                            : word::FileFormat::kPackage;
  }
  return facts;
}

bool IsEngineRefusal(const word::Error& error) {
  switch (engine::CodeOf(error)) {
    case engine::ErrorCode::kFormatNotSupported:
      return true;
    default:
      return false;
  }
}

}  // namespace office

namespace office {

bool IsOfficeUnreadable(const word::Error& error) {
  return error.number == engine::Number(engine::ErrorCode::kOfficeCannotLoad) ||
         error.number == engine::Number(engine::ErrorCode::kNotWordDocument);
}

}  // namespace office
