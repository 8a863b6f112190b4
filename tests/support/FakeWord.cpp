/*
 * Imitates Word in memory: a world holds a disk of path and content, the applications and a log,
 * and applications hold their open documents. Ownership runs downwards by shared pointers, while
 * applications and documents point back up by weak ones. The Word operations of both first pass
 * through Step, which logs the call, rejects it if the object has quit or closed, and lets a test
 * inject an error; only then do they touch any state. Documents work on their own copy of the
 * content, which reaches the disk through Save or SaveAs.
 */
#include "FakeWord.h"

#include <algorithm>

namespace fake {
namespace {

std::string BaseName(std::string_view path) {
  const auto slash = path.find_last_of('/');
  // "/docs/a.docx" gives "a.docx", and a path without a slash is returned whole. Backslashes do
  // not separate.
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string Flag(bool value) { return value ? "true" : "false"; }

// Latin a-z and Cyrillic а-я, ё: enough lower case for the texts tests use.
bool HasLowerCase(std::string_view text) {
  // Moving on by single bytes is enough: in valid UTF-8 a continuation byte lies in 0x80 to 0xBF
  // and so cannot pass for a Latin letter or for the lead bytes 0xD0 and 0xD1.
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Plain char may be signed, and then 0xD0 would be negative and match none of the comparisons
    // below.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 'a' && byte <= 'z') return true;
    if (i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      // In UTF-8 а to п are D0 B0 to D0 BF, р to я are D1 80 to D1 8F, and ё is D1 91. The м of
      // "ЭВм" is D0 BC and matches, while capitals such as Р, D0 A0, fall outside.
      if ((byte == 0xD0 && next >= 0xB0 && next <= 0xBF) ||
          (byte == 0xD1 && ((next >= 0x80 && next <= 0x8F) || next == 0x91))) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

// FakeWord ---------------------------------------------------------------------------------

std::shared_ptr<FakeWord> FakeWord::Create() { return std::shared_ptr<FakeWord>(new FakeWord()); }

std::shared_ptr<FakeApplication> FakeWord::StartRunningInstance() {
  // weak_from_this works only on an object owned by a shared pointer, which Create provides. A
  // second call replaces the running instance under the same id.
  running_ = std::make_shared<FakeApplication>(weak_from_this(), "running#1");
  return running_;
}

void FakeWord::PutFile(const std::string& path, DocumentContent content) {
  disk_[path] = std::move(content);
}

std::optional<DocumentContent> FakeWord::FileContent(const std::string& path) const {
  const auto it = disk_.find(path);
  // The disk can hold a path with an empty entry, and that reads as no file, just like an unknown
  // path.
  return it == disk_.end() ? std::nullopt : it->second;
}

// Gives access to the entry itself so that Save can overwrite it. Null means an unknown path; an
// entry may also be empty, so readers have to test both.
std::optional<DocumentContent>* FakeWord::FileSlot(const std::string& path) {
  const auto it = disk_.find(path);
  return it == disk_.end() ? nullptr : &it->second;
}

// The asking document is left out, so that it can be saved again under its own path. Paths are
// compared as exact strings.
bool FakeWord::HeldByAnotherDocument(const std::string& path, const FakeDocument* self) const {
  // A copy, so that the running instance can be added for the search without entering the list of
  // created ones.
  std::vector<std::shared_ptr<FakeApplication>> instances = created_;
  if (running_) instances.push_back(running_);
  for (const auto& instance : instances) {
    for (const auto& document : instance->OpenDocuments()) {
      if (document.get() != self && document->FullName() == path) return true;
    }
  }
  return false;
}

word::ApplicationPtr FakeWord::CreateInstance(word::InstancePurpose purpose) {
  // Logged before the refusal below, so a failed attempt is visible to the test as well.
  Record("provider", "CreateInstance",
         purpose == word::InstancePurpose::kSpelling ? "spelling" : "documents");
  if (refuse_create_ || Injected("CreateInstance", "")) return nullptr;
  // Ids count the instances made so far: the first is "new#1". A refused call adds none and uses
  // up no number.
  auto instance = std::make_shared<FakeApplication>(weak_from_this(),
                                                    "new#" + std::to_string(created_.size() + 1));
  created_.push_back(instance);
  return instance;
}

word::ApplicationPtr FakeWord::RunningInstance() {
  Record("provider", "RunningInstance", "");
  // An instance that has quit stays in running_, but is no longer offered to callers.
  if (running_ && running_->HasQuit()) return nullptr;
  return running_;
}

void FakeWord::Record(const std::string& who, const std::string& operation,
                      const std::string& argument) {
  // An entry reads like "running#1.SetVisible(true)". Tests that compare log lines depend on this
  // exact form.
  log_.push_back(who + "." + operation + "(" + argument + ")");
}

std::optional<word::Error> FakeWord::Injected(const std::string& operation,
                                              const std::string& argument) {
  for (std::size_t i = 0; i < failures_.size(); ++i) {
    Failure& failure = failures_[i];
    if (failure.operation != operation) continue;
    // A failure without an argument applies to any call of its operation; one with an argument
    // needs an exact match with the text that Step was given.
    if (failure.argument && *failure.argument != argument) continue;
    const std::string slot = std::to_string(i);
    // The old count is compared and then raised. With skip 2 and a count starting at 0, the first
    // two matching calls see 0 and 1 and go on to the next failure; the third sees 2 and gets the
    // error.
    if (failure_hits_[slot]++ < failure.skip) continue;
    // Copied out because failure refers into the vector and is not valid after the erase.
    word::Error error = failure.error;
    if (failure.once) failures_.erase(failures_.begin() + static_cast<std::ptrdiff_t>(i));
    return error;
  }
  return std::nullopt;
}

std::vector<std::string> FakeWord::SuggestionsFor(const std::string& word) const {
  const auto it = suggestions_.find(word);
  return it == suggestions_.end() ? std::vector<std::string>{} : it->second;
}

// FakeApplication --------------------------------------------------------------------------

FakeApplication::FakeApplication(std::weak_ptr<FakeWord> world, std::string id)
    : world_(std::move(world)), id_(std::move(id)) {}

// Acts as the user at the screen, so it bypasses Step: nothing is logged and no failure can be
// injected. The content is not put on the disk either.
std::shared_ptr<FakeDocument> FakeApplication::UserOpens(const std::string& full_path,
                                                         DocumentContent content) {
  auto document = std::make_shared<FakeDocument>(weak_from_this(), BaseName(full_path), full_path,
                                                 std::move(content), false);
  documents_.push_back(document);
  return document;
}

// Returns a copy, so a caller can go through it while documents are closed.
std::vector<std::shared_ptr<FakeDocument>> FakeApplication::OpenDocuments() const {
  return documents_;
}

void FakeApplication::Forget(const FakeDocument* document) {
  std::erase_if(documents_, [document](const auto& open) { return open.get() == document; });
}

// The order matters to tests: a call after Quit is still logged, but it fails before the injected
// failures are consulted and so does not use one up. Success also means the world is alive, which
// lets the callers use World() unchecked.
word::Status FakeApplication::Step(const std::string& operation, const std::string& argument) {
  auto world = World();
  if (!world) return word::Fail(kFakeNoDocument, "нет мира");
  world->Record(id_, operation, argument);
  if (quit_) return word::Fail(kFakeNoDocument, "Приложение завершено");
  if (auto error = world->Injected(operation, argument)) return word::Fail(*error);
  return {};
}

word::Result<word::DocumentPtr> FakeApplication::Documents(std::string_view name) {
  if (auto status = Step("Documents", std::string(name)); !status)
    return word::Fail(status.error());
  for (const auto& document : documents_) {
    // Looks up the short name, not the full path, and takes the first match in order of opening.
    if (document->Name() == name) return document;
  }
  return word::Fail(kFakeNoDocument, "Запрашиваемый номер семейства не существует.");
}

word::Result<word::DocumentPtr> FakeApplication::DocumentsOpen(std::string_view path) {
  const std::string argument(path);
  if (auto status = Step("DocumentsOpen", argument); !status) return word::Fail(status.error());
  auto* slot = World()->FileSlot(argument);
  if (!slot || !*slot) return word::Fail(kFakeFileNotFound, "Файл не найден");
  // The document gets its own copy of the file. Opening a path twice gives two documents that do
  // not see each other's changes.
  return UserOpens(argument, **slot);
}

// The new document copies the template's content but has no path, so Save fails until SaveAs has
// given it one.
word::Result<word::DocumentPtr> FakeApplication::DocumentsAdd(std::string_view template_path) {
  const std::string argument(template_path);
  if (auto status = Step("DocumentsAdd", argument); !status) return word::Fail(status.error());
  auto* slot = World()->FileSlot(argument);
  if (!slot || !*slot) return word::Fail(kFakeFileNotFound, "Файл не найден");
  // Numbered only once the template has been found, so a failed call leaves no gap. Both overloads
  // share the counter: "Документ1", then "Документ2".
  const std::string name = "Документ" + std::to_string(++untitled_count_);
  auto document = std::make_shared<FakeDocument>(weak_from_this(), name, "", **slot, true);
  documents_.push_back(document);
  return document;
}

word::Result<word::DocumentPtr> FakeApplication::DocumentsAdd() {
  // The empty argument tells this overload from the one with a template in the log.
  if (auto status = Step("DocumentsAdd", ""); !status) return word::Fail(status.error());
  const std::string name = "Документ" + std::to_string(++untitled_count_);
  auto document =
      std::make_shared<FakeDocument>(weak_from_this(), name, "", DocumentContent{}, true);
  documents_.push_back(document);
  return document;
}

word::Status FakeApplication::SetVisible(word::Visibility visibility) {
  const bool visible = visibility == word::Visibility::kVisible;
  if (auto status = Step("SetVisible", Flag(visible)); !status) return status;
  visible_ = visible;
  return {};
}

word::Status FakeApplication::Quit() {
  if (auto status = Step("Quit", ""); !status) return status;
  quit_ = true;
  // Dropping the documents also frees their paths for SaveAs in other instances.
  documents_.clear();
  return {};
}

word::Result<bool> FakeApplication::CheckSpelling(std::string_view word,
                                                  word::IgnoreUppercase ignore_uppercase) {
  const std::string argument(word);
  if (auto status = Step("CheckSpelling", argument); !status) return word::Fail(status.error());
  // With the flag set, "СУБД" passes without a look at the accepted words, and so does a text with
  // no letters. "ЭВм" has a small letter and is looked up.
  if (ignore_uppercase == word::IgnoreUppercase::kYes && !HasLowerCase(argument)) return true;
  return World()->Accepts(argument);
}

// The flag has no effect here; a word without prepared suggestions gives an empty list, not an
// error.
word::Result<std::vector<std::string>> FakeApplication::GetSpellingSuggestions(
    std::string_view word, word::IgnoreUppercase) {
  const std::string argument(word);
  if (auto status = Step("GetSpellingSuggestions", argument); !status) {
    return word::Fail(status.error());
  }
  return World()->SuggestionsFor(argument);
}

// FakeDocument -----------------------------------------------------------------------------

FakeDocument::FakeDocument(std::weak_ptr<FakeApplication> application, std::string name,
                           std::string full_path, DocumentContent content, bool untitled)
    : application_(std::move(application)),
      name_(std::move(name)),
      full_path_(std::move(full_path)),
      content_(std::move(content)),
      untitled_(untitled) {
  const auto owner = application_.lock();
  // Such as "Документ1@new#1". It is set once, so the log keeps this name even after SaveAs has
  // renamed the document.
  id_ = name_ + "@" + (owner ? owner->Id() : "?");
}

// Works like the application's Step, and a call on a closed document is likewise logged before it
// fails. Success proves that the application and its world are alive, on which Save and SaveAs
// rely.
word::Status FakeDocument::Step(const std::string& operation, const std::string& argument) {
  const auto owner = application_.lock();
  const auto world = owner ? owner->World() : nullptr;
  if (!world) return word::Fail(kFakeNoDocument, "нет приложения");
  world->Record(id_, operation, argument);
  if (closed_) return word::Fail(kFakeNoDocument, "Документ закрыт");
  if (auto error = world->Injected(operation, argument)) return word::Fail(*error);
  return {};
}

// The key must match exactly, including case. The pointer leads into the property list and may
// dangle once a property is added.
std::pair<std::string, word::PropertyValue>* FakeDocument::Find(std::string_view key) {
  for (auto& property : content_.properties) {
    if (property.first == key) return &property;
  }
  return nullptr;
}

word::Result<word::PropertyValue> FakeDocument::GetCustomProperty(std::string_view key) {
  if (auto status = Step("GetCustomProperty", std::string(key)); !status) {
    return word::Fail(status.error());
  }
  if (auto* property = Find(key)) return property->second;
  return word::Fail(kFakePropertyMissing, "Недопустимый вызов процедуры или аргумент");
}

word::Status FakeDocument::SetCustomProperty(std::string_view key,
                                             const word::PropertyValue& value) {
  if (auto status = Step("SetCustomProperty", std::string(key)); !status) return status;
  // Only an existing property can be set; a missing one is an error, and the caller has to add it.
  auto* property = Find(key);
  if (!property)
    return word::Fail(kFakePropertyMissing, "Недопустимый вызов процедуры или аргумент");
  // Writing the value that is already there does not make the document dirty.
  if (!(property->second == value)) dirty_ = true;
  property->second = value;
  return {};
}

word::Status FakeDocument::AddCustomProperty(std::string_view key, word::LinkToContent,
                                             int type_code, const word::PropertyValue& value) {
  // The type code is only logged. The argument is then "key,code", and an injected failure has to
  // name it in that form.
  if (auto status = Step("AddCustomProperty", std::string(key) + "," + std::to_string(type_code));
      !status) {
    return status;
  }
  if (Find(key))
    return word::Fail(kFakePropertyMissing, "Недопустимый вызов процедуры или аргумент");
  content_.properties.emplace_back(std::string(key), value);
  dirty_ = true;
  return {};
}

word::Result<int> FakeDocument::FieldCount() {
  if (auto status = Step("FieldCount", ""); !status) return word::Fail(status.error());
  return static_cast<int>(content_.fields.size());
}

word::Result<std::string> FakeDocument::FieldCode(int index) {
  if (auto status = Step("FieldCode", std::to_string(index)); !status) {
    return word::Fail(status.error());
  }
  if (index < 0 || static_cast<std::size_t>(index) >= content_.fields.size()) {
    return word::Fail(kFakeNoDocument, "Запрашиваемый номер семейства не существует.");
  }
  const std::string& shown = content_.fields[static_cast<std::size_t>(index)];
  // An empty entry in fields stands for a page number field; any other entry is the name of the
  // property shown.
  return shown.empty() ? std::string(" PAGE ") : " DOCPROPERTY " + shown + " ";
}

word::Status FakeDocument::UpdateField(int index) {
  if (auto status = Step("UpdateField", std::to_string(index)); !status) return status;
  if (index < 0 || static_cast<std::size_t>(index) >= content_.fields.size()) {
    return word::Fail(kFakeNoDocument, "Запрашиваемый номер семейства не существует.");
  }
  const std::string& shown = content_.fields[static_cast<std::size_t>(index)];
  // Checked before anything changes, so a failed update keeps the old result and is not listed in
  // updated_fields_.
  if (!shown.empty() && !Find(shown))
    return word::Fail(kFakePropertyMissing, "Ошибка! Неизвестное имя свойства документа.");
  updated_fields_.push_back(index);
  if (!shown.empty()) {
    // There may be fewer results than fields, so the list is extended first. With three fields and
    // no results, index 2 would otherwise lie outside it.
    content_.results.resize(content_.fields.size());
    content_.results[static_cast<std::size_t>(index)] = word::RenderAsText(Find(shown)->second);
  }
  return {};
}

word::Result<std::vector<word::FieldReport>> FakeDocument::FieldAudit() {
  if (auto status = Step("FieldAudit", ""); !status) return word::Fail(status.error());
  std::vector<word::FieldReport> reports;
  for (std::size_t i = 0; i < content_.fields.size(); ++i) {
    const std::string& name = content_.fields[i];
    word::FieldReport report;
    report.index = static_cast<int>(i);
    report.instruction = name.empty() ? " PAGE " : " DOCPROPERTY " + name + " ";
    report.kind = name.empty() ? "PAGE" : "DOCPROPERTY";
    report.property = name;
    // A field that was not updated yet has no stored result and is reported with an empty text.
    report.results.push_back(i < content_.results.size() ? content_.results[i] : std::string());
    // For page fields and unknown properties the stored name, the value and the refreshed text are
    // left as the report was created.
    if (const auto* property = name.empty() ? nullptr : Find(name)) {
      report.stored_name = property->first;
      report.value = property->second;
      report.refreshed = word::RenderAsText(property->second);
      // Compares the shown text with what UpdateField would write: a result "1" beside a value
      // rendered as "2" is not current.
      report.current = report.results.front() == *report.refreshed;
    }
    reports.push_back(std::move(report));
  }
  return reports;
}

word::Status FakeDocument::Save() {
  if (auto status = Step("Save", ""); !status) return status;
  if (untitled_) return word::Fail(kFakeFileNotFound, "У документа нет файла");
  const auto owner = application_.lock();
  auto* slot = owner->World()->FileSlot(full_path_);
  // A document from UserOpens may have a path that is not on the disk. Nothing is written then,
  // yet the save still counts.
  if (slot) *slot = content_;
  ++saves_;
  dirty_ = false;
  return {};
}

word::Status FakeDocument::SaveAs(std::string_view path, word::Replace replace) {
  const std::string target(path);
  // With replacement the argument becomes "path, replace", so an injected failure for a plain path
  // does not match it.
  if (auto status = Step("SaveAs", replace == word::Replace::kYes ? target + ", replace" : target);
      !status) {
    return status;
  }
  const auto owner = application_.lock();
  const auto world = owner->World();
  // Tested before the check for other documents, so without replacement an existing file gives
  // kFakeFileExists even if it is also held.
  if (replace == word::Replace::kNo && world->FileContent(target)) {
    return word::Fail(kFakeFileExists, "Файл уже существует");
  }
  // Replacement does not help here: a path open in another document is refused in either mode.
  if (world->HeldByAnotherDocument(target, this)) {
    return word::Fail(kFakeFileHeld, "Файл открыт другим документом");
  }
  world->PutFile(target, content_);
  full_path_ = target;
  name_ = BaseName(target);
  untitled_ = false;
  return {};
}

word::Status FakeDocument::Close() {
  if (auto status = Step("Close", ""); !status) return status;
  closed_ = true;
  // Forget may release the last owner of this document, so it comes last and no member is used
  // after it.
  if (const auto owner = application_.lock()) owner->Forget(this);
  return {};
}

}  // namespace fake
