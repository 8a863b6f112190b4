#pragma once

// A document of LibreOffice as word::Document, for office/ only. Property names are matched
// case-insensitively by us (LibreOffice's own lookup is case-sensitive); values keep their
// types. Save of a document we opened has LibreOffice store it into a private folder of ours,
// and the engine's commit puts that file in place (identity kept, a document changed by
// another program refused); a document taken over from the user's LibreOffice is stored by
// LibreOffice in place, so that its window knows it is saved.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/text/XTextField.hpp>

#include "io/FileSystem.h"
#include "office/Instance.h"
#include "office/OfficeFields.h"
#include "word/Automation.h"

namespace office {

enum class Ownership {
  kOurs,       // opened by us; Close closes it
  kTakenOver,  // the user's, open in their LibreOffice; Close leaves it open
  kUntitled,   // made from a template; no file yet
};

class OfficeDocument final : public word::Document {
 public:
  OfficeDocument(std::shared_ptr<Instance> instance,
                 css::uno::Reference<css::lang::XComponent> model, std::string path,
                 std::string filter, Ownership ownership, std::string name);
  ~OfficeDocument() override;
  OfficeDocument(const OfficeDocument&) = delete;
  OfficeDocument& operator=(const OfficeDocument&) = delete;

  std::string Name() const override;
  std::string FullName() const override;
  // LibreOffice's own modified flag, inverted.
  [[nodiscard]] word::Result<bool> Saved() override;
  [[nodiscard]] word::Result<word::PropertyValue> GetCustomProperty(std::string_view key) override;
  [[nodiscard]] word::Status SetCustomProperty(std::string_view key,
                                               const word::PropertyValue& value) override;
  [[nodiscard]] word::Status AddCustomProperty(std::string_view key, word::LinkToContent link,
                                               int type_code,
                                               const word::PropertyValue& value) override;
  // The text fields of the whole document (body, headers, footers, frames).
  [[nodiscard]] word::Result<int> FieldCount() override;
  // LibreOffice refreshes its fields all together: the first call after a change refreshes
  // every field (OfficeFields.h says how they come to show the engine's text); index is
  // checked against FieldCount(). Fails for a custom-property field that does not show what
  // the engine's rules say.
  [[nodiscard]] word::Status UpdateField(int index) override;
  // A custom-property field (DOCPROPERTY in Word) as " DOCPROPERTY name " with the case switch
  // its text shows; any other field as LibreOffice shows its command.
  [[nodiscard]] word::Result<std::string> FieldCode(int index) override;
  // The fields as they stand, read without changing anything.
  [[nodiscard]] word::Result<std::vector<word::FieldReport>> FieldAudit() override;
  [[nodiscard]] word::Status Save() override;
  [[nodiscard]] word::Status SaveAs(std::string_view path, word::Replace replace) override;
  [[nodiscard]] word::Status Close() override;
  // The document read anew in its own window (File ▸ Reload; where LibreOffice does not
  // reload, the file is loaded into the same frame); from then on this is the new model.
  [[nodiscard]] word::Status Reload() override;

  const css::uno::Reference<css::lang::XComponent>& model() const { return model_; }
  Ownership ownership() const { return ownership_; }
  bool closed() const { return !model_.is(); }
  // The document is the user's now (shown in their window): Close leaves it open.
  void HandOver() { ownership_ = Ownership::kTakenOver; }
  // Drops our reference without closing (the instance ended).
  void Forget();
  // The version of the file that was read: Save refuses to replace any other.
  void NoteVersion(const engine::FileInfo& version) { version_ = version; }
  // The document taken over had unsaved edits in LibreOffice: Save says once that they were
  // stored too.
  void NoteUnsavedEdits() { unsaved_edits_ = true; }

 private:
  template <class T>
  word::Result<T> Call(const std::function<word::Result<T>()>& call);
  word::Status StoreThroughTemporary(const std::string& path, const std::string& filter,
                                     word::Replace replace);
  void Notice(const std::string& filter, const std::string& path) const;
  // After a store: every field of a property written here shows what the engine's rules say,
  // read back from LibreOffice; else an error that names the fields.
  word::Status CheckFieldsAfterStore();
  // Save's store of the file, before the check.
  word::Status StoreToFile();
  struct Properties;
  Properties& UserProperties();
  // A user-defined property's value: the one read with the names while nobody else can have
  // changed it, else read now (inside a call).
  css::uno::Any StoredValue(const rtl::OUString& name);
  // Keeps the value just written for the next StoredValue.
  void NoteStored(const rtl::OUString& name, const css::uno::Any& value);
  // The fields, read once before the first change (inside a call).
  std::vector<ModelField>& Fields();
  ValueOf PropertyValues();

  std::shared_ptr<Instance> instance_;
  css::uno::Reference<css::lang::XComponent> model_;
  std::string path_;
  std::string filter_;
  Ownership ownership_;
  std::string name_;
  std::optional<engine::FileInfo> version_;
  bool unsaved_edits_ = false;
  bool fields_stale_ = true;
  std::unique_ptr<Properties> properties_;
  std::optional<std::vector<ModelField>> fields_;
  std::vector<bool> showing_;         // by field, after the last refresh
  std::vector<std::string> written_;  // stored names of the properties set or added
};

// The export filter LibreOffice writes a file of that name with ("MS Word 97" for .doc, …);
// "" for an extension it is not given for.
std::string FilterForPath(std::string_view path);

}  // namespace office
