#include "dialogs/DIALOGOpen/DIALOGOpen.h"

#include <algorithm>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScreen>
#include <QStringList>
#include <QTreeView>

#include "dialogs/DIALOGOpen/FileListModel.h"
#include "dialogs/DIALOGOpen/Module2.h"
#include "dialogs/DIALOGOpen/NameFilters.h"

namespace dialogs {
namespace {

QString UpToFirstNul(const QString& text) {
  const qsizetype nul = text.indexOf(QChar(u'\0'));
  return nul < 0 ? text : text.left(nul);
}

// The index of the filter the dialog reports as chosen: with HideNameFilterDetails it reports
// the shown text, the filter without its appended pattern group. -1 when none matches.
int IndexOfShownFilter(const QStringList& filters, const QString& shown) {
  // For "Все файлы (*.*) (*)" the last " (" starts the appended group, which leaves "Все файлы
  // (*.*)" to compare. Cutting at the first would lose part of the description.
  for (qsizetype i = 0; i < filters.size(); ++i) {
    const QString& filter = filters[i];
    const QString description = filter.left(filter.lastIndexOf(QStringLiteral(" (")));
    if (filter == shown || description.simplified() == shown) return static_cast<int>(i);
  }
  return -1;
}

constexpr int kScreenEdge = 16;  // room left for the window manager's frame

// The detail view's columns take the width of their content: the size, type and date
// columns exactly, the name column the rest, and the dialog grows (within its screen) once a
// folder is listed whose names would be cut.
void FitColumnsToContent(QFileDialog& dialog) {
  auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  auto* files = dialog.findChild<QFileSystemModel*>();
  if (view == nullptr) return;
  QHeaderView* header = view->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(FileListModel::kName, QHeaderView::Stretch);
  for (const int column : {FileListModel::kSize, FileListModel::kType, FileListModel::kModified}) {
    header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
  if (files == nullptr) return;
  QObject::connect(files, &QFileSystemModel::directoryLoaded, &dialog, [&dialog, view, header] {
    // QTreeView hides the sizeHintForColumn that its base class offers.
    const auto* list = static_cast<const QAbstractItemView*>(view);
    const int cut =
        list->sizeHintForColumn(FileListModel::kName) - header->sectionSize(FileListModel::kName);
    if (cut <= 0) return;
    int room = dialog.width() + cut;
    if (const QScreen* screen = dialog.screen()) {
      room = std::min(room, screen->availableGeometry().width() - kScreenEdge);
    }
    if (room > dialog.width()) dialog.resize(room, dialog.height());
  });
}

}  // namespace

DIALOGOpen::DIALOGOpen()
    : filter_(FilterAllFiles()),
      init_dir_(QDir::rootPath()),
      title_(QStringLiteral("Открытие файла")) {}

QString DIALOGOpen::File() const { return UpToFirstNul(file_); }

QString DIALOGOpen::FileTitle() const { return UpToFirstNul(file_title_); }

bool DIALOGOpen::GetFileName() {
  QFileDialog dialog(owner_, title_, init_dir_);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setProxyModel(new FileListModel(&dialog));
  dialog.setViewMode(QFileDialog::Detail);
  FitColumnsToContent(dialog);
  const QStringList filters = NameFiltersFromFilterText(filter_);
  dialog.setNameFilters(filters);
  if (filter_index_ >= 1 && filter_index_ <= filters.size()) {
    dialog.selectNameFilter(filters[filter_index_ - 1]);
  }
  if (!default_ext_.isEmpty()) dialog.setDefaultSuffix(default_ext_);
  if (const QString start_name = File(); !start_name.isEmpty()) dialog.selectFile(start_name);

  const bool confirmed = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  if (!confirmed) {
    file_.clear();
    return false;
  }
  file_ = dialog.selectedFiles().constFirst();
  file_title_ = QFileInfo(file_).fileName();
  init_dir_ = file_.left(file_.size() - file_title_.size());
  filter_index_ = IndexOfShownFilter(filters, dialog.selectedNameFilter()) + 1;
  return true;
}

}  // namespace dialogs
