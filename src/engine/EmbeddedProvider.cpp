/*
 * Hands out independent engine instances built from one set of options, and describes a lock that
 * shows a document open in another program.
 */
#include "engine/EmbeddedProvider.h"

#include <ctime>
#include <memory>
#include <utility>

#include "engine/EmbeddedApplication.h"
#include "io/LockFile.h"

namespace engine {

EmbeddedProvider::EmbeddedProvider(EngineOptions options) : options_(std::move(options)) {
  // Every instance shares one file system and one lock owner.
  if (!options_.file_system) options_.file_system = std::make_shared<PosixFileSystem>();
  if (!options_.lock_owner) options_.lock_owner = LockOwner::Current();
}

// For spelling, the speller is made up front so that its absence shows as a null instance. For
// documents it stays null, and the instance makes one when a word is first checked, which spares
// the cost when none is.
word::ApplicationPtr EmbeddedProvider::CreateInstance(word::InstancePurpose purpose) {
  std::shared_ptr<speller::Speller> speller;
  if (purpose == word::InstancePurpose::kSpelling) {
    if (options_.speller_factory) speller = options_.speller_factory();
    if (!speller) return nullptr;
  }
  return std::make_shared<EmbeddedApplication>(options_, std::move(speller));
}

word::ApplicationPtr EmbeddedProvider::RunningInstance() { return nullptr; }

std::string EmbeddedProvider::DescribeOpenElsewhere(const std::string& path) const {
  FileSystem& fs = *options_.file_system;
  SysResult<std::string> real = fs.RealPath(path);
  // An unresolvable path gives the same empty text as a document open nowhere, so an empty answer
  // does not prove that the file exists.
  if (!real) return {};
  const std::time_t now = options_.clock ? options_.clock() : std::time(nullptr);
  const std::optional<LockConflict> conflict =
      FindLockConflict(fs, *real, *options_.lock_owner, now);
  if (!conflict) return {};
  return conflict->Refusal(FileNameOf(path), {}).description;
}

}  // namespace engine
