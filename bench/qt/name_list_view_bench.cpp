// What the Qt list view adds to a load: a million AppendItem + SetItemText with the window open,
// announced to the view in one batch as the program does it and row by row, beside the same loop
// on a NameList no view watches.
//
// Usage: name_list_view_bench [NAMES]   (default 1,000,000). Runs on Qt's offscreen platform unless
// QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QTimer>
#include <QTreeView>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "platform/qt/qt_binding.h"
#include "platform/qt/qt_main_window.h"
#include "program/program_start.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void AppendNames(morvane::NameList& names, int count, morvane::NameListModel* announceEachTo) {
  for (int i = 0; i < count; ++i) {
    names.SetItemText(names.AppendItem(), "name" + std::to_string(i) + ".txt");
    if (announceEachTo) announceEachTo->AnnounceAppended();
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace morvane;
  const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1'000'000;
  if (count < 1 || count > 10'000'000) {
    std::fprintf(stderr, "usage: name_list_view_bench [NAMES up to 10000000]\n");
    return 1;
  }
  const int names = static_cast<int>(count);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);

  const auto bareStart = std::chrono::steady_clock::now();
  {
    NameList bare;
    AppendNames(bare, names, nullptr);
  }
  const double bareSeconds = SecondsSince(bareStart);
  std::printf("no view: %.3f s\n", bareSeconds);

  QtBinding binding;
  Program program{binding};
  MainWindow& window = program.Window();
  if (!binding.CreateWindow(window)) {
    std::fprintf(stderr, "the window could not be made\n");
    return 1;
  }
  int status = 0;
  QTimer::singleShot(0, [&] {
    auto* view = qobject_cast<QTreeView*>(binding.ControlWidget(Control::超级列表框1));
    auto* model = view ? static_cast<NameListModel*>(view->model()) : nullptr;
    if (!model) {
      std::fprintf(stderr, "the window has no list view\n");
      status = 1;
    }
    for (bool rowByRow : {false, true}) {
      if (!model) break;
      window.Names().SetItemTable(ZeroBytes(0));
      QApplication::processEvents();
      const auto start = std::chrono::steady_clock::now();
      AppendNames(window.Names(), names, rowByRow ? model : nullptr);
      const double loopSeconds = SecondsSince(start);
      while (view->model()->rowCount() != names) QApplication::processEvents();
      view->scrollToBottom();
      view->viewport()->repaint();
      const double shownSeconds = SecondsSince(start);
      std::printf("%s: loop %.3f s (%.2f x no view), last row on screen after %.3f s\n",
                  rowByRow ? "announced row by row" : "announced in one batch", loopSeconds,
                  loopSeconds / bareSeconds, shownSeconds);
    }
    if (model) {
      // A job's results over the whole list, in the batches a job hands over (every third row
      // failed), then the marked list scrolled from end to start and painted.
      const uint64_t generation = window.Names().Generation();
      std::vector<FailureReason> batch(128);
      const auto markStart = std::chrono::steady_clock::now();
      for (int first = 0; first < names; first += static_cast<int>(batch.size())) {
        for (std::size_t i = 0; i < batch.size(); ++i)
          batch[i] = (first + static_cast<int>(i)) % 3 == 0 ? FailureReason::missing : FailureReason::none;
        window.Names().MarkItems(generation, first, batch);
      }
      const double markSeconds = SecondsSince(markStart);
      const auto scrollStart = std::chrono::steady_clock::now();
      view->scrollToTop();
      view->viewport()->repaint();
      const double scrollSeconds = SecondsSince(scrollStart);
      std::printf("marks of every row in batches of %zu: %.3f s (%.2f x no view's loop); marked list "
                  "scrolled to the top and painted: %.3f s\n",
                  batch.size(), markSeconds, markSeconds / bareSeconds, scrollSeconds);
    }
    binding.WindowWidget()->close();
  });
  binding.RunMessageLoop();
  return status;
}
