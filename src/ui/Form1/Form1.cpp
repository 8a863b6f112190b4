#include "ui/Form1/Form1.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QApplication>
#include <QByteArray>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMimeData>
#include <QPalette>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QShortcut>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include "props/DocCode.h"
#include "props/FieldRules.h"
#include "shell/Platform.h"
#include "shell/QtText.h"
#include "shell/Twips.h"
#include "ui/Form1/EtchedFrame.h"
#include "ui/Form1/FieldEdit.h"
#include "ui/Form1/TypedCharacter.h"

namespace ui {
namespace {

using shell::Pixels;
using shell::Twips;

// Places are given as left, top, width, height; the window takes only the size from this one.
constexpr Twips kClientArea{0, 0, 12690, 8355};

// The single-line fields 2 to 11 and 0, in the order they stand on screen.
struct FieldPlace {
  // Slot in labels_ and fields_, and the number in the object names; it is not the position in the
  // table.
  int index;
  // Chooses the parent, and so the origin of both places: a box at {210, 645} in the frame at
  // {180, 3225} stands at {390, 3870} in the window.
  bool in_names_frame;
  Twips label;
  Twips box;
  const char* caption;
};

// Field 1 is absent because it is a multi-line box, which CreateControls makes separately. Every
// entry here becomes a FieldEdit, and the casts from tText elsewhere rely on that.
constexpr FieldPlace kLineFields[] = {
    {2, true, {210, 375, 750, 210}, {210, 645, 5760, 330}, "Студент:"},
    {3, true, {210, 1095, 1245, 210}, {210, 1365, 5760, 330}, "Руководитель:"},
    {4, true, {210, 1815, 960, 210}, {210, 2085, 5760, 330}, "Рецензент:"},
    {5, true, {210, 2535, 1125, 210}, {210, 2805, 5760, 330}, "Консультант:"},
    {7, true, {210, 3255, 1530, 210}, {210, 3525, 5760, 330}, "Нормоконтролер:"},
    {6, true, {210, 3975, 1305, 210}, {210, 4245, 5760, 330}, "Зав. кафедрой:"},
    {8, false, {6810, 3585, 645, 210}, {6810, 3855, 2685, 330}, "Группа:"},
    {9, false, {6810, 4305, 2235, 210}, {6810, 4575, 735, 330}, "Номер студента в списке:"},
    {10,
     false,
     {6810, 5040, 3525, 210},
     {6810, 5310, 735, 330},
     "Год формирования группы (две цифры):"},
    {11, false, {6825, 5760, 2265, 210}, {6825, 6030, 735, 330}, "Год издания (две цифры):"},
    {0, false, {6810, 7185, 1335, 210}, {6810, 7470, 2685, 330}, "Код документа:"},
};

// The focus order; tPath (disabled) and cmdTemp (hidden) hold their places but take no focus.
constexpr int kTabOrderFields[] = {1, 2, 3, 4, 5, 7, 6, 8, 9, 10, 11, 0};

// Builds a control-array style name: "tText" and 7 give "tText(7)".
QString Index(const char* name, int index) {
  return shell::ToQString(name) + QLatin1Char('(') + QString::number(index) + QLatin1Char(')');
}

// The parent owns the label, as with the other Add helpers, so the returned pointer must not be
// deleted separately.
QLabel* AddLabel(QWidget* parent, const QString& name, Twips place, const char* caption) {
  auto* label = new QLabel(shell::ToQString(caption), parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setGeometry(Pixels(place));
  return label;
}

EtchedFrame* AddFrame(QWidget* parent, const QString& name, Twips place, const char* caption) {
  auto* frame = new EtchedFrame(shell::ToQString(caption), parent);
  frame->setObjectName(name);
  frame->setGeometry(Pixels(place));
  return frame;
}

QPushButton* AddButton(QWidget* parent, const QString& name, Twips place, const char* caption,
                       const char* tooltip) {
  auto* button = new QPushButton(shell::ToQString(caption), parent);
  button->setObjectName(name);
  button->setGeometry(Pixels(place));
  if (tooltip != nullptr) button->setToolTip(shell::ToQString(tooltip));
  // Enter presses the button that has the focus, and no other: the window has no default.
  button->setAutoDefault(true);
  return button;
}

FieldEdit* AddLine(QWidget* parent, const QString& name, Twips place, int limit) {
  auto* edit = new FieldEdit(limit, parent);
  edit->setObjectName(name);
  edit->setGeometry(Pixels(place));
  return edit;
}

// Paints the text box's background (and text, when given) in every state.
void SetColours(QWidget* widget, QPalette::ColorRole background, QPalette::ColorRole text) {
  QPalette palette = widget->palette();
  // Colours are read from the Active group because setColor without a group writes to all groups;
  // reading the current group of a disabled widget would spread its greyed colours to every state.
  palette.setColor(QPalette::Base, palette.color(QPalette::Active, background));
  if (text != QPalette::NoRole) {
    palette.setColor(QPalette::Text, palette.color(QPalette::Active, text));
  }
  widget->setPalette(palette);
}

// The code Ctrl+V types: a field whose filter refuses it takes a keyboard paste as typing.
constexpr char32_t kCtrlV = 0x16;

constexpr char kPathToolTip[] = "Текст, записанный в документе";
// Text against its background at least this contrast (WCAG AA for normal text).
constexpr double kReadableContrast = 4.5;
// The room a line edit leaves around its text, beside its frame.
constexpr int kLineEditTextMargin = 4;

// WCAG relative luminance, from 0 for black to 1 for white: each sRGB channel is made linear
// first, then weighted by how bright the eye finds it.
double RelativeLuminance(const QColor& colour) {
  const auto channel = [](double value) {
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
         0.0722 * channel(colour.blueF());
}

// The order of the arguments does not matter. The ratio runs from 1 for equal colours to 21 for
// black on white: (1 + 0.05) / (0 + 0.05).
double Contrast(const QColor& a, const QColor& b) {
  const double lighter = std::max(RelativeLuminance(a), RelativeLuminance(b));
  const double darker = std::min(RelativeLuminance(a), RelativeLuminance(b));
  return (lighter + 0.05) / (darker + 0.05);
}

// A disabled box keeps its disabled look (its background) but a text one can read: the
// active text colour when it stands out enough from the background, else black or white.
void ReadableWhenDisabled(QWidget* widget) {
  QPalette palette = widget->palette();
  const QColor background = palette.color(QPalette::Disabled, QPalette::Base);
  QColor text = palette.color(QPalette::Active, QPalette::Text);
  if (Contrast(text, background) < kReadableContrast) {
    // One of the two always reaches the threshold: their contrasts with the same background
    // multiply to 21, so the larger is at least 4.58. On mid grey #808080 black gives about 5.3
    // and white about 3.9, so black is taken.
    text = Contrast(Qt::black, background) >= Contrast(Qt::white, background) ? QColor(Qt::black)
                                                                              : QColor(Qt::white);
  }
  palette.setColor(QPalette::Disabled, QPalette::Text, text);
  widget->setPalette(palette);
}

// Does nothing for an object that is neither kind of text box.
void SelectAll(QObject* watched) {
  if (auto* line = qobject_cast<QLineEdit*>(watched)) {
    line->selectAll();
  } else if (auto* text = qobject_cast<QPlainTextEdit*>(watched)) {
    text->selectAll();
  }
}

// The topic as the program sees it: line breaks as CR LF.
QString TopicText(const QPlainTextEdit& topic) {
  // The raw text keeps no-break spaces, which toPlainText would turn into ordinary ones, but marks
  // breaks with Unicode separators, hence the two replacements.
  QString text = topic.document()->toRawText();
  text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
  text.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
  return text;
}

// The picture of an XPM file, read by Qt's built-in XPM reader from the file's strings
// (loading it by name would first load every image format plugin to ask them).
QPixmap PixmapFromXpm(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray text = file.readAll();
  std::vector<QByteArray> rows;
  // Takes what stands between each pair of quotes as one row, with no handling of escapes. Moving
  // open to the closing quote makes the next search start beyond it; a last quote without a
  // partner ends the loop.
  for (qsizetype open = text.indexOf('"'); open >= 0; open = text.indexOf('"', open + 1)) {
    const qsizetype close = text.indexOf('"', open + 1);
    if (close < 0) break;
    rows.push_back(text.mid(open + 1, close - open - 1));
    open = close;
  }
  std::vector<const char*> lines;
  // These pointers borrow the buffers held by rows, so rows must stay alive and unchanged until
  // the QImage has been built.
  for (const QByteArray& row : rows) lines.push_back(row.constData());
  lines.push_back(nullptr);
  return QPixmap::fromImage(QImage(lines.data()));
}

// How long the title says that the document was saved.
constexpr int kSavedTitleMilliseconds = 3000;
constexpr char kSavedTitleSuffix[] = " \u2014 документ сохранён";

// Editing keys that a field answers whatever its character filter: they type nothing.
bool IsEditingCommand(const QKeyEvent& key) {
  for (const QKeySequence::StandardKey command :
       {QKeySequence::Copy, QKeySequence::Cut, QKeySequence::SelectAll, QKeySequence::Undo,
        QKeySequence::Redo}) {
    if (key.matches(command)) return true;
  }
  return false;
}

// The one local file that a drag carries, or "" when it carries anything else.
QString DraggedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return {};
  const QUrl url = data->urls().constFirst();
  return url.isLocalFile() ? url.toLocalFile() : QString();
}

}  // namespace

Form1::Form1(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Form1"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("2015 TaLiK FERNO"));
  setWindowIcon(WindowIcon());
  setFont(shell::WindowFont());
  setFixedSize(Pixels(kClientArea).size());

  setAcceptDrops(true);

  CreateControls();
  NameControls();
  shell::FitFont(*this, shell::WindowFont());
  SetTabOrder();
  ConnectHandlers();
  CentreOnScreen();
  Load();
  file_->setFocus();
}

Form1::~Form1() = default;

// Pixmaps need a running QGuiApplication, so the first call must come after the application object
// exists.
QIcon Form1::WindowIcon() {
  // Read once: every QIcon made from it shares the images.
  static const QIcon icon = [] {
    QIcon images;
    images.addPixmap(PixmapFromXpm(QStringLiteral(":/titlepage/icons/titlepage-32.xpm")));
    images.addPixmap(PixmapFromXpm(QStringLiteral(":/titlepage/icons/titlepage-16.xpm")));
    return images;
  }();
  return icon;
}

void Form1::CreateControls() {
  AddLabel(this, QStringLiteral("sTitle"), {2400, 60, 3510, 210},
           "Настройка шаблона дипломного проекта");

  EtchedFrame* file_frame = AddFrame(this, QStringLiteral("fFile"), {180, 270, 12330, 975}, "Файл");
  AddLabel(file_frame, QStringLiteral("s00File"), {150, 285, 885, 210}, "Документ:");
  path_ = AddLine(file_frame, QStringLiteral("tPath"), {2220, 195, 7470, 330}, 0);
  path_->setReadOnly(true);
  path_->setEnabled(false);
  path_->setToolTip(QString::fromUtf8(kPathToolTip));
  // The background must be set before ReadableWhenDisabled, which measures the text colour against
  // it.
  SetColours(path_, QPalette::Midlight, QPalette::NoRole);
  ReadableWhenDisabled(path_);
  cmd_temp_ = AddButton(file_frame, QStringLiteral("cmdTemp"), {9750, 195, 1215, 435}, "&Новый",
                        "Создать новый документ и настроить");
  cmd_temp_->setVisible(false);
  cmd_doc_ = AddButton(file_frame, QStringLiteral("cmdDoc"), {11010, 195, 1215, 435}, "&Открыть",
                       "Открыть существующий для настройки");
  file_ = AddLine(file_frame, QStringLiteral("tFile"), {150, 555, 9540, 330}, 0);
  file_->setReadOnly(true);

  labels_[props::kTopicIndex] =
      AddLabel(this, Index("sCaption", 1), {180, 1395, 2340, 210}, "Тема дипломного проекта:");
  topic_ = new QPlainTextEdit(this);
  topic_->setObjectName(Index("tText", 1));
  topic_->setGeometry(Pixels({180, 1710, 12330, 795}));
  topic_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  topic_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Without this, Tab would be typed into the topic and the keyboard could not move on to the next
  // control.
  topic_->setTabChangesFocus(true);
  topic_->setAcceptDrops(false);
  fields_[props::kTopicIndex] = topic_;
  cmd_orfo_ = AddButton(this, Index("cmdOrfo", 1), {180, 2565, 2580, 435}, "Проверить орфографию",
                        "Проверить орфографию");
  // The captions of this button and the next stay empty until Load sets them.
  cmd_171_ = AddButton(this, Index("cmd171", 1), {2775, 2565, 465, 435}, "", nullptr);
  cmd_187_ = AddButton(this, Index("cmd187", 1), {3255, 2565, 465, 435}, "", nullptr);

  EtchedFrame* names_frame = AddFrame(this, QStringLiteral("Frame1"), {180, 3225, 6135, 4815},
                                      "Фамилия, имя и отчество через пробел");
  for (const FieldPlace& place : kLineFields) {
    // The cast gives both branches of the conditional a common type; EtchedFrame and Form1 are
    // only siblings under QWidget.
    QWidget* parent = place.in_names_frame ? names_frame : static_cast<QWidget*>(this);
    const auto slot = static_cast<std::size_t>(place.index);
    labels_[slot] = AddLabel(parent, Index("sCaption", place.index), place.label, place.caption);
    fields_[slot] = AddLine(parent, Index("tText", place.index), place.box,
                            props::FieldLengthLimit(place.index));
  }
  // Has to follow the loop that creates this field. The box is read-only for the user because
  // MakeKod computes its text; SetFieldText can still write to it.
  auto* code = static_cast<FieldEdit*>(tText(props::kCodeIndex));
  code->setReadOnly(true);
  SetColours(code, QPalette::Button, QPalette::ButtonText);

  cmd_save_ = AddButton(this, QStringLiteral("cmdSave"), {10020, 7605, 1215, 435}, "&Сохранить",
                        "Сохранить изменения");
  cmd_close_ = AddButton(this, QStringLiteral("cmdClose"), {11280, 7605, 1215, 435}, "&Закрыть",
                         "Закрыть программу");
}

// What a screen reader says for each control: a text box is named by the caption before it
// (its buddy), the boxes and buttons without one by their own name.
void Form1::NameControls() {
  for (int index = 0; index < props::kFieldCount; ++index) sCaption(index)->setBuddy(tText(index));
  path_->setAccessibleName(QStringLiteral("Папка документа"));
  file_->setAccessibleName(QStringLiteral("Документ"));
  cmd_171_->setAccessibleName(QStringLiteral("Вставить открывающую кавычку «"));
  cmd_187_->setAccessibleName(QStringLiteral("Вставить закрывающую кавычку »"));
  for (auto* frame : findChildren<EtchedFrame*>()) frame->setAccessibleName(frame->title());
}

void Form1::SetTabOrder() {
  std::vector<QWidget*> order{path_, file_};
  for (int index : kTabOrderFields) order.push_back(tText(index));
  order.insert(order.end(),
               {cmd_temp_, cmd_doc_, cmd_orfo_, cmd_171_, cmd_187_, cmd_save_, cmd_close_});
  // Each call places the second widget right after the first, so the chain must be built from
  // front to back.
  for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void Form1::ConnectHandlers() {
  file_->installEventFilter(this);
  for (int index = 0; index < props::kFieldCount; ++index) {
    tText(index)->installEventFilter(this);
    if (index == props::kTopicIndex) {
      connect(topic_, &QPlainTextEdit::textChanged, this, [this] { tText_Change(1); });
    } else {
      connect(static_cast<QLineEdit*>(tText(index)), &QLineEdit::textChanged, this,
              [this, index] { tText_Change(index); });
    }
  }

  connect(cmd_doc_, &QPushButton::clicked, this,
          [this] { OpenDocumentOrTemplate(OpenKind::kDocument); });
  connect(cmd_temp_, &QPushButton::clicked, this,
          [this] { OpenDocumentOrTemplate(OpenKind::kTemplate); });
  connect(cmd_orfo_, &QPushButton::clicked, this, [this] {
    if (hooks_.SpellCheck) hooks_.SpellCheck(*this, props::kTopicIndex);
  });
  connect(cmd_171_, &QPushButton::clicked, this,
          [this] { InsertIntoField(props::kTopicIndex, QStringLiteral("«")); });
  connect(cmd_187_, &QPushButton::clicked, this,
          [this] { InsertIntoField(props::kTopicIndex, QStringLiteral("»")); });
  connect(cmd_save_, &QPushButton::clicked, this, [this] {
    if (hooks_.StoreProps) hooks_.StoreProps(*this);
  });
  connect(cmd_close_, &QPushButton::clicked, this, &QWidget::close);

  // Esc presses "&Закрыть" wherever the focus is; the button keeps its Alt access key.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, cmd_close_, &QPushButton::click);
  // Ctrl+S presses "&Сохранить", as in every editor.
  auto* save = new QShortcut(QKeySequence::Save, this);
  connect(save, &QShortcut::activated, cmd_save_, &QPushButton::click);

  saved_title_timer_ = new QTimer(this);
  saved_title_timer_->setSingleShot(true);
  connect(saved_title_timer_, &QTimer::timeout, this,
          [this] { setWindowTitle(title_before_saved_); });
}

void Form1::Load() {
  cmd_171_->setText(QStringLiteral("«"));
  cmd_187_->setText(QStringLiteral("»"));
}

void Form1::CentreOnScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // With no screen to measure, the position is left to the window system.
  if (screen == nullptr) return;
  QRect frame(QPoint(0, 0), size());
  frame.moveCenter(screen->availableGeometry().center());
  move(frame.topLeft());
}

QLineEdit* Form1::tPath() const { return path_; }
QLineEdit* Form1::tFile() const { return file_; }

// There is one such button, for the topic; any other index gives null, which callers must allow
// for. The next two accessors work the same way.
QPushButton* Form1::cmdOrfo(int index) const {
  return index == props::kTopicIndex ? cmd_orfo_ : nullptr;
}
QPushButton* Form1::cmd171(int index) const {
  return index == props::kTopicIndex ? cmd_171_ : nullptr;
}
QPushButton* Form1::cmd187(int index) const {
  return index == props::kTopicIndex ? cmd_187_ : nullptr;
}

// The cast holds because every field but the topic is a line edit. Topic text comes back with CR
// LF breaks, even if it was set with others.
QString Form1::FieldText(int index) const {
  if (index == props::kTopicIndex) return TopicText(*topic_);
  return static_cast<const QLineEdit*>(tText(index))->text();
}

void Form1::SetFieldText(int index, const QString& text) {
  if (index == props::kTopicIndex) {
    QString lines = text;
    // The pair must be replaced before the lone CR, or each CR LF would become two breaks.
    // "a\r\nb\rc" becomes "a\nb\nc", and FieldText then returns "a\r\nb\r\nc".
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    topic_->setPlainText(lines);
  } else {
    // A plain setText would cut a text longer than the field's limit.
    static_cast<FieldEdit*>(tText(index))->SetProgramText(text);
  }
}

void Form1::FocusField(int index) {
  tText(index)->setFocus(Qt::OtherFocusReason);
  // Needed when the field already has the focus: setFocus then sends no FocusIn, and the event
  // filter selects nothing.
  SelectAll(tText(index));
}

// Each text sits at its field's own index and is UTF-8, with the topic's breaks as CR LF.
props::FieldTexts Form1::Fields() const {
  props::FieldTexts texts;
  for (int index = 0; index < props::kFieldCount; ++index) {
    texts[static_cast<std::size_t>(index)] = shell::ToUtf8(FieldText(index));
  }
  return texts;
}

void Form1::SetPathAndFile(const QString& folder, const QString& file) {
  path_->SetProgramText(folder);
  file_->SetProgramText(file);
  // A folder cut by its box is shown whole by the tooltip.
  const int room = path_->contentsRect().width() - 2 * kLineEditTextMargin;
  const bool cut = path_->fontMetrics().horizontalAdvance(folder) > room;
  // Resetting the tooltip when the folder fits keeps an earlier, longer folder from lingering
  // there.
  path_->setToolTip(cut ? folder : QString::fromUtf8(kPathToolTip));
}

QString Form1::GetUYear() const {
  return shell::ToQString(props::TwoDigitForm(shell::ToUtf8(FieldText(props::kEntryYearIndex))));
}

QString Form1::GetNomr() const {
  return shell::ToQString(props::TwoDigitForm(shell::ToUtf8(FieldText(props::kNumberIndex))));
}

// Runs on each change of the year or number, so the code may be composed while either is still
// empty or half typed.
void Form1::MakeKod() {
  const std::string code = props::ComposeKod(shell::ToUtf8(GetUYear()), shell::ToUtf8(GetNomr()));
  SetFieldText(props::kCodeIndex, shell::ToQString(code));
}

void Form1::OpenDocumentOrTemplate(OpenKind kind) {
  // A refusal stops here, before the current document is touched; without a ConfirmLeave hook the
  // opening goes ahead unasked.
  if (hooks_.ConfirmLeave && !hooks_.ConfirmLeave(*this)) return;
  if (hooks_.OpenDocumentOrTemplate) hooks_.OpenDocumentOrTemplate(*this, kind);
}

void Form1::AnnounceSaved() {
  if (!saved_title_timer_->isActive()) title_before_saved_ = windowTitle();
  setWindowTitle(title_before_saved_ + QString::fromUtf8(kSavedTitleSuffix));
  saved_title_timer_->start(kSavedTitleMilliseconds);
}

void Form1::Disconnect() {
  if (hooks_.Disconnect) hooks_.Disconnect(*this);
}

// Returns -1 for an object that is not one of the numbered fields.
int Form1::FieldIndexOf(const QObject* object) const {
  for (int index = 0; index < props::kFieldCount; ++index) {
    if (tText(index) == object) return index;
  }
  return -1;
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    // Coming back from another window or from a context menu leaves the selection as it was.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      SelectAll(watched);
    }
  } else if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // An Alt chord that reaches a field is an access key no button answers: it types nothing.
    if (IsAccessKeyChord(key->modifiers(), key->text())) return true;
    const int index = FieldIndexOf(watched);
    if (index >= 0 && IsEditingCommand(*key)) return QWidget::eventFilter(watched, event);
    if (index >= 0 && key->matches(QKeySequence::Paste) &&
        !props::AcceptsTypedCharacter(index, kCtrlV)) {
      PasteAsTyped(index);
      return true;
    }
    const std::optional<char32_t> typed = TypedCharacter(key->key(), key->modifiers(), key->text());
    if (index >= 0 && typed && !props::AcceptsTypedCharacter(index, *typed))
      return true;  // discarded
  }
  return QWidget::eventFilter(watched, event);
}

void Form1::tText_Change(int index) {
  if (index == props::kTopicIndex) {
    cmd_orfo_->setEnabled(props::SpellCheckAllowed(shell::ToUtf8(FieldText(index))));
  } else if (index == props::kEntryYearIndex || index == props::kNumberIndex) {
    // MakeKod writes the code field, whose own change comes back here with an index that matches
    // neither branch, so the recomputation does not loop.
    MakeKod();
  }
}

void Form1::InsertIntoField(int index, const QString& text) {
  // The field keeps its caret and selection while the button has the focus.
  if (index == props::kTopicIndex) {
    // Inserting replaces any selected text and raises textChanged, so the spelling button is
    // updated as after typing.
    topic_->insertPlainText(text);
  } else {
    static_cast<QLineEdit*>(tText(index))->insert(text);
  }
}

void Form1::PasteAsTyped(int index) {
  const QString clipboard = QApplication::clipboard()->text();
  QString taken;
  for (const char32_t code : clipboard.toUcs4()) {
    // Backspace passes the filter as a key; in a pasted text it, like any control code, is
    // not a character to insert.
    if (code < U' ' || !props::AcceptsTypedCharacter(index, code)) continue;
    taken += QString::fromUcs4(&code, 1);
  }
  if (!taken.isEmpty()) static_cast<QLineEdit*>(tText(index))->insert(taken);
}

void Form1::dragEnterEvent(QDragEnterEvent* event) {
  if (!DraggedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void Form1::dropEvent(QDropEvent* event) {
  const QString path = DraggedFile(event->mimeData());
  if (path.isEmpty()) return;
  event->acceptProposedAction();
  // The drop ends before the Open starts: the dragging program waits for it.
  QTimer::singleShot(0, this, [this, path] {
    if (hooks_.ConfirmLeave && !hooks_.ConfirmLeave(*this)) return;
    if (hooks_.OpenDropped) hooks_.OpenDropped(*this, path);
  });
}

void Form1::CloseForExit() {
  ask_before_leaving_ = false;
  // A modal window open over this one (the unsaved-edits question, the open-file dialog, the
  // spell check) runs its own event loop: it is closed as its Esc would close it, so that its
  // caller goes on. Each round closes the topmost; one that refuses to close ends the rounds.
  for (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != this;) {
    modal->close();
    QWidget* next = QApplication::activeModalWidget();
    if (next == modal) break;
    modal = next;
  }
  // When the question came from a close under way, Qt ignores a second close: that first one
  // goes on below, once the question has returned.
  close();
}

void Form1::closeEvent(QCloseEvent* event) {
  if (!unloaded_) {
    // ask_before_leaving_ is read again after the question: a termination signal that came
    // while it was open ends the program whatever the question's box returned.
    if (ask_before_leaving_ && hooks_.ConfirmLeave && !hooks_.ConfirmLeave(*this) &&
        ask_before_leaving_) {
      event->ignore();  // the user stays with his edits
      return;
    }
    unloaded_ = true;
    Disconnect();
    if (hooks_.Unload) hooks_.Unload();
  }
  event->accept();
}

}  // namespace ui
