// QtBinding: window, control texts, message boxes, the folder browser and the open-file dialog.
#include "platform/qt/qt_binding.h"

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "load/spreadsheet.h"
#include "services/text_encoding.h"
#include "platform/qt/qt_main_window.h"

namespace morvane {

// What posted calls go to; emptied before the object goes, so a late worker posts nothing.
struct QtBinding::PostTarget {
  // Guards object between worker threads posting or waking and TearDownWindow clearing it on the
  // user-interface thread.
  std::mutex mutex;
  QObject* object = nullptr;
};

namespace {

// A path text as Qt takes it: "\" separates folders in the program's paths.
QString PathToQString(const Text& path) { return TextToQString(path).replace(u'\\', u'/'); }

// "EXCEL文件|*.xls*" → "EXCEL文件 (*.xls*)": description and pattern pairs, ";" between patterns.
QStringList NameFilters(const Text& filter) {
  // Parts alternate description and patterns; with an odd count the last description has no
  // pattern and is dropped. For example, "A|*.a;*.b|B" gives the single filter "A (*.a *.b)".
  const QStringList parts = TextToQString(filter).split(u'|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    // A copy, because replace changes the string in place and parts is const.
    QString patterns = parts[i + 1];
    filters << parts[i] + QStringLiteral(" (") + patterns.replace(u';', u' ') + u')';
  }
  return filters;
}

// Open mode that takes a typed name of a file that does not exist yet, as long as its folder does.
class WorkbookFileDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  void accept() override {
    const QStringList files = selectedFiles();
    // Keeps the dialog open when the first selected path's folder is missing. An empty selection
    // goes on to the base accept.
    if (!files.isEmpty() && !QFileInfo(files.first()).dir().exists()) return;
    QFileDialog::accept();
  }
};

// The file dialog's type column: Qt 6.4's Chinese catalogue lacks these, so "Folder" would stand
// among Chinese texts.
class FileTypeTexts : public QTranslator {
 public:
  using QTranslator::QTranslator;
  // Reporting non-empty makes Qt consult this translator. An empty result from translate passes
  // the text on to the other installed translators.
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* source, const char*, int) const override {
    if (qstrcmp(context, "QAbstractFileIconProvider") != 0) return {};
    static const std::pair<const char*, const char*> kTexts[] = {
        {"Folder", "文件夹"}, {"Drive", "驱动器"}, {"%1 File", "%1 文件"}, {"File", "文件"}, {"Unknown", "未知"}};
    for (const auto& [english, chinese] : kTexts)
      if (qstrcmp(source, english) == 0) return QString::fromUtf8(chinese);
    return {};
  }
};

}  // namespace

bool LoadQtChineseTexts() {
  // Installed before the catalogue. Qt searches translators last-installed first, so the
  // catalogue's own texts win and these only fill its gaps. Parented to the application, which
  // deletes it. It stays installed even when the catalogue fails to load.
  QCoreApplication::installTranslator(new FileTypeTexts(QCoreApplication::instance()));
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    // A catalogue that did not load or install is deleted here; false reports only that.
    delete translator;
    return false;
  }
  return true;
}

// Shared, because the wake lambda keeps its own copy and may still lock the mutex after
// TearDownWindow has cleared the object.
QtBinding::QtBinding() : postTarget_(std::make_shared<PostTarget>()) {}

QtBinding::~QtBinding() { TearDownWindow(); }

Text QtBinding::ExecutablePath() {
  std::error_code error;
  // Symlinks to the program are resolved; when /proc cannot be read, Qt's own idea of the path is
  // used.
  const std::filesystem::path path = std::filesystem::canonical("/proc/self/exe", error);
  if (!error) return QStringToText(QString::fromStdString(path.string()));
  return QStringToText(QCoreApplication::applicationFilePath());
}

bool QtBinding::SetCurrentFolder(const Text& folder) {
  auto utf8 = Utf8FromText(folder);
  // A folder with no UTF-8 form, or an empty one, fails instead of changing to some other folder.
  if (!utf8 || utf8->empty()) return false;
  std::replace(utf8->begin(), utf8->end(), '\\', '/');
  return chdir(utf8->c_str()) == 0;
}

bool QtBinding::CreateWindow(MainWindow& model) {
  // Needs a QApplication, not just a QCoreApplication, and only one window at a time.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || window_) return false;
  model_ = &model;
  {
    std::lock_guard lock(mutex_);
    // Reset so message boxes work again after an earlier window was closed.
    windowClosed_ = false;
  }
  {
    std::lock_guard lock(postTarget_->mutex);
    // Made on the user-interface thread, so queued calls to it run in this thread's event loop.
    postTarget_->object = new QObject;
  }
  model.Calls().SetUserInterfaceThread(std::this_thread::get_id());
  // Each wake queues one ServePending onto the target object. Once TearDownWindow clears the
  // object, a wake does nothing.
  model.Calls().SetWake([target = postTarget_, &model] {
    std::lock_guard lock(target->mutex);
    if (target->object)
      QMetaObject::invokeMethod(
          target->object, [&model] { model.Calls().ServePending(); }, Qt::QueuedConnection);
  });
  window_ = std::make_unique<QtMainWindow>(model);
  window_->onClosed = [this] { WindowClosed(); };
  window_->show();
  window_->activateWindow();
  // Raising is skipped on the offscreen platform.
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) window_->raise();
  return true;
}

void QtBinding::RunMessageLoop() {
  // A window already hidden or closed skips the loop but is still torn down.
  if (window_ && window_->isVisible()) {
    QEventLoop loop;
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
  }
  TearDownWindow();
}

void QtBinding::RunFromMessageLoop(std::function<void()> task) {
  // With the window as context, the task is dropped if the window goes before the timer fires.
  QTimer::singleShot(0, window_ ? static_cast<QObject*>(window_.get()) : qApp, std::move(task));
}

void QtBinding::WindowClosed() {
  // Does nothing unless a window was created.
  if (!model_) return;
  // Workers waiting for a control operation or a message box are let go before anything ends.
  model_->Close();
  {
    std::lock_guard lock(mutex_);
    // Set under mutex_ before notifying, so waiting workers see it when they wake.
    windowClosed_ = true;
  }
  messageBoxClosed_.notify_all();
  // The list is emptied first. The erase in ShowMessageBox then finds nothing, and null pointers
  // mark boxes already deleted.
  for (const QPointer<QMessageBox>& box : std::exchange(messageBoxes_, {}))
    if (box) box->done(QMessageBox::Ok);
  // Ends RunMessageLoop's loop, which then tears the window down.
  if (loop_) loop_->quit();
}

void QtBinding::TearDownWindow() {
  if (model_) {
    model_->Close();
    // No wake may post once the target goes below.
    model_->Calls().SetWake(nullptr);
  }
  QObject* object;
  {
    std::lock_guard lock(postTarget_->mutex);
    // After this, Post returns false and the wake lambda posts nothing.
    object = std::exchange(postTarget_->object, nullptr);
  }
  delete object;  // calls still queued for it go with it
  // The window goes only after its queued calls are gone.
  window_.reset();
  model_ = nullptr;
}

QWidget* QtBinding::WindowWidget() const { return window_.get(); }

QWidget* QtBinding::ControlWidget(Control control) const {
  return window_ ? window_->ControlWidget(control) : nullptr;
}

Text QtBinding::ReadControlText(Control control) {
  QWidget* widget = ControlWidget(control);
  // Controls of other kinds, or no control at all, read as empty text.
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return QStringToText(edit->text());
  if (auto* button = qobject_cast<QPushButton*>(widget)) return QStringToText(button->text());
  if (auto* label = dynamic_cast<LabelWidget*>(widget)) return label->Caption();
  return {};
}

void QtBinding::WriteControlText(Control control, const Text& text) {
  QWidget* widget = ControlWidget(control);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setText(TextToQString(text));
    // Puts the cursor at the start, so a long path shows from its beginning.
    edit->setCursorPosition(0);
  } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
    button->setText(TextToQString(text));
  } else if (auto* label = dynamic_cast<LabelWidget*>(widget)) {
    label->SetCaption(text);
  }
}

bool QtBinding::OnUserInterfaceThread() const {
  // False before the application object exists.
  return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

bool QtBinding::Post(std::function<void()> call) {
  std::lock_guard lock(postTarget_->mutex);
  // After teardown nothing is queued, and callers see false.
  if (!postTarget_->object) return false;
  QMetaObject::invokeMethod(postTarget_->object, std::move(call), Qt::QueuedConnection);
  return true;
}

void QtBinding::AnnounceShown(QWidget* dialog) {
  // Fires from within the dialog's own event loop, once exec has started. Tied to the dialog, so
  // it is dropped if the dialog goes first.
  QTimer::singleShot(0, dialog, [this, dialog] {
    if (onDialogShown) onDialogShown(dialog);
  });
}

int QtBinding::RunModal(QDialog& dialog) {
  // Modal to the whole program: every other top-level window is disabled while the dialog is open
  // and gets its own enabled state back afterwards.
  QPointer<QWidget> active = QApplication::activeWindow();
  std::vector<std::pair<QPointer<QWidget>, bool>> disabled;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    // Skips the dialog itself, windows with a parent, and hidden windows.
    if (widget == &dialog || widget->parentWidget() || !widget->isVisible()) continue;
    // The prior state is kept, so a window that was already disabled stays disabled afterwards.
    disabled.emplace_back(widget, widget->isEnabled());
    widget->setEnabled(false);
  }
  dialog.setWindowModality(Qt::ApplicationModal);
  AnnounceShown(&dialog);
  const int result = dialog.exec();
  for (const auto& [widget, wasEnabled] : disabled)
    if (widget) widget->setEnabled(wasEnabled);
  if (active) {
    active->activateWindow();
    if (window_ && active == window_.get()) window_->RestoreFocus();
  }
  return result;
}

void QtBinding::ShowMessageBox(const Text& caption, const Text& message) {
  if (!OnUserInterfaceThread()) {
    {
      std::lock_guard lock(mutex_);
      if (windowClosed_) return;
    }
    // Shown without modality on the user-interface thread; only this caller waits for it.
    auto closed = std::make_shared<bool>(false);
    // When the target is gone the caller returns at once instead of waiting.
    if (!Post([this, caption, message, closed] { ShowWorkerMessageBox(caption, message, closed); })) return;
    std::unique_lock lock(mutex_);
    // Ends when this box closes or the window closes. closed is shared because the posted call may
    // outlive this wait.
    messageBoxClosed_.wait(lock, [&] { return *closed || windowClosed_; });
    return;
  }
  if (model_) {
    std::lock_guard lock(mutex_);
    // Before any window exists, boxes on the user-interface thread are still shown.
    if (windowClosed_) return;
  }
  QMessageBox box(QMessageBox::NoIcon, TextToQString(caption), TextToQString(message), QMessageBox::Ok);
  // Registered so that WindowClosed can end it with done(Ok).
  messageBoxes_.emplace_back(&box);
  RunModal(box);
  std::erase(messageBoxes_, QPointer<QMessageBox>(&box));
}

void QtBinding::ShowWorkerMessageBox(const Text& caption, const Text& message, std::shared_ptr<bool> closed) {
  {
    std::lock_guard lock(mutex_);
    // If the window closed between posting and serving, nothing is shown; the waiter ends through
    // windowClosed_.
    if (windowClosed_) return;
  }
  auto* box =
      new QMessageBox(QMessageBox::NoIcon, TextToQString(caption), TextToQString(message), QMessageBox::Ok);
  // Deletes itself on close, which also fires destroyed.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  const auto release = [this, closed] {
    {
      std::lock_guard lock(mutex_);
      *closed = true;
    }
    messageBoxClosed_.notify_all();
  };
  // Either finished or destroyed releases the waiter, and a second release only sets true again.
  // notify_all wakes every waiting worker, each of which checks its own flag.
  QObject::connect(box, &QDialog::finished, box, release);
  QObject::connect(box, &QObject::destroyed, postTarget_->object, release);
  messageBoxes_.emplace_back(box);
  box->show();
  AnnounceShown(box);
}

Text QtBinding::BrowseForFolder(const Text& prompt) {
  // No parent: RunModal does the program-wide disabling instead.
  QFileDialog dialog(nullptr, TextToQString(prompt), QDir::homePath());
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  // The prompt also above the folders, where it shows even without a window manager's title bar.
  dialog.setLabelText(QFileDialog::LookIn, TextToQString(prompt));
  // A cancel gives empty text, as in the headless binding.
  if (RunModal(dialog) != QDialog::Accepted) return {};
  const QStringList folders = dialog.selectedFiles();
  if (folders.isEmpty()) return {};
  // A path the program's texts cannot hold would name another folder: nothing is better.
  return TextFromUtf8Exactly(folders.first().toStdString()).value_or(Text());
}

bool QtBinding::ShowOpenFileDialog(OpenFileDialogRequest& request) {
  WorkbookFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // Lets a file name that does not exist be typed; WorkbookFileDialog still requires its folder to
  // exist.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilters(NameFilters(request.filter));
  dialog.setDirectory(PathToQString(request.initialDirectory));
  dialog.setDefaultSuffix(TextToQString(request.defaultExtension));
  // Opens with the request's current name selected.
  if (!request.fileName.empty()) dialog.selectFile(PathToQString(request.fileName));
  if (RunModal(dialog) != QDialog::Accepted) return false;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return false;
  const auto path = TextFromUtf8Exactly(files.first().toStdString());
  // A path with no exact text form is treated as a cancel, and request.fileName stays unchanged.
  if (!path) return false;
  request.fileName = *path;
  return true;
}

// No automation server on this platform.
std::unique_ptr<SpreadsheetOperations> QtBinding::CreateAutomationServer() { return nullptr; }

void QtBinding::ShowFatalError(const Text& message) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    // Without a QApplication no box can be shown, so the message goes to standard error. A message
    // with no UTF-8 form is printed as it stands.
    std::fprintf(stderr, "%s\n", Utf8FromText(message).value_or(message).c_str());
    return;
  }
  // Captioned with the main window's caption, with no parent window.
  QMessageBox::critical(nullptr, TextToQString(kWindowDefinition.caption), TextToQString(message));
}

}  // namespace morvane
