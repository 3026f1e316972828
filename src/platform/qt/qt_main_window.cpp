// The main window's widgets, the name list's model and view, the keys and the icon.
#include "platform/qt/qt_main_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <limits>

#include "services/text_encoding.h"

namespace morvane {

// QChar and char16_t are both one UTF-16 unit, so the buffer is handed over as QChars; QString
// copies it, so the local string may go when this returns.
QString TextToQString(const Text& text) {
  // Bytes that start no character show as the replacement character, one for each.
  const std::u16string utf16 = Utf16FromTextReplacing(text);
  return QString(reinterpret_cast<const QChar*>(utf16.data()), static_cast<qsizetype>(utf16.size()));
}

// The reverse of TextToQString: size() counts UTF-16 units, not characters, which is the length
// the u16string_view wants; the QString's buffer is read in place.
Text QStringToText(const QString& string) {
  return TextFromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(string.utf16()),
                                           static_cast<std::size_t>(string.size())));
}

// Modifiers are copied whatever the key; any key other than Escape, Tab, Backtab, Return, Enter
// and F1 keeps the key KeyDown starts with, so the key handling sees only its modifiers.
KeyDown KeyDownFromQt(int key, Qt::KeyboardModifiers modifiers) {
  KeyDown down;
  down.modifiers = {modifiers.testFlag(Qt::ShiftModifier), modifiers.testFlag(Qt::ControlModifier),
                    modifiers.testFlag(Qt::AltModifier)};
  switch (key) {
    case Qt::Key_Escape:
      down.key = Key::Escape;
      break;
    case Qt::Key_Backtab:
      // Qt's name for Shift+Tab: backwards, whatever flags come with it.
      down.modifiers.shift = true;
      [[fallthrough]];
    case Qt::Key_Tab:
      down.key = Key::Tab;
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      down.key = Key::Enter;
      break;
    case Qt::Key_F1:
      down.key = Key::F1;
      break;
    default:
      break;
  }
  return down;
}

namespace {

// A sheet with a green header and an orange arrow: a table whose files go somewhere.
QPixmap DrawIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // Everything below is drawn on a 32-unit grid and scaled: at 16 pixels a unit is half a pixel,
  // at 64 two, so every size in DefaultIcon is the same figure.
  painter.scale(size / 32.0, size / 32.0);
  const QColor green(0x21, 0x7A, 0x44);
  painter.setPen(QPen(green, 1.5));
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(QRectF(2.5, 2.5, 22, 27), 2, 2);
  painter.fillRect(QRectF(3, 3, 21, 6), green);
  painter.setPen(QPen(green, 1));
  // Three row lines and one column line split the sheet under its header.
  for (double y : {14.5, 19.5, 24.5}) painter.drawLine(QPointF(3, y), QPointF(24, y));
  painter.drawLine(QPointF(10.5, 9), QPointF(10.5, 29));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xE8, 0x7D, 0x0D));
  painter.drawEllipse(QRectF(16, 16, 15, 15));
  // A closed seven-point outline, filled white inside the orange disc.
  QPainterPath arrow;
  arrow.moveTo(19, 21.5);
  arrow.lineTo(24, 21.5);
  arrow.lineTo(24, 18.5);
  arrow.lineTo(29, 23.5);
  arrow.lineTo(24, 28.5);
  arrow.lineTo(24, 25.5);
  arrow.lineTo(19, 25.5);
  arrow.closeSubpath();
  painter.setBrush(Qt::white);
  painter.drawPath(arrow);
  return pixmap;
}

// The list view's grid lines: a line under each item and one at the column's right edge, drawn
// outside the text. As in the Windows list view, a row is the font's full height, a pixel to spare
// and the line: descenders and underscores stay clear of the line, so "a_b" never reads "a b".
class GridLineDelegate : public QStyledItemDelegate {
 public:
  static constexpr int kGridLine = 1;
  static constexpr int kSpare = 1;

  using QStyledItemDelegate::QStyledItemDelegate;
  // The row is never shorter than the font: with ascent 11, descent 3 and a style hint of 12, the
  // height is max(12, 14) + 1 + 1 = 16 pixels.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const int fontHeight = option.fontMetrics.ascent() + option.fontMetrics.descent();
    size.setHeight(std::max(size.height(), fontHeight) + kSpare + kGridLine);
    return size;
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem text = option;
    // The text gets a rect one pixel narrower and shorter, so the two lines drawn on the full
    // rect's bottom and right edges never cover it.
    text.rect.adjust(0, 0, -kGridLine, -kGridLine);
    QStyledItemDelegate::paint(painter, text, index);
    // Save and restore keep the grid pen from leaking into what the view paints next.
    painter->save();
    painter->setPen(QColor(0xD8, 0xD8, 0xD8));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->restore();
  }
};

// A failed row: dark red on a light red ground (and the mark, for those who do not see colour).
const QColor kFailedText(0x9C, 0x00, 0x06);
const QColor kFailedGround(0xFF, 0xE0, 0xE0);

QTreeView* MakeListView(QWidget* parent, NameListModel* model) {
  auto* view = new QTreeView(parent);
  // The mark fits in the row as it is: a marked list keeps its row height.
  const int markSize = std::max(8, view->fontMetrics().ascent() + view->fontMetrics().descent() - 2);
  view->setIconSize(QSize(markSize, markSize));
  // The model needs the size before the view first asks it for a decoration.
  model->SetMarkSize(markSize);
  view->setModel(model);
  view->setItemDelegate(new GridLineDelegate(view));
  view->setRootIsDecorated(false);
  view->setItemsExpandable(false);
  // Every row is one line high, so the view can size them all from one, which keeps long lists
  // cheap to lay out.
  view->setUniformRowHeights(true);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectItems);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setSortingEnabled(false);
  // Tab leaves the list rather than moving between items; the window's key handling decides where
  // it goes.
  view->setTabKeyNavigation(false);
  view->setFrameShape(QFrame::StyledPanel);
  view->setFrameShadow(QFrame::Sunken);
  QHeaderView* header = view->header();
  header->setSectionsMovable(false);
  header->setSectionsClickable(true);  // reacts to a click, which reorders nothing
  header->setSortIndicatorShown(false);
  header->setStretchLastSection(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The column starts at the definition's width; Interactive lets the user drag it, and without
  // stretching it keeps that width.
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->resizeSection(0, kWindowDefinition.listColumnWidth);
  // Black on white; the selection is not shown while the list lacks the focus.
  QPalette palette = view->palette();
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Text, Qt::black);
  // With the inactive highlight white on black, a selected row looks like any other once the focus
  // leaves the list.
  palette.setColor(QPalette::Inactive, QPalette::Highlight, Qt::white);
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
  view->setPalette(palette);
  return view;
}

}  // namespace

// Unfailed rows get a transparent square of the same size, so the names start at the same x in
// every row.
QPixmap FailureMark(int size, bool failed) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  if (!failed) return pixmap;
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xD0, 0x1F, 0x1F));
  // Inset by half a pixel so the antialiased edge stays inside the square.
  painter.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
  // Worked: at size 14 the pen is max(1.5, 2.0) = 2 wide, in is 4.2, and the cross runs from 4.2
  // to 9.8 on both axes.
  painter.setPen(QPen(Qt::white, std::max(1.5, size / 7.0), Qt::SolidLine, Qt::RoundCap));
  const double in = size * 0.3;
  painter.drawLine(QPointF(in, in), QPointF(size - in, size - in));
  painter.drawLine(QPointF(size - in, in), QPointF(in, size - in));
  return pixmap;
}

QIcon DefaultIcon() {
  QIcon icon;
  // QIcon chooses among these pixmaps by the size it is asked for.
  for (int size : {16, 24, 32, 48, 64}) icon.addPixmap(DrawIcon(size));
  return icon;
}

// announced_ starts at the list's current count, so names already there are rows at once; the
// model registers itself to hear of every later change.
NameListModel::NameListModel(NameList& names, QObject* parent)
    : QAbstractTableModel(parent), names_(names), announced_(names.Count()) {
  names_.SetObserver(this);
}

// Unregisters so the list never calls into a destroyed model.
NameListModel::~NameListModel() { names_.SetObserver(nullptr); }

// announced_, not the list's count: rows appended but not yet announced stay out of the view until
// AnnounceAppended gives it the matching insertion.
int NameListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : announced_; }

int NameListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }

QVariant NameListModel::data(const QModelIndex& index, int role) const {
  // An index past the announced rows gets nothing, even if the list already holds that item.
  if (!index.isValid() || index.row() >= announced_) return {};
  if (role == Qt::DisplayRole) return TextToQString(names_.GetItemText(index.row()));
  if (role != Qt::DecorationRole && role != Qt::ForegroundRole && role != Qt::BackgroundRole &&
      role != Qt::ToolTipRole)
    return {};
  // Only a list a job has failed on has anything more to show.
  if (!marked_) return {};
  const FailureReason mark = names_.GetItemMark(index.row());
  switch (role) {
    case Qt::DecorationRole:
      // While any row is marked every row has a decoration, blank or red, so the column stays
      // aligned.
      return mark == FailureReason::none ? blankMark_ : failedMark_;
    case Qt::ForegroundRole:
      return mark == FailureReason::none ? QVariant() : QVariant(kFailedText);
    case Qt::BackgroundRole:
      return mark == FailureReason::none ? QVariant() : QVariant(kFailedGround);
    // The tooltip role: the mark's reason in words.
    default:
      return mark == FailureReason::none ? QVariant() : QVariant(TextToQString(MarkTooltip(mark)));
  }
}

QVariant NameListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // One horizontal header only; the list has no row headers.
  if (section != 0 || orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return TextToQString(kWindowDefinition.listColumnTitle);
}

Qt::ItemFlags NameListModel::flags(const QModelIndex& index) const {
  // Items can be selected but not edited, and never have children.
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                         : Qt::NoItemFlags;
}

// However many appends come before the event loop runs, only one queued call is posted;
// AnnounceAppended clears the flag, so the next append posts again. A load of 1000 names gives one
// post and one insertion of rows 0 to 999.
void NameListModel::ItemAppended(int32_t) {
  if (announcementPosted_) return;
  announcementPosted_ = true;
  QMetaObject::invokeMethod(
      this, [this] { AnnounceAppended(); }, Qt::QueuedConnection);
}

void NameListModel::ItemChanged(int32_t position) {
  // Items not yet announced are read whole when they are.
  if (position < announced_) emit dataChanged(index(position, 0), index(position, 0));
}

// A reset, not an insertion: the view rereads everything, and a queued announcement still to come
// then finds no new rows and does nothing.
void NameListModel::ItemsReplaced() {
  beginResetModel();
  announced_ = names_.Count();
  marked_ = names_.HasMarks();
  endResetModel();
}

void NameListModel::SetMarkSize(int size) {
  failedMark_ = FailureMark(size, true);
  blankMark_ = FailureMark(size, false);
}

void NameListModel::ItemsMarked(int32_t first, int32_t count) {
  const bool marked = names_.HasMarks();
  // No rows to repaint yet: only the state is remembered, for when rows are announced.
  if (announced_ == 0) {
    marked_ = marked;
    return;
  }
  // Every row gains or loses the mark's room when the first mark comes or the last one goes.
  if (marked != marked_) {
    marked_ = marked;
    emit dataChanged(index(0, 0), index(announced_ - 1, 0));
    return;
  }
  // Changes wholly past the announced rows, or empty ones, are read when those rows are announced.
  if (first >= announced_ || count <= 0) return;
  // Worked: first 5, count 10, announced 8 gives min(15, 8) - 1 = 7, so rows 5 to 7; the sum is
  // taken in 64 bits so a large count cannot overflow.
  const int last = static_cast<int>(std::min<int64_t>(int64_t{first} + count, announced_) - 1);
  emit dataChanged(index(first, 0), index(last, 0));
}

void NameListModel::AnnounceAppended() {
  // Cleared first, so an append made while the view handles the insertion posts a fresh
  // announcement.
  announcementPosted_ = false;
  const int count = names_.Count();
  // Nothing new, or the list was replaced meanwhile. Worked: announced 3 and count 7 insert rows 3
  // to 6.
  if (count <= announced_) return;
  beginInsertRows(QModelIndex(), announced_, count - 1);
  announced_ = count;
  endInsertRows();
}

LabelWidget::LabelWidget(QWidget* parent) : QWidget(parent) {
  // Tab never lands on a label; it paints its whole rect, so Qt need not clear it first.
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// The Text is kept as given for Caption; the QString is made once here, not on every paint.
void LabelWidget::SetCaption(const Text& caption) {
  caption_ = caption;
  shown_ = TextToQString(caption);
  update();
}

const Text& LabelWidget::Caption() const { return caption_; }

void LabelWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The button face, as the window's own background.
  painter.fillRect(rect(), palette().color(QPalette::Button));
  painter.setPen(Qt::black);
  // No Qt::TextShowMnemonic: an ampersand is a character like any other.
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown_);
}

QtMainWindow::QtMainWindow(MainWindow& model)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      model_(model) {
  setWindowTitle(TextToQString(kWindowDefinition.caption));
  setWindowIcon(DefaultIcon());
  setFont(QApplication::font());
  QPalette palette = this->palette();
  // The window's background is the button face, like the labels.
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));
  setPalette(palette);
  setAutoFillBackground(true);
  setFixedSize(kWindowDefinition.clientWidth, kWindowDefinition.clientHeight);

  // Each definition gives at most one widget, stored at the control's index in widgets_; controls
  // with no widget keep null there.
  for (const ControlDefinition& definition : kControlDefinitions) {
    QWidget* widget = nullptr;
    const Control control = definition.control;
    switch (definition.kind) {
      case ControlKind::EditBox: {
        auto* edit = new QLineEdit(this);
        // Lifts QLineEdit's default length limit, so a long path is not cut.
        edit->setMaxLength(std::numeric_limits<int>::max());
        edit->setText(TextToQString(definition.initialText));
        // Shows the start of a long initial text rather than its end.
        edit->setCursorPosition(0);
        widget = edit;
        break;
      }
      case ControlKind::PushButton: {
        auto* button = new QPushButton(TextToQString(definition.initialText), this);
        // Neither default nor auto-default: Enter never clicks a button by itself; the key
        // handling decides what Enter does.
        button->setAutoDefault(false);
        button->setDefault(false);
        connect(button, &QPushButton::clicked, this, [this, control] { model_.Click(control); });
        widget = button;
        break;
      }
      case ControlKind::Label: {
        auto* label = new LabelWidget(this);
        label->SetCaption(definition.initialText);
        widget = label;
        break;
      }
      case ControlKind::ListView:
        // The list's model is a child of the window and lives as long as it.
        names_ = new NameListModel(model.Names(), this);
        widget = MakeListView(this, names_);
        break;
      default:
        break;  // the dialog, the spreadsheet objects and the timer have no window
    }
    if (!widget) continue;
    widget->setGeometry(definition.left, definition.top, definition.width, definition.height);
    widgets_[static_cast<std::size_t>(control)] = widget;
  }
  // Qt's own chain matches ours for anything that walks it (focus after a dialog, for one).
  const auto order = TabOrder();
  // Each pair links a control to the next one in TabOrder.
  for (std::size_t i = 1; i < order.size(); ++i)
    setTabOrder(ControlWidget(order[i - 1]), ControlWidget(order[i]));

  const QRect screen =
      QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
  // Centred on the primary screen by the outer size, frame included; with no screen the rect is
  // empty and the origin is used.
  move(screen.x() + (screen.width() - kWindowDefinition.outerWidth) / 2,
       screen.y() + (screen.height() - kWindowDefinition.outerHeight) / 2);

  setAcceptDrops(true);
  // An application-wide filter sees the key and drag events of every child before the child does;
  // the destructor removes it.
  qApp->installEventFilter(this);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    // Only controls are remembered: focus on a widget outside them, a dialog for one, leaves
    // lastFocused_ as it was.
    if (const auto control = ControlOf(now)) lastFocused_ = control;
  });
  ControlWidget(order.front())->setFocus(Qt::OtherFocusReason);
}

QtMainWindow::~QtMainWindow() { qApp->removeEventFilter(this); }

QWidget* QtMainWindow::ControlWidget(Control control) const {
  return widgets_[static_cast<std::size_t>(control)];
}

void QtMainWindow::RestoreFocus() {
  // The target comes from the key rules, which are given CanTakeFocus to skip hidden or disabled
  // controls.
  const auto target = FocusOnActivation(lastFocused_, [this](Control c) { return CanTakeFocus(c); });
  // Focus is set only when it would move, so activation sends no needless focus events.
  if (target && QApplication::focusWidget() != ControlWidget(*target))
    ControlWidget(*target)->setFocus(Qt::ActiveWindowFocusReason);
}

void QtMainWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  // The close is always accepted; onClosed is told afterwards.
  if (onClosed) onClosed();
}

bool QtMainWindow::event(QEvent* event) {
  // Qt handles the event first; focus is then put back whenever the window becomes active.
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::WindowActivate) RestoreFocus();
  return handled;
}

bool QtMainWindow::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // Drag events for any widget of this window are taken here, before an edit box can handle a drop
  // itself.
  if ((type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == this)
    return AnswerDrag(static_cast<QWidget*>(watched), static_cast<QDropEvent*>(event));
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  // Key presses for widgets of other windows, dialogs among them, pass on untouched.
  if (static_cast<QWidget*>(watched)->window() != this) return false;
  const auto* pressed = static_cast<QKeyEvent*>(event);
  const KeyDown key = KeyDownFromQt(pressed->key(), pressed->modifiers());
  const KeyAnswer answer = AnswerKeyDown(key, ControlOf(QApplication::focusWidget()),
                                         [this](Control control) { return CanTakeFocus(control); });
  switch (answer.action) {
    case KeyAction::Close:
      close();
      return true;
    case KeyAction::Focus:
      ControlWidget(answer.focus)
          ->setFocus(key.modifiers.shift ? Qt::BacktabFocusReason : Qt::TabFocusReason);
      return true;
    case KeyAction::Swallow:
      // Taken: the focused widget never sees the key.
      return true;
    case KeyAction::PassOn:
      break;
  }
  return false;
}

std::optional<DroppedPath> DroppedPathOf(const QString& localPath) {
  // toLocalFile gives an empty string for a URL that is no local file.
  if (localPath.isEmpty()) return std::nullopt;
  const QFileInfo info(localPath);
  // The absolute path; a path that has no exact Text form gives none.
  std::optional<Text> path = TextFromUtf16Exactly(info.absoluteFilePath().toStdU16String());
  if (!path) return std::nullopt;
  return DroppedPath{std::move(*path), info.isDir()};
}

bool QtMainWindow::AnswerDrag(QWidget* widget, QDropEvent* event) {
  std::vector<DroppedPath> paths;
  if (const QMimeData* data = event->mimeData(); data && data->hasUrls()) {
    // Unusable URLs are skipped; the others are kept in their order.
    for (const QUrl& url : data->urls()) {
      if (auto path = DroppedPathOf(url.toLocalFile())) paths.push_back(std::move(*path));
    }
  }
  // Files only: text dragged onto an edit box is ignored like anything else, not typed in.
  if (paths.empty()) {
    event->ignore();
    // Ignored, yet true: the widget under the cursor must not take the drop either.
    return true;
  }
  event->acceptProposedAction();
  // DragEnter and DragMove only accept; the files are used on Drop alone.
  if (event->type() != QEvent::Drop) return true;
  // When the window itself is watched, the drop point finds the child under it.
  QWidget* under = widget == this ? childAt(event->position().toPoint()) : widget;
  const std::optional<Control> onto = ControlOf(under);
  // After the drop has returned: a load's message box must not hold the program the files came from.
  QTimer::singleShot(0, this, [this, onto, paths = std::move(paths)] { model_.Drop(onto, paths); });
  return true;
}

std::optional<Control> QtMainWindow::ControlOf(QWidget* widget) const {
  // Walks up the parents, so a drop or focus on an inner widget, such as the list's viewport,
  // counts for its control; stops at the window.
  for (; widget && widget != this; widget = widget->parentWidget()) {
    for (const ControlDefinition& definition : kControlDefinitions) {
      if (ControlWidget(definition.control) == widget) return definition.control;
    }
  }
  return std::nullopt;
}

bool QtMainWindow::CanTakeFocus(Control control) const {
  const QWidget* widget = ControlWidget(control);
  // A control with no widget can never take the focus.
  return widget && !widget->isHidden() && widget->isEnabled();
}

}  // namespace morvane
