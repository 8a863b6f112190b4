/*
 * Builds the spell-check window and keeps its controls in step with a SpellCheckModel. A user
 * action goes from a Qt signal to the model, and ShowModel then copies the model's state back into
 * the controls. Revision numbers decide whether the text and each list are filled again, so that
 * an unchanged one is left alone. While showing_ is set, signals raised by that filling are not
 * taken for user actions. The model also decides when the window ends: ShowModel closes it once
 * the model is hidden.
 */
#include "ui/dlgOrfo/dlgOrfo.h"

#include <utility>

#include <QCollator>
#include <QFont>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStringList>
#include <QTextDocument>

#include "shell/Platform.h"
#include "shell/QtText.h"
#include "shell/Twips.h"

namespace orfo {
namespace {

using shell::ToQString;

// A control's place in twips from the top left corner of the client area, as pixels.
QRect FromTwips(int left, int top, int width, int height) {
  return shell::Pixels(shell::Twips{left, top, width, height});
}

// The comparator holds its collator by value, so it stays valid after this function returns. Plain
// byte order would not do: "ё" (D1 91) would come after "я" (D1 8F) instead of beside "е".
SortedList::Less RussianOrder() {
  QCollator collator{QLocale(QLocale::Russian, QLocale::Russia)};
  return [collator](const std::string& a, const std::string& b) {
    return collator.compare(ToQString(a), ToQString(b)) < 0;
  };
}

// Sets background and text together, so that a dark desktop theme cannot leave light text on the
// white field.
void WhiteWithBlackText(QWidget* widget) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Text, Qt::black);
  widget->setPalette(palette);
}

}  // namespace

// The order of the steps matters: the controls must exist before the tab order and the signals can
// refer to them, and ShowModel writes into them last.
dlgOrfo::dlgOrfo(word::Provider& provider, word::MessageSink show_message, QWidget* owner)
    : QDialog(owner), model_(provider, std::move(show_message), RussianOrder()) {
  // Qt::CustomizeWindowHint drops the default title-bar hints, so that only the title asked for
  // here remains.
  setWindowFlags((owner != nullptr ? Qt::Dialog : Qt::Tool) | Qt::CustomizeWindowHint |
                 Qt::WindowTitleHint);
  setWindowModality(Qt::ApplicationModal);
  setWindowTitle(ToQString(kSpellCheckCaption));
  setFont(shell::WindowFont());
  // In twips, at 15 to a pixel: 7830 / 15 = 522 and 6015 / 15 = 401.
  setFixedSize(shell::Pixels(7830, 6015));
  CreateControls();
  shell::FitFont(*this, shell::WindowFont());
  SetTabOrder();
  ConnectHandlers();
  ShowModel();
}

dlgOrfo::~dlgOrfo() = default;

void dlgOrfo::CreateControls() {
  const auto label = [this](const char* caption, QRect place) {
    auto* control = new QLabel(ToQString(caption), this);
    control->setGeometry(place);
    control->setAutoFillBackground(false);
    return control;
  };
  const auto button = [this](const char* caption, QRect place, const char* tag) {
    auto* control = new QPushButton(ToQString(caption), this);
    control->setGeometry(place);
    // A push button inside a QDialog is auto-default unless told otherwise, and the dialog could
    // then press it on Enter.
    control->setAutoDefault(false);
    control->setDefault(false);
    if (tag != nullptr) control->setProperty(kTagProperty, ToQString(tag));
    return control;
  };
  const auto list = [this](QRect place) {
    auto* control = new QListWidget(this);
    control->setGeometry(place);
    control->setSelectionMode(QAbstractItemView::SingleSelection);
    control->setSortingEnabled(false);  // the model keeps the order
    WhiteWithBlackText(control);
    return control;
  };

  label1_ = label("Проверяемый текст:", FromTwips(180, 270, 2025, 240));
  cmd_check_ = button("Проверить", FromTwips(6165, 105, 1485, 420), "Проверить текст еще раз");

  text1_ = new QPlainTextEdit(this);
  text1_->setGeometry(FromTwips(180, 585, 7470, 1230));
  // Without scroll bars, long lines wrap at the box's width, and the rest of a long text is
  // reached with the cursor or the wheel.
  text1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  text1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  text1_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Tab moves to the next control instead of being typed, so the tab order also works from inside
  // the text.
  text1_->setTabChangesFocus(true);
  WhiteWithBlackText(text1_);

  label2_ = label("Выберите неправльное написание:", FromTwips(180, 1920, 3540, 240));
  label3_ = label("Правильное написание:", FromTwips(4035, 1920, 2385, 240));
  list1_ = list(FromTwips(180, 2235, 3615, 2160));
  list2_ = list(FromTwips(4035, 2235, 3615, 2160));
  cmd_back_ = button("Вернуть исходный текст", FromTwips(180, 4740, 2745, 420), nullptr);
  cmd_replace_ = button("Заменить", FromTwips(6165, 4740, 1485, 420),
                        "Заменить неправильное слово на выбранное");
  cmd_help_ = button("Помощь", FromTwips(180, 5340, 1140, 435), nullptr);
  cmd_help_->setToolTip(QStringLiteral("Показать файл справки"));
  cmd_apply_ = button("Применить", FromTwips(4860, 5340, 1485, 420), "Применить новый текст");
  cmd_cancel_ = button("Отмена", FromTwips(6450, 5340, 1200, 420), nullptr);

  // What a screen reader says for the text and the lists: the captions above them. A list's
  // accessible interface does not ask for its buddy's caption: it is given its name.
  label1_->setBuddy(text1_);
  label2_->setBuddy(list1_);
  label3_->setBuddy(list2_);
  list1_->setAccessibleName(label2_->text());
  list2_->setAccessibleName(label3_->text());
}

void dlgOrfo::SetTabOrder() {
  QWidget* const order[] = {text1_,    list1_,     list2_,      cmd_back_, cmd_replace_,
                            cmd_help_, cmd_apply_, cmd_cancel_, cmd_check_};
  // Links neighbours pairwise, from first to last, since each call places the second control right
  // after the first. Nine controls take eight calls; i + 1 stays inside the array.
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
}

void dlgOrfo::ConnectHandlers() {
  list1_->installEventFilter(this);
  list2_->installEventFilter(this);
  connect(text1_, &QPlainTextEdit::textChanged, this, &dlgOrfo::Text1_Change);
  connect(list1_, &QListWidget::itemSelectionChanged, this, [this] {
    // ShowList clears and fills the list, which raises this signal too. Without the check the
    // model would hear of selections no user made, and ShowModel would run inside itself.
    if (showing_) return;
    model_.List1Selected(SelectedRow(list1_));
    ShowModel();
  });
  connect(list2_, &QListWidget::itemSelectionChanged, this, [this] {
    if (showing_) return;
    model_.List2Selected(SelectedRow(list2_));
    ShowModel();
  });
  const auto on_click = [this](QPushButton* control, void (SpellCheckModel::*action)()) {
    connect(control, &QPushButton::clicked, this, [this, action] {
      (model_.*action)();
      ShowModel();
    });
  };
  on_click(cmd_check_, &SpellCheckModel::cmdCheck_Click);
  on_click(cmd_replace_, &SpellCheckModel::cmdReplace_Click);
  on_click(cmd_back_, &SpellCheckModel::cmdBack_Click);
  on_click(cmd_apply_, &SpellCheckModel::cmdApply_Click);
  on_click(cmd_cancel_, &SpellCheckModel::cmdCancel_Click);

  // Esc presses the cancel button; a shortcut on the button itself would take its place.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // click() does nothing while the button is disabled, and so does Esc then.
  connect(escape, &QShortcut::activated, cmd_cancel_, &QPushButton::click);
}

// ShowModel runs whatever the answer is, so the controls already hold the text when ShowModal
// follows.
bool dlgOrfo::Init(std::string_view text) {
  const bool show = model_.Init(text);
  ShowModel();
  return show;
}

void dlgOrfo::ShowModal() {
  if (const QWidget* owner = parentWidget()) {
    // For an owner centred at (500, 400) the 522 × 401 window moves to (500 - 261, 400 - 200) =
    // (239, 200).
    move(owner->frameGeometry().center() - QPoint(width() / 2, height() / 2));
  }
  text1_->setFocus();
  // Blocks until ShowModel calls done.
  exec();
}

// While the window is visible, QDialog's close event calls reject, so this too ends as a press of
// cmdCancel.
void dlgOrfo::CloseWindow() { close(); }

// Does not call QDialog::reject: the model handles the click, and the window stays open unless the
// model becomes hidden.
void dlgOrfo::reject() { cmd_cancel_->click(); }

std::string dlgOrfo::FromTextBox(const QString& text) {
  QString windows = text;
  // Raw text has U+2029 between paragraphs and U+2028 for a line break inside one. Both become LF
  // before LF becomes CR LF, so each break is expanded once.
  windows.replace(QChar::ParagraphSeparator, QChar::LineFeed);
  windows.replace(QChar::LineSeparator, QChar::LineFeed);
  windows.replace(QChar::LineFeed, QStringLiteral("\r\n"));
  return shell::ToUtf8(windows);
}

QString dlgOrfo::ToTextBox(std::string_view text) {
  QString shown = ToQString(text);
  // CR LF goes first: replacing single CRs earlier would make two breaks of it. "a\r\nb\rc"
  // becomes "a\nb\nc".
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QChar::CarriageReturn, QChar::LineFeed);
  return shown;
}

void dlgOrfo::Text1_Change() {
  if (showing_) return;
  // The raw text keeps non-breaking spaces, which toPlainText would turn into blanks.
  model_.TextEdited(FromTextBox(text1_->document()->toRawText()));
  // Without this, a new revision would make ShowModel call setPlainText after a keystroke, which
  // moves the cursor to the start and clears the undo history.
  shown_text_ = model_.Text1Revision();  // the box shows it already
  ShowModel();
}

void dlgOrfo::ShowModel() {
  showing_ = true;
  if (model_.Text1Revision() != shown_text_) {
    text1_->setPlainText(ToTextBox(model_.Text1()));
    shown_text_ = model_.Text1Revision();
  }
  if (model_.List1().Revision() != shown_list1_) {
    ShowList(list1_, model_.List1());
    shown_list1_ = model_.List1().Revision();
  }
  if (model_.List2().Revision() != shown_list2_) {
    ShowList(list2_, model_.List2());
    shown_list2_ = model_.List2().Revision();
  }
  const ButtonStates& buttons = model_.Buttons();
  // A button that its own press disables would pass the focus on to the next one in the
  // tab order («Отмена» after «Вернуть исходный текст»), where Space would press it too.
  QWidget* const focused = focusWidget();
  cmd_check_->setEnabled(buttons.cmdCheck);
  cmd_apply_->setEnabled(buttons.cmdApply);
  cmd_back_->setEnabled(buttons.cmdBack);
  cmd_replace_->setEnabled(buttons.cmdReplace);
  cmd_help_->setEnabled(buttons.cmdHelp);
  cmd_cancel_->setEnabled(buttons.cmdCancel);
  // The focus was read before the buttons changed, because disabling the focused one moves it at
  // once. With no focused widget the cast gives null and nothing happens.
  if (qobject_cast<QPushButton*>(focused) != nullptr && !focused->isEnabled()) {
    text1_->setFocus(Qt::OtherFocusReason);
  }
  showing_ = false;
  // showing_ is already cleared here. The visibility test keeps done from being called when the
  // model is shown before the window opens, as in the constructor and Init.
  if (model_.Hidden() && isVisible()) done(model_.DialogAccept() ? Accepted : Rejected);
}

bool dlgOrfo::eventFilter(QObject* watched, QEvent* event) {
  auto* list = qobject_cast<QListWidget*>(watched);
  if (list != nullptr && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if ((key == Qt::Key_Down || key == Qt::Key_Up) && list->selectedItems().isEmpty() &&
        list->count() > 0) {
      // This raises itemSelectionChanged, so the model learns of the selection; returning true
      // keeps the list from also moving on to the second row.
      list->setCurrentRow(0);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Rows are added in the order of Entries(), so a row number is also the entry's index in the
// model; SelectedRow relies on this.
void dlgOrfo::ShowList(QListWidget* list, const SortedList& entries) {
  list->clear();
  for (const std::string& entry : entries.Entries()) list->addItem(ToQString(entry));
  if (const auto selected = entries.Selected()) {
    list->setCurrentRow(static_cast<int>(*selected));
  }
}

std::optional<std::size_t> dlgOrfo::SelectedRow(const QListWidget* list) {
  // Asks for the selection, not the current row: a list can have a current row that is not
  // selected.
  const QList<QListWidgetItem*> selected = list->selectedItems();
  if (selected.isEmpty()) return std::nullopt;
  const int row = list->row(selected.front());
  if (row < 0) return std::nullopt;
  return static_cast<std::size_t>(row);
}

}  // namespace orfo
