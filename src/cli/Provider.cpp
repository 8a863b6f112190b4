/*
 * Sets up the provider for a command from its use, its policy on stale locks and its choice of
 * Office. The use decides tidying, folder syncing, locking, and whether the Office side is pooled
 * or read-only. Notices go to standard error and handed-over paths to standard output, so the two
 * can be redirected apart.
 */
#include "cli/Provider.h"

#include <iostream>
#include <utility>

#include "backends/ProgramProvider.h"
#include "engine/EmbeddedProvider.h"
#include "speller/Speller.h"

namespace cli {

std::string OpenElsewhereThan(const std::string& path) {
  // A temporary engine with default options answers the question, so no Office wiring or maps are
  // set up just to look at a lock.
  return engine::EmbeddedProvider(engine::EngineOptions{}).DescribeOpenElsewhere(path);
}

std::unique_ptr<word::Provider> MakeProvider(ProviderUse use, StaleLocks stale_locks,
                                             word::OfficeUse office) {
  engine::EngineOptions options;
  // Off for a batch, whose rows work side by side in one folder, and off for reading, which should
  // leave the folder as it was.
  options.remove_abandoned_temps = use == ProviderUse::kOneDocument;
  // A batch and set sync the folders of the documents they saved themselves, before they
  // report them.
  if (use != ProviderUse::kReading) options.folder_sync = engine::FolderSync::kByCaller;
  if (use == ProviderUse::kReading) options.lock_use = engine::LockUse::kNone;
  // The policy is captured by value because the callback outlives this function's parameters. The
  // answer is the same for every conflict.
  options.open_over_lock = [stale_locks](const engine::LockConflict&) {
    return stale_locks == StaleLocks::kIgnore;
  };
  options.lock_override_hint =
      std::string("Чтобы открыть его всё равно, добавьте ") + kIgnoreLockOption + ".";
  options.speller_factory = speller::SharedSpeller;
  options.notice = [](const std::string& text) { std::cerr << "titlepage-cli: " << text << "\n"; };
  options.hand_over = [](const std::string& path) { std::cout << path << "\n"; };
  backends::OfficeWiring office_wiring;
  office_wiring.use = office;
  office_wiring.read_only = use == ProviderUse::kReading;
  // A batch's .doc rows share a few warm private LibreOffice instances.
  office_wiring.pooled = use == ProviderUse::kBatch;
  office_wiring.notice = [](const std::string& text) {
    std::cerr << "titlepage-cli: " << text << "\n";
  };
  maps::MapSources sources;
  sources.folders = maps::DefaultMapFolders();
  sources.notice = [](const std::string& text) { std::cerr << "titlepage-cli: " << text << "\n"; };
  return backends::MakeProgramProvider(std::move(options), std::move(office_wiring),
                                       std::move(sources));
}

}  // namespace cli
