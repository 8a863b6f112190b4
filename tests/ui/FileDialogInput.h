#pragma once

// What a test does with a modal QFileDialog as a user would: waits for it to come up, types a
// path into its name box and presses Enter. A dialog the test failed to end is closed after a
// time limit, so that the test fails instead of hanging.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QString>
#include <QTimer>
#include <QtTest/QTest>

#include "KeyInput.h"

namespace testing_qt {

// Runs show, which opens a modal file dialog and returns once the dialog is gone; act sees the
// dialog once it is up and must end it. True when act ran.
inline bool WithModalFileDialog(const std::function<void()>& show,
                                const std::function<void(QFileDialog&)>& act,
                                std::chrono::milliseconds limit) {
  bool acted = false;
  QTimer::singleShot(0, [&] {
    auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (shown == nullptr) {
      ADD_FAILURE() << "no file dialog is shown";
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
      return;
    }
    acted = true;
    act(*shown);
  });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [limit] {
    ADD_FAILURE() << "the file dialog was still open after " << limit.count() << " ms";
    while (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  guard.start(limit);
  show();
  return acted;
}

// Types path into the dialog's name box: focused, in the active dialog (only then does the
// dialog keep its list's selection in step with the typed name).
inline void TypePath(QFileDialog& shown, const QString& path) {
  auto* name_box = shown.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(name_box, nullptr);
  shown.activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &shown; }));
  name_box->setFocus();
  name_box->clear();
  Type(name_box, path);
}

// Enter in the name box. It goes first to the completion list when typing opened one: that
// takes the entry and closes; the next Enter confirms the name.
inline void PressEnter(QFileDialog& shown) {
  auto* name_box = shown.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(name_box, nullptr);
  QCompleter* completer = name_box->completer();
  if (QAbstractItemView* list = completer ? completer->popup() : nullptr;
      list && list->isVisible()) {
    QTest::keyClick(list, Qt::Key_Return);
  }
  if (shown.isVisible()) QTest::keyClick(name_box, Qt::Key_Return);
}

inline void TypePathAndEnter(QFileDialog& shown, const QString& path) {
  TypePath(shown, path);
  PressEnter(shown);
}

}  // namespace testing_qt
