// Spreadsheet automation against an automation object of the test's own: the calls of a load in
// order, their arguments, errors swallowed at every step, every reference released.
#include "platform/win32/excel_automation.h"

#include "load/application_column.h"

// clang-format off
#include <windows.h>
#include <oleauto.h>
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "services/texts.h"

namespace morvane {
namespace {

// Every member any object answers; GetIDsOfNames knows these names only.
const std::vector<std::wstring> kMembers = {L"Workbooks", L"Add",       L"Open",  L"Close", L"Sheets",
                                            L"Item",      L"Activate",  L"Range", L"Value", L"Quit",
                                            L"Visible",   L"UsedRange", L"Rows",  L"Count", L"Row"};

// Renders an argument the way the expected call strings spell it: a BSTR in double quotes, a VT_I4
// as its decimal number, a VT_BOOL as true or false, an omitted optional argument (VT_ERROR
// carrying DISP_E_PARAMNOTFOUND) as "missing", and any other type as "vt" plus its number, so a
// VT_R8 comes out as "vt5".
std::wstring Describe(const VARIANT& value) {
  switch (value.vt) {
    case VT_BSTR:
      return std::wstring(L"\"").append(value.bstrVal, SysStringLen(value.bstrVal)).append(L"\"");
    case VT_I4:
      return std::to_wstring(value.lVal);
    case VT_BOOL:
      return value.boolVal ? L"true" : L"false";
    case VT_ERROR:
      return value.scode == DISP_E_PARAMNOTFOUND ? L"missing" : L"error";
    default:
      return L"vt" + std::to_wstring(value.vt);
  }
}

// Declared ahead because each FakeObject keeps a reference to the server, whose full definition
// follows the class.
struct FakeServer;

// One object of the fake application: answers by its kind, records every call, counts references.
class FakeObject final : public IDispatch {
 public:
  // Defined after FakeServer because both change its liveObjects count; a new object starts with
  // one reference, the one its creator hands out.
  FakeObject(FakeServer& server, std::wstring kind);
  ~FakeObject();

  // Only IUnknown and IDispatch are answered, with the same pointer, and each success adds a
  // reference the caller must release.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (id == IID_IUnknown || id == IID_IDispatch) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  // The object deletes itself when the count reaches zero, so the destructor's decrement of
  // liveObjects is how the tests see that every reference was released.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // One name per call, matched without regard to case; the DISPID is the name's position in
  // kMembers plus one, so "Workbooks" is 1 and "Row" is 15, and Invoke subtracts one to find the
  // name again.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (count != 1) return E_INVALIDARG;
    for (std::size_t i = 0; i < kMembers.size(); ++i) {
      if (_wcsicmp(kMembers[i].c_str(), names[0]) == 0) {
        ids[0] = static_cast<DISPID>(i + 1);
        return S_OK;
      }
    }
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD kind, DISPPARAMS* parameters,
                                   VARIANT* result, EXCEPINFO* exception, UINT*) override;

 private:
  HRESULT Answer(const std::wstring& member, const std::vector<std::wstring>& arguments, VARIANT* result);
  HRESULT GiveObject(const std::wstring& kind, VARIANT* result);

  FakeServer& server_;
  std::wstring kind_;
  ULONG references_ = 1;
};

struct FakeServer {
  // Every invocation in order, including the ones that then fail.
  std::vector<std::wstring> calls;        // "Kind.Member(arguments)"
  // Keyed by object kind and member with no arguments, so failing "OpenedSheets.Item" fails
  // Item(1) and Item(0) alike.
  std::set<std::wstring> failing;         // "Kind.Member" that raise an exception
  std::map<std::wstring, VARIANT> cells;  // "A1" → value
  // Answered by Rows.Count and UsedRange.Row; the defaults give three rows from row 1, matching
  // the three cells SetUp writes.
  double rowCount = 3;
  double firstRow = 1;  // of the used range
  int liveObjects = 0;

  // Each stored VARIANT owns its BSTR, which only this destructor frees.
  ~FakeServer() {
    for (auto& [address, value] : cells) VariantClear(&value);
  }
  void SetText(const std::wstring& address, const wchar_t* text) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(text);
    cells[address] = value;
  }
  void SetNumber(const std::wstring& address, double number) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R8;
    value.dblVal = number;
    cells[address] = value;
  }
};

FakeObject::FakeObject(FakeServer& server, std::wstring kind) : server_(server), kind_(std::move(kind)) {
  ++server_.liveObjects;
}
FakeObject::~FakeObject() { --server_.liveObjects; }

// The call is recorded before the failure checks, so refused steps still show in calls.
HRESULT FakeObject::Invoke(DISPID id, REFIID, LCID, WORD kind, DISPPARAMS* parameters, VARIANT* result,
                           EXCEPINFO* exception, UINT*) {
  if (id < 1 || static_cast<std::size_t>(id) > kMembers.size()) return DISP_E_MEMBERNOTFOUND;
  const std::wstring& member = kMembers[static_cast<std::size_t>(id) - 1];
  std::vector<std::wstring> arguments;
  // DISPPARAMS lists arguments last first, so walking from cArgs down restores source order.
  for (UINT i = parameters->cArgs; i > 0; --i) arguments.push_back(Describe(parameters->rgvarg[i - 1]));
  std::wstring call = kind_;
  // A property put is written "Kind.Member=value" with no parentheses, e.g.
  // "Application.Visible=false".
  call.append(L".").append(member).append(kind == DISPATCH_PROPERTYPUT ? L"=" : L"(");
  for (std::size_t i = 0; i < arguments.size(); ++i) call.append(i ? L"," : L"").append(arguments[i]);
  if (kind != DISPATCH_PROPERTYPUT) call.append(L")");
  server_.calls.push_back(call);
  // A put must carry exactly one named argument, the one marking the assigned value.
  if (kind == DISPATCH_PROPERTYPUT && parameters->cNamedArgs != 1) return DISP_E_PARAMNOTOPTIONAL;
  if (server_.failing.count(std::wstring(kind_).append(L".").append(member))) {
    // The exception strings go to the caller, who owns and frees them.
    if (exception) {
      exception->bstrSource = SysAllocString(L"Fake");
      exception->bstrDescription = SysAllocString(L"refused");
    }
    return DISP_E_EXCEPTION;
  }
  return Answer(member, arguments, result);
}

// With no result slot no object is made or counted; otherwise the new object's single reference
// passes to the caller inside the VARIANT.
HRESULT FakeObject::GiveObject(const std::wstring& kind, VARIANT* result) {
  if (!result) return S_OK;
  result->vt = VT_DISPATCH;
  result->pdispVal = new FakeObject(server_, kind);
  return S_OK;
}

// What comes back depends on the member and on this object's kind, and the kinds given out decide
// how later calls are recorded.
HRESULT FakeObject::Answer(const std::wstring& member, const std::vector<std::wstring>& arguments,
                           VARIANT* result) {
  if (member == L"Workbooks") return GiveObject(L"Workbooks", result);
  if (member == L"Add") return GiveObject(L"NewWorkbook", result);
  if (member == L"Open") return GiveObject(L"Workbook", result);
  // Sheets of an opened "Workbook" are told apart from the application's, so the expected calls
  // show which workbook a sheet came from.
  if (member == L"Sheets") return GiveObject(kind_ == L"Workbook" ? L"OpenedSheets" : L"Sheets", result);
  if (member == L"Item") {
    // Arguments are compared as their described text, so only a VT_I4 zero is refused as a bad
    // index, and then no object is made.
    if (arguments.size() != 1 || arguments[0] == L"0") return DISP_E_BADINDEX;
    return GiveObject(kind_ == L"OpenedSheets" ? L"OpenedSheet" : L"Sheet", result);
  }
  if (member == L"UsedRange") return GiveObject(L"UsedRange", result);
  if (member == L"Rows") return GiveObject(L"Rows", result);
  // The new kind carries the first argument's text: Range("A2","A2") makes an object of kind
  // Range"A2", which Value and the failing keys both use.
  if (member == L"Range") {
    std::wstring range = L"Range";
    if (!arguments.empty()) range.append(arguments[0]);
    return GiveObject(range, result);
  }
  if ((member == L"Count" || member == L"Row") && result) {
    result->vt = VT_R8;
    result->dblVal = member == L"Count" ? server_.rowCount : server_.firstRow;
    return S_OK;
  }
  if (member == L"Value" && result) {
    // "Range"A1"" → A1
    const std::wstring address = kind_.size() > 7 ? kind_.substr(6, kind_.size() - 7) : L"";
    const auto found = server_.cells.find(address);
    if (found == server_.cells.end()) return S_OK;  // an empty cell: VT_EMPTY
    // VariantCopy gives the caller its own copy, so clearing the result leaves the stored cell
    // intact.
    return VariantCopy(result, &found->second);
  }
  // Visible, Activate, Close, Quit and a Value with no result slot all succeed with nothing
  // returned.
  return S_OK;
}

// The load's read through the application: A1 to the last row, or nothing when it failed.
std::vector<Text> RunLoad(SpreadsheetOperations& operations, const Text& path) {
  WorkbookReadResult read = ReadApplicationColumn(operations, path);
  std::vector<Text> texts;
  if (!read.ok) return texts;
  // Rows are numbered from 1 while texts are indexed from 0, so row n is texts entry n - 1.
  for (int32_t row = 1; row <= read.column.lastUsedRow; ++row)
    texts.push_back(read.column.texts.Get(static_cast<std::size_t>(row - 1)));
  return texts;
}

// Every Operations() call builds a fresh Application object over the same server, whose cells
// SetUp fills with a plain name, a Chinese name and a number.
class ExcelAutomationTest : public testing::Test {
 protected:
  void SetUp() override {
    server_.SetText(L"A1", L"a.txt");
    // Stored as UTF-16; the load is expected to give it back as the code-page-936 bytes D4 B4.
    server_.SetText(L"A2", L"\u6E90.txt");  // 源.txt
    server_.SetNumber(L"A3", 12);
  }
  std::unique_ptr<SpreadsheetOperations> Operations() {
    return CreateDispatchSpreadsheet(
        [this]() -> IDispatch* { return new FakeObject(server_, L"Application"); });
  }
  FakeServer server_;
};

TEST_F(ExcelAutomationTest, LoadCallsTheMembersInOrderWithTheirArguments) {
  std::vector<Text> texts;
  {
    // Scoped so that destroying the operations releases its references before liveObjects is
    // checked.
    auto operations = Operations();
    texts = RunLoad(*operations, "C:\\\xB1\xED.xls");  // C:\表.xls
  }
  // The number 12 in A3 comes back as the text "12".
  EXPECT_EQ(texts, (std::vector<Text>{"a.txt", "\xD4\xB4.txt", "12"}));
  // A new workbook and its first sheet are taken before the file is opened; Open gets the path
  // converted to UTF-16 followed by twelve omitted arguments, and Item(0) is refused by this
  // server without stopping the load.
  const std::vector<std::wstring> expected = {
      L"Application.Visible=false",
      L"Application.Workbooks()",
      L"Workbooks.Add(missing)",
      L"Application.Sheets()",
      L"Sheets.Item(1)",
      L"Workbooks.Open(\"C:\\\u8868.xls\",missing,missing,missing,missing,missing,missing,missing,missing,"
      L"missing,"
      L"missing,missing,missing)",
      L"Workbook.Sheets()",
      L"OpenedSheets.Item(1)",
      L"Workbook.Activate()",
      L"OpenedSheet.Activate()",
      L"OpenedSheets.Item(0)",
      L"OpenedSheet.UsedRange()",
      L"UsedRange.Rows()",
      L"Rows.Count()",
      L"UsedRange.Row()",
      L"OpenedSheet.Range(\"A1\",\"A1\")",
      L"Range\"A1\".Value()",
      L"OpenedSheet.Range(\"A2\",\"A2\")",
      L"Range\"A2\".Value()",
      L"OpenedSheet.Range(\"A3\",\"A3\")",
      L"Range\"A3\".Value()",
      L"Workbooks.Close()",
      L"Application.Quit()",
  };
  EXPECT_EQ(server_.calls, expected);
  EXPECT_EQ(server_.liveObjects, 0) << "every reference released";
}

TEST_F(ExcelAutomationTest, EveryFailingStepIsSwallowedAndReleasesEverything) {
  struct Case {
    const wchar_t* failing;
    std::vector<Text> texts;  // what the load then reads
  };
  // A failed open reads nothing; past it, a sheet the opened workbook did not give is the new
  // workbook's, which this server answers with the same cells.
  const Case cases[] = {
      {L"Application.Visible", {"a.txt", "\xD4\xB4.txt", "12"}},
      {L"Application.Workbooks", {}},
      {L"Workbooks.Add", {"a.txt", "\xD4\xB4.txt", "12"}},
      {L"Application.Sheets", {"a.txt", "\xD4\xB4.txt", "12"}},
      {L"Workbooks.Open", {}},
      {L"Workbook.Sheets", {"a.txt", "\xD4\xB4.txt", "12"}},
      {L"OpenedSheets.Item", {"a.txt", "\xD4\xB4.txt", "12"}},
      {L"Workbook.Activate", {"a.txt", "\xD4\xB4.txt", "12"}},
      {L"OpenedSheet.Activate", {"a.txt", "\xD4\xB4.txt", "12"}},
      {L"OpenedSheet.UsedRange", {}},
      {L"UsedRange.Rows", {}},
      {L"Rows.Count", {}},
      {L"UsedRange.Row", {"a.txt", "\xD4\xB4.txt", "12"}},  // as many rows as counted, from A1
      {L"OpenedSheet.Range", {"", "", ""}},
      {L"Range\"A2\".Value", {"a.txt", "", "12"}},
      {L"Workbooks.Close", {"a.txt", "\xD4\xB4.txt", "12"}},
      {L"Application.Quit", {"a.txt", "\xD4\xB4.txt", "12"}},
  };
  for (const Case& row : cases) {
    // Widening back char by char holds only because every failing key here is ASCII.
    SCOPED_TRACE(std::string(row.failing, row.failing + wcslen(row.failing)));
    // Calls are cleared and the failing step replaced for each case, while the cells stay as SetUp
    // left them.
    server_.calls.clear();
    server_.failing = {row.failing};
    std::vector<Text> texts;
    {
      auto operations = Operations();
      texts = RunLoad(*operations, "book.xlsb");
    }
    EXPECT_EQ(texts, row.texts);
    EXPECT_EQ(server_.liveObjects, 0) << "every reference released";
  }
}

// Names in A3:A10 only: the used range starts at row 3 and counts 8 rows, and the read takes A1
// to A10, as the built-in readers list it.
TEST_F(ExcelAutomationTest, UsedRangeBelowRowOneIsReadFromA1ToItsLastRow) {
  server_.cells.clear();
  // A1 and A2 hold nothing, so the two first texts are empty.
  std::vector<Text> expected = {"", ""};
  for (int row = 3; row <= 10; ++row) {
    const std::wstring name = L"n" + std::to_wstring(row) + L".txt";
    server_.SetText(L"A" + std::to_wstring(row), name.c_str());
    expected.push_back("n" + std::to_string(row) + ".txt");
  }
  // First row 3 plus 8 counted rows, less one, makes row 10 the last one read.
  server_.firstRow = 3;
  server_.rowCount = 8;
  std::vector<Text> texts;
  {
    auto operations = Operations();
    texts = RunLoad(*operations, "C:\\from_a3.xlsx");
  }
  EXPECT_EQ(texts, expected);
  EXPECT_NE(std::find(server_.calls.begin(), server_.calls.end(), L"OpenedSheet.Range(\"A10\",\"A10\")"),
            server_.calls.end());
  EXPECT_EQ(server_.liveObjects, 0) << "every reference released";
}

TEST_F(ExcelAutomationTest, WithoutAnApplicationEveryOperationDoesNothing) {
  // The factory gives no application, so each operation must answer a neutral value instead of
  // calling through.
  auto operations = CreateDispatchSpreadsheet([]() -> IDispatch* { return nullptr; });
  EXPECT_TRUE(RunLoad(*operations, "book.xls").empty());
  EXPECT_EQ(operations->GetSheet(), nullptr);
  EXPECT_EQ(operations->ReadNumber(nullptr, "Count"), 0.0);
  EXPECT_EQ(operations->ReadText(nullptr, "Value"), "");
  EXPECT_EQ(operations->ReadObject(nullptr, "UsedRange"), nullptr);
}

TEST_F(ExcelAutomationTest, RangeNeedsACurrentSheetAndIndexZeroNamesNone) {
  auto operations = Operations();
  ASSERT_TRUE(operations->CreateApplication());
  operations->SetRangeStart("A1");
  operations->SetRangeEnd("A1");
  // Both range ends are set, but with no sheet there is nothing to ask for the range.
  EXPECT_EQ(operations->GetRange(), nullptr) << "no sheet yet";
  // The sheet that follows comes from the application's Sheets, recorded as kind "Sheet".
  operations->AttachWorkbook();
  ASSERT_NE(operations->GetSheet(), nullptr);
  operations->SelectSheet(0);
  operations->SetRangeEnd("A1");
  EXPECT_EQ(server_.calls.back(), L"Sheet.Range(\"A1\",\"A1\")") << "index 0 keeps the current sheet";
  const ObjectReference range = operations->GetRange();
  ASSERT_NE(range, nullptr);
  // The range's kind is Range"A1", so its Value is the text SetUp stored in A1.
  EXPECT_EQ(operations->ReadText(range, "Value"), "a.txt");
  // An unknown member fails at GetIDsOfNames and reads as an empty text.
  EXPECT_EQ(operations->ReadText(range, "NoSuchMember"), "");
}

TEST_F(ExcelAutomationTest, NoServerMeansNoOperations) {
  // Wine has no spreadsheet application registered.
  EXPECT_EQ(CreateExcelAutomation(), nullptr);
}

}  // namespace
}  // namespace morvane
