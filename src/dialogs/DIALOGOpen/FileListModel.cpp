#include "dialogs/DIALOGOpen/FileListModel.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLocale>

namespace dialogs {
namespace {

constexpr qint64 kKilobyte = 1024;

QLocale Russian() { return QLocale(QLocale::Russian, QLocale::Russia); }

// The short type of the files the dialog is for; "" for any other (the system's own name).
QString WordType(const QString& suffix) {
  const QString lower = suffix.toLower();
  for (const char* document : {"doc", "docx", "docm"}) {
    if (lower == QLatin1String(document)) return QStringLiteral("Документ Word");
  }
  for (const char* word_template : {"dot", "dotx", "dotm"}) {
    if (lower == QLatin1String(word_template)) return QStringLiteral("Шаблон Word");
  }
  return {};
}

}  // namespace

QString FileListModel::SizeText(qint64 bytes) {
  const qint64 kilobytes = bytes <= 0 ? 0 : (bytes + kKilobyte - 1) / kKilobyte;
  return Russian().toString(kilobytes) + QStringLiteral(" КБ");
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
  if (files == nullptr || role != Qt::DisplayRole || !index.isValid()) {
    return QIdentityProxyModel::data(index, role);
  }
  const QModelIndex source = mapToSource(index);
  switch (index.column()) {
    case kSize:
      return files->isDir(source) ? QString() : SizeText(files->size(source));
    case kType:
      if (files->isDir(source)) return QStringLiteral("Папка");
      if (const QString word = WordType(files->fileInfo(source).suffix()); !word.isEmpty()) {
        return word;
      }
      break;
    case kModified:
      return Russian().toString(files->lastModified(source), QStringLiteral("dd.MM.yyyy HH:mm"));
    default:
      break;
  }
  return QIdentityProxyModel::data(index, role);
}

}  // namespace dialogs
