#pragma once

// A package open in the user's LibreOffice with no unsaved edits there, served by the embedded
// engine: the engine reads and writes the file (every untouched byte kept, the save that keeps
// the file's identity), and after each save the user's LibreOffice reads it anew in its own
// window, so that the user sees what was written. LibreOffice's own export, which drops what
// it does not know (a field's case switch among them), never touches the file. It does not
// take over a document with unsaved edits in LibreOffice: those are LibreOffice's to store.

#include "word/Automation.h"

namespace word {

class TakenOverPackage final : public Document {
 public:
  // engine: the file opened by the engine without a lock of its own (LibreOffice's holds it);
  // office: the same file as the user's LibreOffice shows it.
  TakenOverPackage(DocumentPtr engine, DocumentPtr office);

  std::string Name() const override;
  std::string FullName() const override;
  [[nodiscard]] Result<bool> Saved() override;
  [[nodiscard]] Result<PropertyValue> GetCustomProperty(std::string_view key) override;
  [[nodiscard]] Status SetCustomProperty(std::string_view key, const PropertyValue& value) override;
  [[nodiscard]] Status AddCustomProperty(std::string_view key, LinkToContent link, int type_code,
                                         const PropertyValue& value) override;
  [[nodiscard]] Result<int> FieldCount() override;
  [[nodiscard]] Status UpdateField(int index) override;
  [[nodiscard]] Result<std::string> FieldCode(int index) override;
  [[nodiscard]] Result<std::vector<FieldReport>> FieldAudit() override;
  // The engine's save, refused when the document got unsaved edits in LibreOffice meanwhile
  // (a reload would throw them away); then LibreOffice reloads it.
  [[nodiscard]] Status Save() override;
  // The engine writes the new file; LibreOffice keeps showing the old one, which this
  // document no longer is.
  [[nodiscard]] Status SaveAs(std::string_view path, Replace replace) override;
  // Closes the engine's document; the user's LibreOffice keeps its own open.
  [[nodiscard]] Status Close() override;
  [[nodiscard]] Status Reload() override;

 private:
  DocumentPtr engine_;
  DocumentPtr office_;  // null once SaveAs made this another file
};

}  // namespace word
