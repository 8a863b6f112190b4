#pragma once

// A document of the embedded engine as the Word interface sees it: the WordPackage that
// holds it and, for a document opened from a file, the lock file that tells office programs
// it is open. Closing (or dropping the last handle) releases the lock; a closed document
// answers every call with "document closed".

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "io/FileSystem.h"
#include "io/LockFile.h"
#include "word/Automation.h"

namespace engine {

class WordPackage;

// Locks the file at path (symlinks resolved) for a document named display_name, or refuses
// when another program holds it.
using LockAcquirer = std::function<word::Result<std::unique_ptr<LockFile>>(
    const std::string& path, std::string_view display_name)>;

class EmbeddedDocument final : public word::Document {
 public:
  // name is Name(), full_name is FullName(); lock may be null (a new document, or a folder
  // that refused the lock file). file_system is the one package and lock use: the document
  // keeps it alive, since a handle may outlive its application. acquire_lock locks the file
  // of a SaveAs; when empty, a document saved under a new name holds no lock.
  EmbeddedDocument(std::shared_ptr<FileSystem> file_system, std::unique_ptr<WordPackage> package,
                   std::unique_ptr<LockFile> lock, std::string name, std::string full_name,
                   LockAcquirer acquire_lock = {});
  ~EmbeddedDocument() override;
  EmbeddedDocument(const EmbeddedDocument&) = delete;
  EmbeddedDocument& operator=(const EmbeddedDocument&) = delete;

  std::string Name() const override;
  std::string FullName() const override;
  [[nodiscard]] word::Result<word::PropertyValue> GetCustomProperty(std::string_view key) override;
  [[nodiscard]] word::Status SetCustomProperty(std::string_view key,
                                               const word::PropertyValue& value) override;
  [[nodiscard]] word::Status AddCustomProperty(std::string_view key, word::LinkToContent link,
                                               int type_code,
                                               const word::PropertyValue& value) override;
  [[nodiscard]] word::Result<int> FieldCount() override;
  [[nodiscard]] word::Status UpdateField(int index) override;
  [[nodiscard]] word::Result<bool> Saved() override;
  [[nodiscard]] word::Result<std::string> FieldCode(int index) override;
  [[nodiscard]] word::Result<std::vector<word::FieldReport>> FieldAudit() override;
  [[nodiscard]] word::Status Save() override;
  // The new file is locked as an opened one is, before anything is written; the lock of the
  // file the document came from is released once the new one stands.
  [[nodiscard]] word::Status SaveAs(std::string_view path, word::Replace replace) override;
  [[nodiscard]] word::Status Close() override;

  bool closed() const { return package_ == nullptr; }
  // True for a document that has no file yet (made from a template or blank).
  bool untitled() const;
  // The resolved path of its file ("" when untitled).
  std::string real_path() const;
  // The package, or nullptr once closed.
  WordPackage* package() { return package_.get(); }
  // The document was written to path and given to the user: it becomes that file and is
  // closed here, holding no lock.
  void HandedOver(const std::string& path);

 private:
  [[nodiscard]] word::Status SaveAsGuarded(std::string_view path, word::Replace replace);

  // First, so that it goes last.
  std::shared_ptr<FileSystem> file_system_;
  std::unique_ptr<WordPackage> package_;
  std::unique_ptr<LockFile> lock_;
  std::string name_;
  std::string full_name_;
  LockAcquirer acquire_lock_;
};

}  // namespace engine
