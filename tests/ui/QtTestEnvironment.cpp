// One QApplication on the offscreen platform for every test of the executable, with the
// program's fonts, translations and locale, and the per-user settings redirected into a
// temporary folder.

#include "QtTestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include "shell/Platform.h"

namespace testing_qt {
namespace {

class QtEnvironment final : public ::testing::Environment {
 public:
  // The order matters: Qt reads QT_QPA_PLATFORM while QApplication is constructed, so the
  // variables and the folders they name must be in place before that line.
  void SetUp() override {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    folder_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(folder_->isValid());
    QDir(folder_->path()).mkpath(QStringLiteral("config"));
    QDir(folder_->path()).mkpath(QStringLiteral("runtime"));
    // Qt expects the runtime folder to be accessible to its owner alone and complains about wider
    // permissions.
    QFile::setPermissions(folder_->filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_CONFIG_HOME", folder_->filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", folder_->filePath(QStringLiteral("runtime")).toUtf8());
    application_ = std::make_unique<QApplication>(argc_, argv_);
    shell::PrepareApplication(*application_);
    config_ = folder_->filePath(QStringLiteral("config"));
  }

  // The application goes first, so that whatever it still writes while closing finds the folder in
  // place.
  void TearDown() override {
    application_.reset();
    folder_.reset();
  }

  static QString config_;

 private:
  // QApplication keeps references to argc and argv, so they are members that outlive it and not
  // locals of SetUp.
  int argc_ = 1;
  char name_[16] = "titlepage-test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QTemporaryDir> folder_;
  std::unique_ptr<QApplication> application_;
};

QString QtEnvironment::config_;

// GoogleTest takes ownership of the environment and deletes it. Registration happens during static
// initialization, before the tests run.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

// Empty until the environment's SetUp has run, so call it from tests and fixtures, not from static
// initializers.
QString ConfigFolder() { return QtEnvironment::config_; }

QString SettingsFile() { return ConfigFolder() + QStringLiteral("/2017 TaLiK FERNO.conf"); }

}  // namespace testing_qt
