#pragma once

#include <QString>
#include <QWidget>
#include <QtTest/QTest>

namespace testing_qt {

// The key a character's key press reports: letters (Latin and Cyrillic) by their upper-case
// code, as the keyboard does, other characters by their own code.
inline Qt::Key KeyOf(QChar character) {
  if (character == QLatin1Char(' ')) return Qt::Key_Space;
  return static_cast<Qt::Key>(character.toUpper().unicode());
}

// Types text into widget one key press per character (code point), each carrying its
// character's text. (QTest::keyClicks cannot: it aborts on characters outside Latin-1.)
inline void Type(QWidget* widget, const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size();
    const QString character = text.mid(i, pair ? 2 : 1);
    const Qt::Key key = pair ? Qt::Key_unknown : KeyOf(text.at(i));
    QTest::sendKeyEvent(QTest::Click, widget, key, character, Qt::NoModifier);
    if (pair) ++i;
  }
}

// A chord of modifiers and a letter, as an access key: Alt with the upper-case letter's code.
inline void PressAccessKey(QWidget* widget, QChar letter) {
  QTest::sendKeyEvent(QTest::Click, widget, KeyOf(letter), QString(letter), Qt::AltModifier);
}

}  // namespace testing_qt
