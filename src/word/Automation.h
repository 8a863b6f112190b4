#pragma once

// The interface to a Word-like application: the operations the program calls on Word's
// automation object model, and nothing more. The embedded engine and the LibreOffice backend
// implement it. Handles are shared pointers: dropping one releases our reference and tells the
// application nothing.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "word/Error.h"
#include "word/FieldAudit.h"
#include "word/PropertyValue.h"

namespace word {

enum class LinkToContent { kNo, kYes };
enum class Visibility { kHidden, kVisible };
enum class IgnoreUppercase { kNo, kYes };
enum class Replace { kNo, kYes };
// What an instance is created for; an instance for spelling needs a speller, not documents.
enum class InstancePurpose { kDocuments, kSpelling };

// An open document of an Application.
class Document {
 public:
  virtual ~Document() = default;

  // The file name without its folder ("Документ1" for a document that has no file yet).
  virtual std::string Name() const = 0;
  // The full path of the file, or Name() for a document that has no file yet.
  virtual std::string FullName() const = 0;
  // Saved: true when nothing changed since the document was read or last saved.
  [[nodiscard]] virtual Result<bool> Saved() = 0;

  // CustomDocumentProperties(key).Value; fails when no property has that name.
  [[nodiscard]] virtual Result<PropertyValue> GetCustomProperty(std::string_view key) = 0;
  // CustomDocumentProperties(key).Value = value; fails when no property has that name, and
  // never adds one.
  [[nodiscard]] virtual Status SetCustomProperty(std::string_view key,
                                                 const PropertyValue& value) = 0;
  // CustomDocumentProperties.Add(key, link, type_code, value); type_code is Word's
  // (PropertyType). Fails when a property of that name exists already.
  [[nodiscard]] virtual Status AddCustomProperty(std::string_view key, LinkToContent link,
                                                 int type_code, const PropertyValue& value) = 0;

  // Fields.Count: the number of fields of the document.
  [[nodiscard]] virtual Result<int> FieldCount() = 0;
  // Fields(index + 1).Update, index from 0 to FieldCount() - 1; fails for a field whose
  // result cannot be computed (an unknown property name, say).
  [[nodiscard]] virtual Status UpdateField(int index) = 0;
  // Fields(index + 1).Code: the field's instruction text, " DOCPROPERTY тема " say.
  [[nodiscard]] virtual Result<std::string> FieldCode(int index) = 0;
  // Every field in FieldCount's order, read without changing anything: where it stands, what
  // it names and shows, and what UpdateField would make it show (see FieldReport). An
  // application that cannot tell fails with kNotSupported, which this default gives.
  [[nodiscard]] virtual Result<std::vector<FieldReport>> FieldAudit() {
    return Fail(kNotSupported, "Объект не поддерживает это свойство или метод");
  }

  // Writes the document to its file; fails for a document that has no file yet.
  [[nodiscard]] virtual Status Save() = 0;
  // SaveAs: writes the document to a new file at path through the same atomic save as Save();
  // with Replace::kNo it fails when a file exists there, with kYes it replaces that file (never
  // one another program holds). The document then is that file.
  [[nodiscard]] virtual Status SaveAs(std::string_view path, Replace replace) = 0;
  // Closes the document without saving it.
  [[nodiscard]] virtual Status Close() = 0;
  // Reload: reads the document anew from its file, in the window that shows it, after another
  // program wrote the file. An application that cannot fails with kNotSupported, which this
  // default gives.
  [[nodiscard]] virtual Status Reload() {
    return Fail(kNotSupported, "Объект не поддерживает это свойство или метод");
  }
};

using DocumentPtr = std::shared_ptr<Document>;

// One running instance of the application ("Word.Application").
class Application {
 public:
  virtual ~Application() = default;

  // Documents(name): the open document whose file name (no folder) is name, or, for an
  // absolute path, whose full path is that file; fails when none.
  [[nodiscard]] virtual Result<DocumentPtr> Documents(std::string_view name) = 0;
  // Documents.Open(path).
  [[nodiscard]] virtual Result<DocumentPtr> DocumentsOpen(std::string_view path) = 0;
  // Documents.Add(template): a new untitled document based on the template.
  [[nodiscard]] virtual Result<DocumentPtr> DocumentsAdd(std::string_view template_path) = 0;
  // Documents.Add(): a new blank document.
  [[nodiscard]] virtual Result<DocumentPtr> DocumentsAdd() = 0;

  // Visible = true hands the application and its documents over to the user.
  [[nodiscard]] virtual Status SetVisible(Visibility visibility) = 0;
  // Quit: ends the instance; its open documents are closed without saving.
  [[nodiscard]] virtual Status Quit() = 0;

  // CheckSpelling(word, missing, ignore_uppercase): true when the word is spelled correctly.
  [[nodiscard]] virtual Result<bool> CheckSpelling(std::string_view word,
                                                   IgnoreUppercase ignore_uppercase) = 0;
  // GetSpellingSuggestions(word, missing, ignore_uppercase): the suggestions' names, in the
  // application's order; empty when it has none.
  [[nodiscard]] virtual Result<std::vector<std::string>> GetSpellingSuggestions(
      std::string_view word, IgnoreUppercase ignore_uppercase) = 0;
};

using ApplicationPtr = std::shared_ptr<Application>;

// The ProgID "Word.Application": how instances are created or found.
class Provider {
 public:
  virtual ~Provider() = default;

  // A new, invisible instance, or nullptr when none can be started.
  virtual ApplicationPtr CreateInstance(InstancePurpose purpose = InstancePurpose::kDocuments) = 0;
  // The instance the user already has running, or nullptr when none runs.
  virtual ApplicationPtr RunningInstance() = 0;
};

}  // namespace word
