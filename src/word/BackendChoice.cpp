#include "word/BackendChoice.h"

#include <filesystem>
#include <vector>

#include "word/Errors.h"
#include "word/TakenOverPackage.h"

namespace word {

Backend ChooseBackend(OfficeUse use, const ChoiceFacts& facts) {
  if (use == OfficeUse::kNever) return Backend::kEmbedded;
  if (facts.purpose == Purpose::kOpen && facts.open_elsewhere == OpenElsewhere::kInUsersOffice) {
    return Backend::kOfficeTakeOver;
  }
  if (facts.purpose == Purpose::kTemplateInWindow) {
    return use == OfficeUse::kAlways || facts.office == OfficePresence::kInstalled
               ? Backend::kOfficeHandOver
               : Backend::kEmbedded;
  }
  if (use == OfficeUse::kAlways || facts.format == FileFormat::kLegacy ||
      facts.engine == EngineVerdict::kRefused) {
    return Backend::kOfficePrivate;
  }
  return Backend::kEmbedded;
}

namespace {

// A package taken over with no unsaved edits in LibreOffice is the engine's to write, and
// LibreOffice reloads it; one with edits there (or one the engine cannot read) stays
// LibreOffice's, stored with those edits. engine is made at the first such package.
DocumentPtr ByEngineIfUnedited(RouterSetup& setup, ApplicationPtr& engine,
                               const DocumentPtr& office) {
  if (!setup.embedded_for_take_over || !office) return office;
  const std::string path = office->FullName();
  if (setup.facts && setup.facts(path).format != FileFormat::kPackage) return office;
  const Result<bool> unedited = office->Saved();
  if (!unedited || !*unedited) return office;
  if (!engine) engine = setup.embedded_for_take_over->CreateInstance(InstancePurpose::kDocuments);
  if (!engine) return office;
  Result<DocumentPtr> opened = engine->DocumentsOpen(path);
  if (!opened) return office;
  return std::make_shared<TakenOverPackage>(*opened, office);
}

// The user's running LibreOffice as the window's GetObject finds it: a package it holds
// without edits comes back served by the engine, as a document the router takes over does.
class RunningApplication final : public Application {
 public:
  RunningApplication(RouterSetup& setup, ApplicationPtr office)
      : setup_(setup), office_(std::move(office)) {}

  Result<DocumentPtr> Documents(std::string_view name) override {
    Result<DocumentPtr> found = office_->Documents(name);
    if (!found) return found;
    return ByEngineIfUnedited(setup_, engine_, *found);
  }
  Result<DocumentPtr> DocumentsOpen(std::string_view path) override {
    return office_->DocumentsOpen(path);
  }
  Result<DocumentPtr> DocumentsAdd(std::string_view template_path) override {
    return office_->DocumentsAdd(template_path);
  }
  Result<DocumentPtr> DocumentsAdd() override { return office_->DocumentsAdd(); }
  Status SetVisible(Visibility visibility) override { return office_->SetVisible(visibility); }
  Status Quit() override {
    if (engine_) (void)engine_->Quit();
    engine_.reset();
    return office_->Quit();
  }
  Result<bool> CheckSpelling(std::string_view word, IgnoreUppercase ignore) override {
    return office_->CheckSpelling(word, ignore);
  }
  Result<std::vector<std::string>> GetSpellingSuggestions(std::string_view word,
                                                          IgnoreUppercase ignore) override {
    return office_->GetSpellingSuggestions(word, ignore);
  }

 private:
  RouterSetup& setup_;
  ApplicationPtr office_;
  ApplicationPtr engine_;
};

// One instance of each backend, made at the first document that goes to it.
class RoutingApplication final : public Application {
 public:
  RoutingApplication(RouterSetup& setup, ApplicationPtr embedded)
      : setup_(setup), embedded_(std::move(embedded)) {}

  Result<DocumentPtr> Documents(std::string_view name) override {
    for (const ApplicationPtr& application : {embedded_, office_, hand_over_}) {
      if (!application) continue;
      if (Result<DocumentPtr> found = application->Documents(name)) return found;
    }
    return embedded_->Documents(name);
  }

  Result<DocumentPtr> DocumentsOpen(std::string_view path) override {
    ChoiceFacts facts = FactsFor(path, Purpose::kOpen);
    Backend backend = ChooseBackend(setup_.use, facts);
    if (backend == Backend::kOfficeTakeOver) {
      if (Result<DocumentPtr> taken = TakeOver(path)) {
        return ByEngineIfUnedited(setup_, take_over_engine_, *taken);
      }
      // Not open there after all (closed meanwhile, or the lock was left by a crash): the
      // engine judges the lock first, then a format it refuses goes to LibreOffice as ever.
      facts.open_elsewhere = OpenElsewhere::kNo;
      backend = Backend::kEmbedded;
    }
    if (backend == Backend::kEmbedded) {
      Result<DocumentPtr> opened = embedded_->DocumentsOpen(path);
      if (opened || setup_.use == OfficeUse::kNever || !setup_.office || !setup_.is_refusal ||
          !setup_.is_refusal(opened.error())) {
        return opened;
      }
      facts.engine = EngineVerdict::kRefused;
      if (ChooseBackend(setup_.use, facts) == Backend::kEmbedded) return opened;
      Result<DocumentPtr> by_office = OfficeOpen(path);
      // When LibreOffice cannot read it either, the engine's reason is the more precise one.
      return by_office ? by_office : opened;
    }
    Result<DocumentPtr> by_office = OfficeOpen(path);
    if (by_office || !setup_.office_cannot_read || !setup_.office_cannot_read(by_office.error())) {
      return by_office;
    }
    // LibreOffice could not read it: when the engine finds a defect (not merely a format it
    // does not write), its reason is the more precise one.
    Result<DocumentPtr> by_engine = embedded_->DocumentsOpen(path);
    if (by_engine || (setup_.is_refusal && setup_.is_refusal(by_engine.error()))) {
      if (by_engine) (void)(*by_engine)->Close();
      return by_office;
    }
    return by_engine;
  }

  Result<DocumentPtr> DocumentsAdd(std::string_view template_path) override {
    const ChoiceFacts facts = FactsFor(template_path, setup_.template_purpose);
    const Backend backend = ChooseBackend(setup_.use, facts);
    if (backend == Backend::kEmbedded) return embedded_->DocumentsAdd(template_path);
    if (backend == Backend::kOfficeHandOver && setup_.office_hand_over) {
      if (!hand_over_)
        hand_over_ = setup_.office_hand_over->CreateInstance(InstancePurpose::kDocuments);
      if (!hand_over_) return Fail(OfficeNotBuilt());
      return hand_over_->DocumentsAdd(template_path);
    }
    Result<Application*> office = Office();
    if (!office) return Fail(office.error());
    return (*office)->DocumentsAdd(template_path);
  }

  Result<DocumentPtr> DocumentsAdd() override { return embedded_->DocumentsAdd(); }

  Status SetVisible(Visibility visibility) override {
    Status status = embedded_->SetVisible(visibility);
    for (const ApplicationPtr& application : {office_, hand_over_}) {
      if (!application) continue;
      if (Status shown = application->SetVisible(visibility); !shown && status) status = shown;
    }
    return status;
  }

  Status Quit() override {
    Status status = embedded_->Quit();
    if (take_over_engine_) (void)take_over_engine_->Quit();
    take_over_engine_.reset();
    for (const ApplicationPtr& running : running_) (void)running->Quit();  // only disconnects
    running_.clear();
    if (hand_over_) (void)hand_over_->Quit();  // the shown documents stay the user's
    hand_over_.reset();
    if (office_) {
      if (Status ended = office_->Quit(); !ended && status) status = ended;
    }
    return status;
  }

  Result<bool> CheckSpelling(std::string_view word, IgnoreUppercase ignore) override {
    return embedded_->CheckSpelling(word, ignore);
  }
  Result<std::vector<std::string>> GetSpellingSuggestions(std::string_view word,
                                                          IgnoreUppercase ignore) override {
    return embedded_->GetSpellingSuggestions(word, ignore);
  }

 private:
  ChoiceFacts FactsFor(std::string_view path, Purpose purpose) const {
    ChoiceFacts facts;
    facts.purpose = purpose;
    facts.office = setup_.office ? setup_.office_presence : OfficePresence::kAbsent;
    if (setup_.facts) {
      const FileFacts file = setup_.facts(std::string(path));
      facts.format = file.format;
      facts.open_elsewhere = file.open_elsewhere;
    }
    return facts;
  }

  Result<Application*> Office() {
    if (!setup_.office) return Fail(OfficeNotBuilt());
    if (!office_) office_ = setup_.office->CreateInstance(InstancePurpose::kDocuments);
    if (!office_) return Fail(OfficeNotBuilt());
    return office_.get();
  }

  // The document as the user's running LibreOffice has it open, the same full path.
  Result<DocumentPtr> TakeOver(std::string_view path) {
    ApplicationPtr running = setup_.office ? setup_.office->RunningInstance() : nullptr;
    if (!running) return Fail(OfficeNotBuilt());
    std::error_code failed;
    const std::filesystem::path wanted =
        std::filesystem::absolute(std::filesystem::path(path), failed);
    // By full path: another folder's document of the same name is not this one.
    Result<DocumentPtr> found = running->Documents(wanted.string());
    if (!found) return found;
    if (std::filesystem::weakly_canonical(wanted, failed) !=
        std::filesystem::weakly_canonical(std::filesystem::path((*found)->FullName()), failed)) {
      return Fail(OfficeNotBuilt());
    }
    running_.push_back(std::move(running));
    return found;
  }

  Result<DocumentPtr> OfficeOpen(std::string_view path) {
    Result<Application*> office = Office();
    if (!office) return Fail(office.error());
    return (*office)->DocumentsOpen(path);
  }

  RouterSetup& setup_;
  ApplicationPtr embedded_;
  ApplicationPtr take_over_engine_;
  ApplicationPtr office_;
  ApplicationPtr hand_over_;
  std::vector<ApplicationPtr> running_;  // the user's LibreOffice, for documents taken over
};

class RoutingProvider final : public Provider {
 public:
  explicit RoutingProvider(RouterSetup setup) : setup_(std::move(setup)) {}

  ApplicationPtr CreateInstance(InstancePurpose purpose) override {
    ApplicationPtr embedded = setup_.embedded->CreateInstance(purpose);
    if (!embedded || purpose == InstancePurpose::kSpelling) return embedded;
    return std::make_shared<RoutingApplication>(setup_, std::move(embedded));
  }

  ApplicationPtr RunningInstance() override {
    if (!setup_.office || setup_.use == OfficeUse::kNever) return nullptr;
    ApplicationPtr running = setup_.office->RunningInstance();
    if (!running || !setup_.embedded_for_take_over) return running;
    return std::make_shared<RunningApplication>(setup_, std::move(running));
  }

 private:
  RouterSetup setup_;
};

}  // namespace

std::unique_ptr<Provider> MakeRoutingProvider(RouterSetup setup) {
  return std::make_unique<RoutingProvider>(std::move(setup));
}

}  // namespace word
