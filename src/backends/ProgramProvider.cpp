/*
 * Fills one router setup from the caller's engine options and wiring, then puts the property maps
 * around the routing provider built from it. Each options object is copied for its earlier users
 * and moved only into its last one, so the order of the steps matters. Without
 * TITLEPAGE_WITH_OFFICE just use and hand_over_templates are read from the wiring.
 */
#include "backends/ProgramProvider.h"

#include <utility>

#ifdef TITLEPAGE_WITH_OFFICE
#include "office/ModuleProvider.h"
#endif

namespace backends {

std::unique_ptr<word::Provider> MakeProgramProvider(engine::EngineOptions options,
                                                    OfficeWiring office, maps::MapSources sources) {
  word::RouterSetup setup;
  setup.use = office.use;
  if (office.hand_over_templates) setup.template_purpose = word::Purpose::kTemplateInWindow;
#ifdef TITLEPAGE_WITH_OFFICE
  office::OfficeOptions office_options;
  if (office.read_only) office_options.access = office::OfficeOptions::Access::kReadOnly;
  if (office.pooled) office_options.pool_size = office::FittedPoolSize();
  // Set before the lambdas below copy office_options, so that their copies carry the notice too.
  office_options.notice = std::move(office.notice);
  setup.facts = [office_options](const std::string& path) {
    return office::FactsOfFileLoading(path, office_options);
  };
  // Must be set before options is copied into take_over, or that engine would lack this check.
  options.office_holds_document = [office_options](const std::string& path,
                                                   const engine::LockRecord& record) {
    return office::DocumentOpenInUsersOfficeLoading(path, record.usage, office_options);
  };
  setup.office_presence = office::Presence(office_options);
  setup.is_refusal = office::IsEngineRefusal;
  setup.office_cannot_read = office::IsOfficeUnreadable;
  if (office.hand_over_templates) {
    setup.office_hand_over =
        office::MakeModuleProvider(office_options, office::OfficeRole::kHandOver);
  }
  // Comes after the hand-over provider because office_options is moved from here.
  setup.office =
      office::MakeModuleProvider(std::move(office_options), office::OfficeRole::kPrivate);
#endif
  // A package open in the user's LibreOffice: the engine writes it under LibreOffice's lock.
  engine::EngineOptions take_over = options;
  take_over.lock_use = engine::LockUse::kNone;
  setup.embedded_for_take_over = std::make_unique<engine::EmbeddedProvider>(std::move(take_over));
  setup.embedded = std::make_unique<engine::EmbeddedProvider>(std::move(options));
  return maps::WithMaps(word::MakeRoutingProvider(std::move(setup)), std::move(sources));
}

}  // namespace backends
