#pragma once

// A scriptable stand-in for a Word-like application, for tests only. A FakeWord is the
// provider: it creates instances (or refuses to), may have instances already running with
// documents open, knows a small "disk" of files that DocumentsOpen and DocumentsAdd can open,
// fails chosen operations with chosen numbers and descriptions, and logs every call that a
// connection makes, so that a test can say exactly which instance was told what.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "word/Automation.h"

namespace fake {

class FakeApplication;
class FakeDocument;

// The content of a document: its custom properties, in order, and its fields, each naming
// the property it shows (an empty name is a field of another kind, which updates fine), with
// the text each shows now (missing entries show "").
struct DocumentContent {
  std::vector<std::pair<std::string, word::PropertyValue>> properties;
  std::vector<std::string> fields;
  std::vector<std::string> results = {};
};

// One scripted failure: the operation's name as the log writes it ("DocumentsOpen",
// "SetCustomProperty", …), optionally only for one argument (a path, a key, a word), and
// optionally only after `skip` matching calls have gone through.
struct Failure {
  Failure(std::string operation_name, word::Error failure_error,
          std::optional<std::string> only_argument = std::nullopt, int skip_calls = 0,
          bool only_once = false)
      : operation(std::move(operation_name)),
        error(std::move(failure_error)),
        argument(std::move(only_argument)),
        skip(skip_calls),
        once(only_once) {}

  std::string operation;
  word::Error error;
  std::optional<std::string> argument;
  int skip = 0;
  bool once = false;
};

class FakeWord final : public word::Provider, public std::enable_shared_from_this<FakeWord> {
 public:
  static std::shared_ptr<FakeWord> Create();

  // Script ------------------------------------------------------------------------------
  // CreateInstance gives nullptr from now on.
  void RefuseToCreate() { refuse_create_ = true; }
  // Puts a running instance in place: RunningInstance gives it from now on.
  std::shared_ptr<FakeApplication> StartRunningInstance();
  // A file that DocumentsOpen(path) or DocumentsAdd(path) can read.
  void PutFile(const std::string& path, DocumentContent content);
  // What the file at path holds now (after Saves), or nullopt.
  std::optional<DocumentContent> FileContent(const std::string& path) const;
  void Fail(Failure failure) { failures_.push_back(std::move(failure)); }
  // Words the speller of every instance accepts, and suggestions for rejected ones.
  void AcceptWords(std::set<std::string> words) { accepted_words_ = std::move(words); }
  void SuggestFor(const std::string& word, std::vector<std::string> suggestions) {
    suggestions_[word] = std::move(suggestions);
  }

  // What happened -----------------------------------------------------------------------
  // Every call, in order, as "INSTANCE.Operation(argument)" or "DOCUMENT.Operation(argument)",
  // e.g. "new#1.DocumentsOpen(/home/a/d.docx)", "d.docx@new#1.Close()", "running#1.Quit()".
  const std::vector<std::string>& Log() const { return log_; }
  void ClearLog() { log_.clear(); }
  // Instances created so far, in order.
  const std::vector<std::shared_ptr<FakeApplication>>& Created() const { return created_; }

  // word::Provider ----------------------------------------------------------------------
  word::ApplicationPtr CreateInstance(
      word::InstancePurpose purpose = word::InstancePurpose::kDocuments) override;
  word::ApplicationPtr RunningInstance() override;

  // Used by the fake objects.
  void Record(const std::string& who, const std::string& operation, const std::string& argument);
  std::optional<word::Error> Injected(const std::string& operation, const std::string& argument);
  std::optional<DocumentContent>* FileSlot(const std::string& path);
  // Whether a document other than self, of any instance, has the file at path open.
  bool HeldByAnotherDocument(const std::string& path, const FakeDocument* self) const;
  bool Accepts(const std::string& word) const { return accepted_words_.count(word) != 0; }
  std::vector<std::string> SuggestionsFor(const std::string& word) const;

 private:
  FakeWord() = default;

  bool refuse_create_ = false;
  std::shared_ptr<FakeApplication> running_;
  std::vector<std::shared_ptr<FakeApplication>> created_;
  std::map<std::string, std::optional<DocumentContent>> disk_;
  std::vector<Failure> failures_;
  std::map<std::string, int> failure_hits_;
  std::set<std::string> accepted_words_;
  std::map<std::string, std::vector<std::string>> suggestions_;
  std::vector<std::string> log_;
};

class FakeApplication final : public word::Application,
                              public std::enable_shared_from_this<FakeApplication> {
 public:
  FakeApplication(std::weak_ptr<FakeWord> world, std::string id);

  const std::string& Id() const { return id_; }
  bool Visible() const { return visible_; }
  bool HasQuit() const { return quit_; }
  // Opens a document in this instance as the user would have (no log entry).
  std::shared_ptr<FakeDocument> UserOpens(const std::string& full_path, DocumentContent content);
  // The documents open now.
  std::vector<std::shared_ptr<FakeDocument>> OpenDocuments() const;

  [[nodiscard]] word::Result<word::DocumentPtr> Documents(std::string_view name) override;
  [[nodiscard]] word::Result<word::DocumentPtr> DocumentsOpen(std::string_view path) override;
  [[nodiscard]] word::Result<word::DocumentPtr> DocumentsAdd(
      std::string_view template_path) override;
  [[nodiscard]] word::Result<word::DocumentPtr> DocumentsAdd() override;
  [[nodiscard]] word::Status SetVisible(word::Visibility visibility) override;
  [[nodiscard]] word::Status Quit() override;
  [[nodiscard]] word::Result<bool> CheckSpelling(std::string_view word,
                                                 word::IgnoreUppercase ignore_uppercase) override;
  [[nodiscard]] word::Result<std::vector<std::string>> GetSpellingSuggestions(
      std::string_view word, word::IgnoreUppercase ignore_uppercase) override;

  // Used by FakeDocument.
  std::shared_ptr<FakeWord> World() const { return world_.lock(); }
  void Forget(const FakeDocument* document);

 private:
  [[nodiscard]] word::Status Step(const std::string& operation, const std::string& argument);

  std::weak_ptr<FakeWord> world_;
  std::string id_;
  bool visible_ = false;
  bool quit_ = false;
  int untitled_count_ = 0;
  std::vector<std::shared_ptr<FakeDocument>> documents_;
};

class FakeDocument final : public word::Document {
 public:
  FakeDocument(std::weak_ptr<FakeApplication> application, std::string name, std::string full_path,
               DocumentContent content, bool untitled);

  const std::string& Id() const { return id_; }
  bool Closed() const { return closed_; }
  int SaveCount() const { return saves_; }
  const DocumentContent& Content() const { return content_; }
  // Fields updated so far, by index, in order.
  const std::vector<int>& UpdatedFields() const { return updated_fields_; }

  std::string Name() const override { return name_; }
  std::string FullName() const override { return untitled_ ? name_ : full_path_; }
  [[nodiscard]] word::Result<word::PropertyValue> GetCustomProperty(std::string_view key) override;
  [[nodiscard]] word::Status SetCustomProperty(std::string_view key,
                                               const word::PropertyValue& value) override;
  [[nodiscard]] word::Status AddCustomProperty(std::string_view key, word::LinkToContent link,
                                               int type_code,
                                               const word::PropertyValue& value) override;
  [[nodiscard]] word::Result<int> FieldCount() override;
  [[nodiscard]] word::Status UpdateField(int index) override;
  [[nodiscard]] word::Result<bool> Saved() override { return !dirty_; }
  // A field that shows a property is "DOCPROPERTY key"; one that shows none is "PAGE".
  [[nodiscard]] word::Result<std::string> FieldCode(int index) override;
  // The fields as DocProperty fields of the main text ("DOCPROPERTY name"), or PAGE fields
  // for empty names; a refresh shows the property's value as text.
  [[nodiscard]] word::Result<std::vector<word::FieldReport>> FieldAudit() override;
  [[nodiscard]] word::Status Save() override;
  // Logged as "SaveAs(path)" or "SaveAs(path, replace)"; fails with kFakeFileExists for a file
  // on the disk under Replace::kNo and with kFakeFileHeld for a file another document has
  // open. Otherwise the disk holds the content at path and the document is that file.
  [[nodiscard]] word::Status SaveAs(std::string_view path, word::Replace replace) override;
  [[nodiscard]] word::Status Close() override;

 private:
  [[nodiscard]] word::Status Step(const std::string& operation, const std::string& argument);
  std::pair<std::string, word::PropertyValue>* Find(std::string_view key);

  std::weak_ptr<FakeApplication> application_;
  std::string name_;
  std::string full_path_;
  std::string id_;
  DocumentContent content_;
  bool untitled_ = false;
  bool closed_ = false;
  int saves_ = 0;
  bool dirty_ = false;  // a property was set or added since the last read or save
  std::vector<int> updated_fields_;
};

// Errors the fake gives when a test has not scripted one.
inline constexpr int kFakeFileNotFound = 901;
inline constexpr int kFakePropertyMissing = -902;
inline constexpr int kFakeNoDocument = 903;
inline constexpr int kFakeFileExists = 904;
inline constexpr int kFakeFileHeld = 905;

}  // namespace fake
