// A spreadsheet application of the tests' own behind the spreadsheet operations: one workbook,
// whose first sheet holds column A and a used range, answering as the application's object model
// does (objects by property name, a range from two cell addresses).
#pragma once

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "load/cell_reference.h"
#include "load/spreadsheet.h"
#include "services/texts.h"

namespace morvane {

struct FakeSheet {
  std::vector<Text> columnA;  // A1 first
  // The used range's rows; lastRow < firstRow: an empty sheet, which counts no row here.
  int32_t firstRow = 1, lastRow = 0;
};

class FakeApplication : public SpreadsheetOperations {
 public:
  // Opens only `path`, whose first sheet is `sheet`.
  FakeApplication(Text path, FakeSheet sheet)
      : path_(std::move(path)), workbookSheet_(std::make_shared<FakeSheet>(std::move(sheet))) {}

  bool CreateApplication() override { return created_ = true; }
  void SetApplicationVisible(bool) override {}
  void AttachWorkbook() override {
    if (created_) sheet_ = std::make_shared<FakeSheet>();  // the new empty workbook's
  }
  bool OpenWorkbook(const Text& path) override {
    if (!sheet_ || path != path_) return false;
    sheet_ = workbookSheet_;
    return true;
  }
  void ActivateWorkbook() override {}
  void ActivateSheet() override {}
  void SelectSheet(int32_t index) override {
    if (sheet_ && index == 1) sheet_ = workbookSheet_;
  }
  ObjectReference GetSheet() override { return sheet_ ? std::make_shared<SheetObject>(sheet_) : nullptr; }
  ObjectReference GetRange() override { return range_; }
  void SetRangeStart(const Text& cell) override { start_ = cell; }
  void SetRangeEnd(const Text& cell) override {
    if (!sheet_) return;
    const CellReference start = ParseCellReference(start_), end = ParseCellReference(cell);
    if (!start.InsideSheet() || !end.InsideSheet()) return;  // the application refuses; nothing changes
    auto range = std::make_shared<RangeObject>();
    range->sheet = sheet_;
    range->firstRow = static_cast<int32_t>(std::min(start.row, end.row));
    range->lastRow = static_cast<int32_t>(std::max(start.row, end.row));
    range->oneCellOfColumnA = start.row == end.row && start.column == 1 && end.column == 1;
    range_ = std::move(range);
  }
  ObjectReference ReadObject(const ObjectReference& object, std::string_view name) override {
    if (const auto* sheet = dynamic_cast<const SheetObject*>(object.get()); sheet && name == "UsedRange") {
      auto used = std::make_shared<RangeObject>();
      used->sheet = sheet->sheet;
      used->firstRow = sheet->sheet->firstRow;
      used->lastRow = sheet->sheet->lastRow;
      return used;
    }
    if (const auto* range = dynamic_cast<const RangeObject*>(object.get()); range && name == "Rows") {
      auto rows = std::make_shared<RangeObject>(*range);
      rows->oneCellOfColumnA = false;
      return rows;
    }
    return nullptr;
  }
  double ReadNumber(const ObjectReference& object, std::string_view name) override {
    const auto* range = dynamic_cast<const RangeObject*>(object.get());
    if (!range) return 0.0;
    if (name == "Count") return std::max(range->lastRow - range->firstRow + 1, 0);
    if (name == "Row") return range->firstRow;
    return 0.0;
  }
  Text ReadText(const ObjectReference& object, std::string_view name) override {
    const auto* range = dynamic_cast<const RangeObject*>(object.get());
    if (!range || !range->oneCellOfColumnA || name != "Value") return {};
    const auto index = static_cast<std::size_t>(range->firstRow - 1);
    return index < range->sheet->columnA.size() ? range->sheet->columnA[index] : Text();
  }
  void CloseWorkbooks() override { sheet_.reset(), range_.reset(); }
  void DetachWorkbook() override { sheet_.reset(), range_.reset(), start_.clear(); }
  void QuitApplication() override { created_ = false; }
  void ReleaseApplication() override { DetachWorkbook(); }

 private:
  struct SheetObject : SpreadsheetObject {
    explicit SheetObject(std::shared_ptr<FakeSheet> sheet) : sheet(std::move(sheet)) {}
    std::shared_ptr<FakeSheet> sheet;
  };
  struct RangeObject : SpreadsheetObject {
    std::shared_ptr<FakeSheet> sheet;
    int32_t firstRow = 1, lastRow = 0;
    bool oneCellOfColumnA = false;
  };

  Text path_;
  std::shared_ptr<FakeSheet> workbookSheet_;
  bool created_ = false;
  std::shared_ptr<FakeSheet> sheet_;  // the current sheet
  ObjectReference range_;             // the current range
  Text start_;
};

}  // namespace morvane
