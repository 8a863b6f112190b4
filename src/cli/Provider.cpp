#include "cli/Provider.h"

#include <iostream>

#include "engine/EmbeddedProvider.h"
#include "maps/MapProvider.h"
#include "speller/Speller.h"
#ifdef TITLEPAGE_WITH_OFFICE
#include "office/ModuleProvider.h"
#endif

namespace cli {

std::string OpenElsewhereThan(const std::string& path) {
  return engine::EmbeddedProvider(engine::EngineOptions{}).DescribeOpenElsewhere(path);
}

std::unique_ptr<word::Provider> MakeProvider(ProviderUse use, StaleLocks stale_locks,
                                             word::OfficeUse office) {
  engine::EngineOptions options;
  options.remove_abandoned_temps = use == ProviderUse::kOneDocument;
  // A batch and set sync the folders of the documents they saved themselves, before they
  // report them.
  if (use != ProviderUse::kReading) options.folder_sync = engine::FolderSync::kByCaller;
  if (use == ProviderUse::kReading) options.lock_use = engine::LockUse::kNone;
  options.open_over_lock = [stale_locks](const engine::LockConflict&) {
    return stale_locks == StaleLocks::kIgnore;
  };
  options.lock_override_hint =
      std::string("Чтобы открыть его всё равно, добавьте ") + kIgnoreLockOption + ".";
  options.speller_factory = speller::SharedSpeller;
  options.notice = [](const std::string& text) { std::cerr << "titlepage-cli: " << text << "\n"; };
  options.hand_over = [](const std::string& path) { std::cout << path << "\n"; };
  word::RouterSetup setup;
  setup.use = office;
#ifdef TITLEPAGE_WITH_OFFICE
  office::OfficeOptions office_options;
  if (use == ProviderUse::kReading)
    office_options.access = office::OfficeOptions::Access::kReadOnly;
  // A batch's .doc rows share a few warm private LibreOffice instances.
  if (use == ProviderUse::kBatch) office_options.pool_size = office::FittedPoolSize();
  office_options.notice = [](const std::string& text) {
    std::cerr << "titlepage-cli: " << text << "\n";
  };
  setup.facts = [office_options](const std::string& path) {
    return office::FactsOfFileLoading(path, office_options);
  };
  options.office_holds_document = [office_options](const std::string& path,
                                                   const engine::LockRecord& record) {
    return office::DocumentOpenInUsersOfficeLoading(path, record.usage, office_options);
  };
  setup.office_presence = office::Presence(office_options);
  setup.is_refusal = office::IsEngineRefusal;
  setup.office_cannot_read = office::IsOfficeUnreadable;
  setup.office =
      office::MakeModuleProvider(std::move(office_options), office::OfficeRole::kPrivate);
#endif
  // A package open in the user's LibreOffice: the engine writes it under LibreOffice's lock.
  engine::EngineOptions take_over = options;
  take_over.lock_use = engine::LockUse::kNone;
  setup.embedded_for_take_over = std::make_unique<engine::EmbeddedProvider>(std::move(take_over));
  setup.embedded = std::make_unique<engine::EmbeddedProvider>(std::move(options));
  maps::MapSources sources;
  sources.folders = maps::DefaultMapFolders();
  sources.notice = [](const std::string& text) { std::cerr << "titlepage-cli: " << text << "\n"; };
  return maps::WithMaps(word::MakeRoutingProvider(std::move(setup)), std::move(sources));
}

}  // namespace cli
