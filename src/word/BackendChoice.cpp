#include "word/BackendChoice.h"

#include <filesystem>
#include <optional>
#include <vector>

#include "word/Errors.h"
#include "word/TakenOverPackage.h"

namespace word {

namespace {

// The backend that serves first, before any verdict.
Backend FirstBackend(OfficeUse use, const ChoiceFacts& facts) {
  if (use == OfficeUse::kNever) return Backend::kEmbedded;
  if (facts.purpose == Purpose::kOpen && facts.open_elsewhere == OpenElsewhere::kInUsersOffice) {
    // Not open there after all: the engine judges the lock first.
    return facts.take_over == TakeOverVerdict::kNotTried ? Backend::kOfficeTakeOver
                                                         : Backend::kEmbedded;
  }
  if (facts.purpose == Purpose::kTemplateInWindow) {
    return use == OfficeUse::kAlways || facts.office == OfficePresence::kInstalled
               ? Backend::kOfficeHandOver
               : Backend::kEmbedded;
  }
  if (use == OfficeUse::kAlways || facts.format == FileFormat::kLegacy) {
    return Backend::kOfficePrivate;
  }
  return Backend::kEmbedded;
}

}  // namespace

Backend ChooseBackend(OfficeUse use, const ChoiceFacts& facts) {
  const Backend first = FirstBackend(use, facts);
  if (first == Backend::kEmbedded) {
    switch (facts.engine) {
      case EngineVerdict::kNotTried:
      case EngineVerdict::kOpened:
        return Backend::kEmbedded;
      case EngineVerdict::kFailed:
        return Backend::kEngineResult;
      case EngineVerdict::kRefused:
        // A format the engine refuses goes to LibreOffice; when LibreOffice cannot open it
        // either, the engine's reason is the more precise one.
        if (use == OfficeUse::kNever || facts.office == OfficePresence::kNotBuilt ||
            facts.purpose != Purpose::kOpen || facts.office_verdict != OfficeVerdict::kNotTried) {
          return Backend::kEngineResult;
        }
        return Backend::kOfficePrivate;
    }
  }
  if (first == Backend::kOfficePrivate && facts.purpose == Purpose::kOpen) {
    switch (facts.office_verdict) {
      case OfficeVerdict::kNotTried:
        return Backend::kOfficePrivate;
      case OfficeVerdict::kFailed:
        return Backend::kOfficeResult;
      case OfficeVerdict::kCannotRead:
        // The engine is asked for its reason: a defect it finds is the answer, a format it
        // merely does not write is not.
        if (facts.engine == EngineVerdict::kNotTried) return Backend::kEmbedded;
        return facts.engine == EngineVerdict::kFailed ? Backend::kEngineResult
                                                      : Backend::kOfficeResult;
    }
  }
  return first;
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
    // Instances not started yet are null and skipped. The engine comes first, so its document wins
    // when two share a name; when none has it, the engine is asked again for its error.
    for (const ApplicationPtr& application : {embedded_, office_, hand_over_}) {
      if (!application) continue;
      if (Result<DocumentPtr> found = application->Documents(name)) return found;
    }
    return embedded_->Documents(name);
  }

  // Tries the backends ChooseBackend names, each verdict added to the facts, until one opens
  // the document or the table names the failure to answer with.
  Result<DocumentPtr> DocumentsOpen(std::string_view path) override {
    ChoiceFacts facts = FactsFor(path, Purpose::kOpen);
    std::optional<Result<DocumentPtr>> by_engine;
    std::optional<Result<DocumentPtr>> by_office;
    // Every step adds a verdict the table has not seen: a handful of steps end every walk.
    for (int step = 0; step < 8; ++step) {
      switch (ChooseBackend(setup_.use, facts)) {
        case Backend::kOfficeTakeOver:
          if (Result<DocumentPtr> taken = TakeOver(path)) {
            return ByEngineIfUnedited(setup_, take_over_engine_, *taken);
          }
          facts.take_over = TakeOverVerdict::kNotOpenThere;
          break;
        case Backend::kEmbedded:
          by_engine = embedded_->DocumentsOpen(path);
          if (*by_engine && facts.office_verdict == OfficeVerdict::kNotTried) return *by_engine;
          facts.engine = *by_engine ? EngineVerdict::kOpened
                         : setup_.is_refusal && setup_.is_refusal(by_engine->error())
                             ? EngineVerdict::kRefused
                             : EngineVerdict::kFailed;
          break;
        case Backend::kOfficePrivate:
        case Backend::kOfficeHandOver:
          by_office = OfficeOpen(path);
          if (*by_office) return *by_office;
          facts.office_verdict =
              setup_.office_cannot_read && setup_.office_cannot_read(by_office->error())
                  ? OfficeVerdict::kCannotRead
                  : OfficeVerdict::kFailed;
          break;
        case Backend::kEngineResult:
          if (by_engine) return *by_engine;
          return embedded_->DocumentsOpen(path);
        case Backend::kOfficeResult:
          // The engine opened it only to tell a defect from a format: it is closed again.
          if (by_engine && *by_engine) (void)(**by_engine)->Close();
          if (by_office) return *by_office;
          return OfficeOpen(path);
      }
    }
    return Fail(by_engine ? by_engine->error() : OfficeNotBuilt());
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
      // A failure does not stop the loop, and the first one is kept: if the engine and office_
      // both fail, the caller gets the engine's error.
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
    facts.office = setup_.office ? setup_.office_presence : OfficePresence::kNotBuilt;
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
    // Passing a null on here is what lets RoutingApplication use embedded_ unchecked. A spelling
    // instance opens no documents and needs no routing.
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
