// The workbook load: column A of the first sheet into the name list.
#pragma once

#include "app/main_window.h"

namespace morvane {

// Click handler of 按钮1.
void LoadNamesFromWorkbook(MainWindow& window);

// The load without the dialog, of the path in 编辑框1: what a workbook dropped on the window does.
void LoadNamesFromField(MainWindow& window);

}  // namespace morvane
