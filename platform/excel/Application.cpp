#include "platform/excel/Objects.h"

#include "platform/win32/CodePage.h"

#include <algorithm>
#include <filesystem>

namespace vlm::excel {

std::recursive_mutex& AutomationLock() {
    static std::recursive_mutex& lock = *new std::recursive_mutex; // objects may be released at exit
    return lock;
}

BSTR MakeBstr(std::string_view utf8) {
    const std::u16string wide = Utf8ToUtf16Preserving(utf8);
    BSTR text = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (!text)
        throw std::bad_alloc();
    return text;
}

std::string Utf8Of(BSTR text) {
    return Utf16ToUtf8Preserving(std::u16string_view(text ? text : u"", SysStringLen(text)));
}

void ExcelApplication::FinalRelease() {
    std::lock_guard lock(AutomationLock());
    CloseAll();
}

ComPtr<ExcelWorkbook> ExcelApplication::OpenWorkbook(const std::string& path) {
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(path, error);
    const std::string fullPath = error ? path : full.lexically_normal().string();
    for (const ComPtr<ExcelWorkbook>& workbook : workbooks_)
        if (workbook->FullPath() == fullPath)
            return workbook;
    auto document = WorkbookDocument::Load(fullPath);
    ComPtr<ExcelWorkbook> workbook;
    ThrowIfFailed(CreateObject(workbook, this, std::move(document), fullPath,
                               std::filesystem::path(fullPath).filename().string()));
    workbooks_.push_back(workbook);
    return workbook;
}

ComPtr<ExcelWorkbook> ExcelApplication::AddWorkbook() {
    ComPtr<ExcelWorkbook> workbook;
    ThrowIfFailed(CreateObject(workbook, this, WorkbookDocument::Blank(), std::string(),
                               "Book" + std::to_string(++newBooks_)));
    workbooks_.push_back(workbook);
    return workbook;
}

void ExcelApplication::Forget(ExcelWorkbook* workbook) {
    auto found = std::find_if(workbooks_.begin(), workbooks_.end(),
                              [&](const ComPtr<ExcelWorkbook>& held) { return held.Get() == workbook; });
    if (found != workbooks_.end()) {
        ComPtr<ExcelWorkbook> keep = *found; // released after the list no longer names it
        workbooks_.erase(found);
    }
}

void ExcelApplication::CloseAll() {
    std::vector<ComPtr<ExcelWorkbook>> closing;
    closing.swap(workbooks_);
    for (const ComPtr<ExcelWorkbook>& workbook : closing)
        workbook->Detach();
}

HRESULT ExcelApplication::get_Workbooks(IDispatch** workbooks) {
    return Serve([&] {
        ExcelWorkbooks* object = nullptr;
        ThrowIfFailed(CreateObject(&object, this));
        *workbooks = object;
        return S_OK;
    });
}

HRESULT ExcelApplication::Quit() {
    return Serve([&] {
        CloseAll();
        return S_OK;
    });
}

HRESULT ExcelApplication::get_Visible(VARIANT_BOOL* visible) {
    return Serve([&] {
        *visible = visible_ ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

HRESULT ExcelApplication::put_Visible(VARIANT_BOOL visible) {
    return Serve([&] {
        visible_ = visible != VARIANT_FALSE;
        return S_OK;
    });
}

HRESULT ExcelApplication::get_DisplayAlerts(VARIANT_BOOL* display) {
    return Serve([&] {
        *display = displayAlerts_ ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

HRESULT ExcelApplication::put_DisplayAlerts(VARIANT_BOOL display) {
    return Serve([&] {
        displayAlerts_ = display != VARIANT_FALSE;
        return S_OK;
    });
}

HRESULT ExcelApplication::get_Name(BSTR* name) {
    return Serve([&] {
        *name = MakeBstr("Microsoft Excel");
        return S_OK;
    });
}

} // namespace vlm::excel
