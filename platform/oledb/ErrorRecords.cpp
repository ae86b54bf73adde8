/*
 * Turns failures into the error object that COM keeps for the calling thread. ReportDiagnostics
 * makes one record for each ODBC diagnostic and ReportProblem makes a single one; both pass their
 * records to Hand, which wraps them in an ErrorRecordsObject, sets it on the thread and answers
 * the failure code, so a caller can return the result directly. The consumer then reads the first
 * record through IErrorInfo, or asks for a record by its zero-based number through IErrorRecords.
 */
#include "platform/oledb/ErrorRecords.h"

#include "platform/atl/ComClass.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"

#include <vector>

namespace vlm::oledb {
namespace {
constexpr char16_t kErrorSource[] = u"ODBC";

// ERRORINFO has no room for a text, so the description travels beside it.
struct Record {
    ERRORINFO basic{};
    std::u16string description;
};

class ErrorRecordsObject final : public vlm::ComClass<ErrorRecordsObject, IErrorRecords, IErrorInfo> {
public:
    static constexpr vlm::Aggregation aggregation = vlm::Aggregation::NotAllowed;
    void SetRecords(std::vector<Record> records) { records_ = std::move(records); }

    HRESULT AddErrorRecord(ERRORINFO* info, DWORD, void*, IUnknown*, DWORD) override {
        if (!info)
            return E_INVALIDARG;
        // A record added through the interface gets an empty description; the lookup id,
        // parameters and custom object are not kept.
        records_.push_back({*info, u""});
        return S_OK;
    }
    HRESULT GetBasicErrorInfo(ULONG record, ERRORINFO* info) override {
        if (!info)
            return E_INVALIDARG;
        if (record >= records_.size())
            return DB_E_BADRECORDNUM;
        *info = records_[record].basic;
        return S_OK;
    }
    HRESULT GetCustomErrorObject(ULONG record, REFIID, IUnknown** object) override {
        if (!object)
            return E_INVALIDARG;
        *object = nullptr;
        // S_OK with a null object says that the record exists but carries no custom error object.
        return record < records_.size() ? S_OK : DB_E_BADRECORDNUM;
    }
    HRESULT GetErrorInfo(ULONG record, LCID, IErrorInfo** info) override {
        if (!info)
            return E_INVALIDARG;
        *info = nullptr;
        if (record >= records_.size())
            return DB_E_BADRECORDNUM;
        // Each call builds a new standard error object for the one record, which is how a consumer
        // gets the description of a record after the first. The locale is ignored.
        ComPtr<ICreateErrorInfo> created;
        HRESULT hr = CreateErrorInfo(created.ReleaseAndGetAddressOf());
        if (FAILED(hr))
            return hr;
        // SetSource takes a pointer to writable text, so the constant is copied first.
        std::u16string source = kErrorSource;
        created->SetSource(source.data());
        created->SetDescription(records_[record].description.data());
        created->SetGUID(records_[record].basic.iid);
        return created->QueryInterface(IErrorInfo::iid, reinterpret_cast<void**>(info));
    }
    HRESULT GetErrorParameters(ULONG record, void*) override {
        return record < records_.size() ? E_NOTIMPL : DB_E_BADRECORDNUM;
    }
    HRESULT GetRecordCount(ULONG* records) override {
        if (!records)
            return E_INVALIDARG;
        *records = static_cast<ULONG>(records_.size());
        return S_OK;
    }

    // Without records the answer is the zero GUID, as GetDescription then answers a null string;
    // both still succeed.
    HRESULT GetGUID(GUID* guid) override {
        if (!guid)
            return E_INVALIDARG;
        *guid = records_.empty() ? GUID{} : records_.front().basic.iid;
        return S_OK;
    }
    HRESULT GetSource(BSTR* source) override {
        if (!source)
            return E_INVALIDARG;
        *source = vlm::Bstr(std::u16string_view(kErrorSource)).Copy();
        return S_OK;
    }
    HRESULT GetDescription(BSTR* description) override {
        if (!description)
            return E_INVALIDARG;
        *description =
            records_.empty() ? nullptr : vlm::Bstr(std::u16string_view(records_.front().description)).Copy();
        return S_OK;
    }
    HRESULT GetHelpFile(BSTR* helpFile) override {
        if (!helpFile)
            return E_INVALIDARG;
        *helpFile = nullptr;
        return S_OK;
    }
    HRESULT GetHelpContext(DWORD* helpContext) override {
        if (!helpContext)
            return E_INVALIDARG;
        *helpContext = 0;
        return S_OK;
    }

private:
    static constexpr HRESULT DB_E_BADRECORDNUM = static_cast<HRESULT>(0x80040E29);
    std::vector<Record> records_;
};

// SetErrorInfo takes its own reference, so the object outlives the local pointer. If it cannot be
// created, the thread's previous error object stays and failure is answered all the same.
HRESULT Hand(std::vector<Record> records, HRESULT failure) {
    ComPtr<ErrorRecordsObject> object;
    if (SUCCEEDED(vlm::CreateObject(object))) {
        object->SetRecords(std::move(records));
        SetErrorInfo(0, static_cast<IErrorInfo*>(object.Get()));
    }
    return failure;
}
} // namespace

// An empty list still sets an error object, one with no records, and answers failure unchanged.
HRESULT ReportDiagnostics(const odbc::Diagnostics& diagnostics, REFIID iid, HRESULT failure) {
    std::vector<Record> records;
    for (const odbc::Diagnostic& diagnostic : diagnostics) {
        // 28000 and 28P01: the server refused the user or the password.
        if (diagnostic.state.rfind("28", 0) == 0)
            failure = DB_SEC_E_AUTH_FAILED;
        Record record;
        record.basic.hrError = failure;
        record.basic.dwMinor = static_cast<DWORD>(diagnostic.native);
        record.basic.iid = iid;
        record.description = vlm::AnsiToWide("[" + diagnostic.state + "] " + diagnostic.message);
        records.push_back(std::move(record));
    }
    // A refused login may show only in a later record. With states 01000 and then 28000 the first
    // record was stamped with the original failure, so all are stamped again with the final code.
    for (Record& record : records)
        record.basic.hrError = failure;
    return Hand(std::move(records), failure);
}

HRESULT ReportProblem(const std::string& text, REFIID iid, HRESULT failure) {
    Record record;
    record.basic.hrError = failure;
    record.basic.iid = iid;
    record.description = vlm::AnsiToWide(text);
    std::vector<Record> records;
    records.push_back(std::move(record));
    return Hand(std::move(records), failure);
}
} // namespace vlm::oledb
