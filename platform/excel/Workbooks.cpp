/*
 * Answers calls on the collection of open workbooks: counting them, picking one by name or number,
 * opening, adding and closing. The list comes from the application object, which each method asks
 * from within a function passed to Serve; bad arguments are thrown there as ComError. A workbook
 * handed out is wrapped in a ComPtr and then detached, so the client receives a reference of its
 * own to release.
 */
#include "platform/excel/Objects.h"

#include "platform/com/ComError.h"
#include "platform/win32/AsciiCase.h"

namespace vlm::excel {

std::size_t CollectionPosition(const VARIANT& index, std::size_t count,
                               const std::function<std::string(std::size_t)>& nameOf, std::string_view what) {
    // A text is taken as a name and nothing else: this branch ends in a return or a throw, so "2"
    // finds an entry named 2, not the second one. Where two names match, the lower position wins.
    if (index.vt == VT_BSTR) {
        const std::string wanted = Utf8Of(index.bstrVal);
        for (std::size_t i = 0; i < count; ++i)
            if (vlm::EqualsNoCase(nameOf(i), wanted))
                return i;
        throw ComError(DISP_E_BADINDEX,
                       std::string_view("There is no " + std::string(what) + " \"" + wanted + "\"."));
    }
    Variant number(index);
    if (FAILED(number.ChangeType(VT_I4)))
        throw ComError(DISP_E_TYPEMISMATCH, std::string_view("The index is neither a number nor a name."));
    const LONG position = number->lVal;
    // With three entries, 3 gives position 2, while 0 and 4 are refused. Letting 0 through would
    // make position - 1 negative and the cast a huge index.
    if (position < 1 || static_cast<std::size_t>(position) > count)
        throw ComError(DISP_E_BADINDEX, std::string_view("There is no " + std::string(what) + " " +
                                                         std::to_string(position) + "."));
    return static_cast<std::size_t>(position - 1);
}

HRESULT ExcelWorkbooks::get_Count(LONG* count) {
    return Serve([&] {
        *count = static_cast<LONG>(application_->Workbooks().size());
        return S_OK;
    });
}

HRESULT ExcelWorkbooks::get_Item(VARIANT index, IDispatch** workbook) {
    return Serve([&] {
        const auto& books = application_->Workbooks();
        const std::size_t at = CollectionPosition(
            index, books.size(), [&](std::size_t i) { return books[i]->BookName(); }, "workbook");
        *workbook = ComPtr<IDispatch>(books[at].Get()).Detach();
        return S_OK;
    });
}

HRESULT ExcelWorkbooks::Open(BSTR fileName, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT,
                             VARIANT, VARIANT, VARIANT, VARIANT, VARIANT, IDispatch** workbook) {
    return Serve([&] {
        const std::string path = Utf8Of(fileName);
        if (path.empty())
            throw ComError(E_INVALIDARG, std::string_view("No file name was given."));
        *workbook = ComPtr<IDispatch>(application_->OpenWorkbook(path).Get()).Detach();
        return S_OK;
    });
}

HRESULT ExcelWorkbooks::Add(VARIANT templateName, IDispatch** workbook) {
    return Serve([&] {
        // COM passes an optional argument that was left out as VT_ERROR, so that and VT_EMPTY both
        // mean no template.
        if (templateName.vt != VT_ERROR && templateName.vt != VT_EMPTY)
            throw ComError(E_INVALIDARG, std::string_view("Workbooks from templates are not supported."));
        *workbook = ComPtr<IDispatch>(application_->AddWorkbook().Get()).Detach();
        return S_OK;
    });
}

HRESULT ExcelWorkbooks::Close() {
    return Serve([&] {
        application_->CloseAll();
        return S_OK;
    });
}

} // namespace vlm::excel
