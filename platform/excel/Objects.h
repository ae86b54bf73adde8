// The automation objects of the spreadsheet stand-in: the application with its open workbooks, the
// workbooks, their sheets, worksheets and ranges of cells.
//
// The spreadsheet program serves one call at a time, whichever thread makes it: every method here runs
// under one process-wide lock. A workbook that has been closed keeps its object alive for whoever still
// holds it, and every call through it (or its sheets and ranges) then fails.
#pragma once

#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"
#include "platform/com/VariantHolder.h"
#include "platform/excel/CellReference.h"
#include "platform/excel/Interfaces.h"
#include "platform/excel/WorkbookDocument.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vlm::excel {

class ExcelWorkbook;

std::recursive_mutex& AutomationLock();

// Runs a method's body under the automation lock, mapping exceptions to HRESULTs and error info.
template <class Body> HRESULT Serve(Body&& body) noexcept {
    std::lock_guard lock(AutomationLock());
    return InterfaceCall(ErrorSource(u"Excel"), std::forward<Body>(body));
}

class ExcelApplication final : public ComClass<ExcelApplication, DispatchImpl<IExcelApplication>> {
public:
    static constexpr Aggregation aggregation = Aggregation::NotAllowed;
    void FinalRelease();

    const std::vector<ComPtr<ExcelWorkbook>>& Workbooks() const { return workbooks_; }
    // The workbook at that path, opened now or already open.
    ComPtr<ExcelWorkbook> OpenWorkbook(const std::string& path);
    ComPtr<ExcelWorkbook> AddWorkbook();
    // Called by a workbook as it closes.
    void Forget(ExcelWorkbook* workbook);
    // Closes every workbook without saving.
    void CloseAll();

    HRESULT get_Workbooks(IDispatch** workbooks) override;
    HRESULT Quit() override;
    HRESULT get_Visible(VARIANT_BOOL* visible) override;
    HRESULT put_Visible(VARIANT_BOOL visible) override;
    HRESULT get_DisplayAlerts(VARIANT_BOOL* display) override;
    HRESULT put_DisplayAlerts(VARIANT_BOOL display) override;
    HRESULT get_Name(BSTR* name) override;

private:
    std::vector<ComPtr<ExcelWorkbook>> workbooks_;
    int newBooks_ = 0;
    bool visible_ = false;
    bool displayAlerts_ = true;
};

class ExcelWorkbooks final : public ComClass<ExcelWorkbooks, DispatchImpl<IExcelWorkbooks>> {
public:
    static constexpr Aggregation aggregation = Aggregation::NotAllowed;
    explicit ExcelWorkbooks(ExcelApplication* application) : application_(application) {}

    HRESULT get_Count(LONG* count) override;
    HRESULT get_Item(VARIANT index, IDispatch** workbook) override;
    HRESULT Open(BSTR fileName, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT,
                 VARIANT, VARIANT, VARIANT, VARIANT, IDispatch** workbook) override;
    HRESULT Add(VARIANT templateName, IDispatch** workbook) override;
    HRESULT Close() override;

private:
    ComPtr<ExcelApplication> application_;
};

class ExcelWorkbook final : public ComClass<ExcelWorkbook, DispatchImpl<IExcelWorkbook>> {
public:
    static constexpr Aggregation aggregation = Aggregation::NotAllowed;
    // path is empty for a new workbook, which is then known by name only.
    ExcelWorkbook(ExcelApplication* application, std::unique_ptr<WorkbookDocument> document, std::string path,
                  std::string name);

    const std::string& FullPath() const { return path_; }
    const std::string& BookName() const { return name_; }
    // Throws ComError once the workbook is closed.
    WorkbookDocument& Document();
    void NoteChange() { saved_ = false; }
    // Drops the document without saving; the object answers errors from now on.
    void Detach();

    HRESULT get_Worksheets(IDispatch** sheets) override;
    HRESULT get_Sheets(IDispatch** sheets) override;
    HRESULT Save() override;
    HRESULT SaveAs(BSTR fileName, VARIANT fileFormat) override;
    HRESULT Close(VARIANT saveChanges, VARIANT fileName, VARIANT routeWorkbook) override;
    HRESULT get_Saved(VARIANT_BOOL* saved) override;
    HRESULT put_Saved(VARIANT_BOOL saved) override;
    HRESULT get_Name(BSTR* name) override;
    HRESULT get_FullName(BSTR* name) override;
    HRESULT get_Path(BSTR* path) override;

private:
    void SaveToPath(const std::string& path);

    ExcelApplication* application_; // not owned: the application detaches its workbooks before it goes
    std::unique_ptr<WorkbookDocument> document_;
    std::string path_;
    std::string name_;
    bool saved_ = true;
};

class ExcelSheets final : public ComClass<ExcelSheets, DispatchImpl<IExcelSheets>> {
public:
    static constexpr Aggregation aggregation = Aggregation::NotAllowed;
    explicit ExcelSheets(ExcelWorkbook* workbook) : workbook_(workbook) {}

    HRESULT get_Count(LONG* count) override;
    HRESULT get_Item(VARIANT index, IDispatch** sheet) override;

private:
    ComPtr<ExcelWorkbook> workbook_;
};

class ExcelWorksheet final : public ComClass<ExcelWorksheet, DispatchImpl<IExcelWorksheet>> {
public:
    static constexpr Aggregation aggregation = Aggregation::NotAllowed;
    ExcelWorksheet(ExcelWorkbook* workbook, std::size_t index) : workbook_(workbook), index_(index) {}

    ExcelWorkbook& Workbook() { return *workbook_; }
    std::size_t Index() const { return index_; }
    // Throws ComError once the workbook is closed or when the part is damaged.
    SheetPart& Part() { return workbook_->Document().Sheet(index_); }
    void NoteChange();

    HRESULT get_Name(BSTR* name) override;
    HRESULT get_Index(LONG* index) override;
    HRESULT get_Range(VARIANT cell1, VARIANT cell2, IDispatch** range) override;
    HRESULT get_Cells(VARIANT row, VARIANT column, IDispatch** range) override;
    HRESULT get_UsedRange(IDispatch** range) override;
    HRESULT get_Rows(IDispatch** range) override;
    HRESULT get_Columns(IDispatch** range) override;

private:
    ComPtr<ExcelWorkbook> workbook_;
    std::size_t index_;
};

// What Count and a single-number Item walk over.
enum class RangeView { Cells, Rows, Columns };

class ExcelRange final : public ComClass<ExcelRange, DispatchImpl<IExcelRange>> {
public:
    static constexpr Aggregation aggregation = Aggregation::NotAllowed;
    ExcelRange(ExcelWorksheet* sheet, const Area& area, RangeView view)
        : sheet_(sheet), area_(area), view_(view) {}

    ExcelWorksheet* Sheet() const { return sheet_.Get(); }
    const Area& Cells() const { return area_; }

    HRESULT get_Value2(VARIANT* value) override;
    HRESULT put_Value2(VARIANT value) override;
    HRESULT get_Value(VARIANT* value) override;
    HRESULT put_Value(VARIANT value) override;
    HRESULT get_Formula(VARIANT* formula) override;
    HRESULT get_Row(LONG* row) override;
    HRESULT get_Column(LONG* column) override;
    HRESULT get_Count(LONG* count) override;
    HRESULT get_Rows(IDispatch** rows) override;
    HRESULT get_Columns(IDispatch** columns) override;
    HRESULT get_Cells(IDispatch** cells) override;
    HRESULT get_Item(VARIANT row, VARIANT column, IDispatch** range) override;
    HRESULT SpecialCells(LONG type, VARIANT value, IDispatch** range) override;
    HRESULT get_Address(BSTR* address) override;
    HRESULT get_Worksheet(IDispatch** sheet) override;

private:
    ComPtr<ExcelWorksheet> sheet_;
    Area area_;
    RangeView view_;
};

// A new range object handed out with one reference.
IDispatch* MakeRange(ExcelWorksheet* sheet, const Area& area, RangeView view = RangeView::Cells);
// A row or column number inside 1..limit; throws ComError for anything else.
uint32_t GridNumber(const VARIANT& value, uint32_t limit, std::string_view what);
// A BSTR of UTF-8 text; throws std::bad_alloc without memory.
BSTR MakeBstr(std::string_view utf8);
std::string Utf8Of(BSTR text);
// A collection's 1-based position or a name (compared without regard to case), as a 0-based index;
// throws ComError (DISP_E_BADINDEX) when nothing answers to it.
std::size_t CollectionPosition(const VARIANT& index, std::size_t count,
                               const std::function<std::string(std::size_t)>& nameOf, std::string_view what);

} // namespace vlm::excel
