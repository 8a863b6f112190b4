#pragma once

#include <QIdentityProxyModel>

namespace dialogs {

// The open-file dialog's list of files as a Russian user reads it, over Qt's file system
// model: every size in one unit, kilobytes ("14 КБ", a started kilobyte counted whole), a
// folder's type «Папка», Word's files «Документ Word» or «Шаблон Word», and the date in the Russian
// form "02.01.2027 19:32". Names, icons and the order are the file system model's own.
class FileListModel final : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  // The columns of Qt's file system model.
  enum Column { kName = 0, kSize = 1, kType = 2, kModified = 3 };

  QVariant data(const QModelIndex& index, int role) const override;

  // A size in bytes as the list shows it.
  static QString SizeText(qint64 bytes);
};

}  // namespace dialogs
