#pragma once

#include <QString>

namespace testing_qt {

// The folder that XDG_CONFIG_HOME points to for the whole test process (empty per test is up
// to the test): the per-user settings live in "<folder>/2017 TaLiK FERNO.conf".
QString ConfigFolder();
QString SettingsFile();

}  // namespace testing_qt
