/*
 * Serves a workbook and its worksheets collection to COM callers, passing requests on to the
 * WorkbookDocument that holds the data. Method bodies run inside Serve and reach the data through
 * Document(), which throws once Detach has dropped the document. Whatever Save, SaveAs and Close
 * write goes through SaveToPath, and an empty path_ means that the workbook has no file yet.
 */
#include "platform/excel/Objects.h"

#include "platform/com/ComError.h"

#include <filesystem>

namespace vlm::excel {
namespace {

// COM passes an omitted optional argument as VT_ERROR with DISP_E_PARAMNOTFOUND; that and VT_EMPTY
// count as not given, while VT_NULL counts as given.
bool IsGiven(const VARIANT& value) {
    return value.vt != VT_EMPTY && !(value.vt == VT_ERROR && value.scode == DISP_E_PARAMNOTFOUND);
}

} // namespace

ExcelWorkbook::ExcelWorkbook(ExcelApplication* application, std::unique_ptr<WorkbookDocument> document,
                             std::string path, std::string name)
    : application_(application), document_(std::move(document)), path_(std::move(path)),
      name_(std::move(name)) {}

WorkbookDocument& ExcelWorkbook::Document() {
    if (!document_)
        throw ComError(E_FAIL, std::string_view("The workbook " + name_ + " has been closed."));
    return *document_;
}

// path_ and name_ stay, so the name properties still answer after a close.
void ExcelWorkbook::Detach() {
    document_.reset();
    application_ = nullptr;
}

// A SaveTo that throws leaves saved_ as it was.
void ExcelWorkbook::SaveToPath(const std::string& path) {
    Document().SaveTo(path);
    saved_ = true;
}

HRESULT ExcelWorkbook::get_Worksheets(IDispatch** sheets) {
    return get_Sheets(sheets);
}

HRESULT ExcelWorkbook::get_Sheets(IDispatch** sheets) {
    return Serve([&] {
        Document();
        ExcelSheets* object = nullptr;
        ThrowIfFailed(CreateObject(&object, this));
        *sheets = object;
        return S_OK;
    });
}

HRESULT ExcelWorkbook::Save() {
    return Serve([&] {
        WorkbookDocument& document = Document();
        if (path_.empty())
            throw ComError(E_FAIL,
                           std::string_view("The workbook " + name_ + " has no file yet: use SaveAs."));
        // With an error code, exists returns false instead of throwing, so a path that cannot be
        // checked is written like a missing file.
        std::error_code error;
        // Unchanged and still on disk: writing would only replace what another program may have saved since.
        if (document.HasChanges() || !std::filesystem::exists(path_, error))
            SaveToPath(path_);
        // Set even when nothing was written, as put_Saved may have cleared the flag without any
        // cell changing.
        saved_ = true;
        return S_OK;
    });
}

HRESULT ExcelWorkbook::SaveAs(BSTR fileName, VARIANT) {
    return Serve([&] {
        Document();
        const std::string given = Utf8Of(fileName);
        if (given.empty())
            throw ComError(E_INVALIDARG, std::string_view("No file name was given."));
        std::error_code error;
        // In the folder C:\work, "out\..\a.xlsx" becomes C:\work\a.xlsx. SaveTo compares paths as
        // text, so one file should keep one spelling.
        std::filesystem::path full = std::filesystem::absolute(given, error);
        const std::string path = error ? given : full.lexically_normal().string();
        SaveToPath(path);
        path_ = path;
        name_ = std::filesystem::path(path).filename().string();
        return S_OK;
    });
}

// Saves first if asked to, then detaches. Without SaveChanges, unsaved cells are dropped without a
// question.
HRESULT ExcelWorkbook::Close(VARIANT saveChanges, VARIANT fileName, VARIANT) {
    HRESULT hr = Serve([&] {
        if (!document_)
            return S_OK;
        if (IsGiven(saveChanges)) {
            Variant save(saveChanges);
            if (FAILED(save.ChangeType(VT_BOOL)))
                throw ComError(DISP_E_TYPEMISMATCH, std::string_view("SaveChanges is not a boolean."));
            if (save->boolVal != VARIANT_FALSE) {
                if (IsGiven(fileName)) {
                    Variant name(fileName);
                    ThrowIfFailed(name.ChangeType(VT_BSTR));
                    return SaveAs(name->bstrVal, VARIANT{});
                }
                ThrowIfFailed(Save());
            }
        }
        return S_OK;
    });
    // A failed save leaves the workbook open with its changes, so the caller can try again.
    if (FAILED(hr))
        return hr;
    return Serve([&] {
        // Forget may release the application's reference; this one keeps the object alive until
        // Detach has run.
        ComPtr<ExcelWorkbook> self(this);
        if (application_)
            application_->Forget(this);
        Detach();
        return S_OK;
    });
}

HRESULT ExcelWorkbook::get_Saved(VARIANT_BOOL* saved) {
    return Serve([&] {
        *saved = saved_ ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

HRESULT ExcelWorkbook::put_Saved(VARIANT_BOOL saved) {
    return Serve([&] {
        // Only the flag changes: Save still goes by the document's HasChanges.
        saved_ = saved != VARIANT_FALSE;
        return S_OK;
    });
}

HRESULT ExcelWorkbook::get_Name(BSTR* name) {
    return Serve([&] {
        *name = MakeBstr(name_);
        return S_OK;
    });
}

HRESULT ExcelWorkbook::get_FullName(BSTR* name) {
    return Serve([&] {
        *name = MakeBstr(path_.empty() ? name_ : path_);
        return S_OK;
    });
}

HRESULT ExcelWorkbook::get_Path(BSTR* path) {
    return Serve([&] {
        *path = MakeBstr(path_.empty() ? std::string() : std::filesystem::path(path_).parent_path().string());
        return S_OK;
    });
}

HRESULT ExcelSheets::get_Count(LONG* count) {
    return Serve([&] {
        *count = static_cast<LONG>(workbook_->Document().SheetCount());
        return S_OK;
    });
}

HRESULT ExcelSheets::get_Item(VARIANT index, IDispatch** sheet) {
    return Serve([&] {
        WorkbookDocument& document = workbook_->Document();
        const std::size_t at = CollectionPosition(
            index, document.SheetCount(), [&](std::size_t i) { return document.SheetName(i); }, "worksheet");
        ExcelWorksheet* object = nullptr;
        ThrowIfFailed(CreateObject(&object, workbook_.Get(), at));
        *sheet = object;
        return S_OK;
    });
}

} // namespace vlm::excel
