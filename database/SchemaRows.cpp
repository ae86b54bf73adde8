/*
 * Queries a session for a schema rowset and copies it into maps of text keyed by column name.
 * Column names are read first and matched to the bound parts by ordinal, then the accessor fetches
 * row after row into its one buffer, and each value is copied out before the next fetch overwrites
 * it.
 */
#include "database/SchemaRows.h"

#include "database/DynamicAccessors.h"
#include "platform/com/Bstr.h"
#include "platform/com/Memory.h"
#include "platform/win32/CodePage.h"

namespace schema_rows {

// A schema rowset of a page lists one data source's tables or one table's columns and indexes:
// beyond this many rows the rest is not read.
constexpr std::size_t kMaxSchemaRows = 100000;

std::map<DBORDINAL, std::string> ColumnNames(IUnknown* rowset) {
    std::map<DBORDINAL, std::string> names;
    ComPtr<IColumnsInfo> columns;
    if (FAILED(QueryInterfaceTo(rowset, columns)))
        return names;
    DBORDINAL count = 0;
    DBCOLUMNINFO* info = nullptr;
    OLECHAR* strings = nullptr;
    if (FAILED(columns->GetColumnInfo(&count, &info, &strings)))
        return names;
    for (DBORDINAL i = 0; i < count; ++i)
        if (info[i].pwszName)
            names[info[i].iOrdinal] = vlm::WideToAnsi(info[i].pwszName);
    // The names point into strings, so both blocks are freed only after the copies are made; the
    // caller of GetColumnInfo owns them.
    CoTaskMemFree(info);
    CoTaskMemFree(strings);
    return names;
}

} // namespace schema_rows

HRESULT KVBReadSchemaRows(IUnknown* session, REFGUID schema,
                          const std::vector<std::optional<std::string>>& restrictions,
                          std::vector<KVBSchemaRow>& rows) {
    rows.clear();
    ComPtr<IDBSchemaRowset> schemas;
    HRESULT hr = QueryInterfaceTo(session, schemas);
    if (FAILED(hr))
        return hr;
    std::vector<vlm::Bstr> texts;
    // The variants below only borrow their BSTRs from texts, which must outlive GetRowset.
    // Reserving keeps the owners in place while more are added.
    texts.reserve(restrictions.size());
    std::vector<VARIANT> values(restrictions.size());
    for (std::size_t i = 0; i < restrictions.size(); ++i) {
        values[i].vt = VT_EMPTY;
        if (restrictions[i]) {
            texts.emplace_back(vlm::AnsiToWide(*restrictions[i]));
            values[i].vt = VT_BSTR;
            values[i].bstrVal = texts.back().Get();
        }
    }
    ComPtr<IUnknown> rowset;
    hr = schemas->GetRowset(nullptr, schema, static_cast<ULONG>(values.size()), values.data(), IRowset::iid,
                            0, nullptr, rowset.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return hr;
    const std::map<DBORDINAL, std::string> names = schema_rows::ColumnNames(rowset.Get());
    ComPtr<IRowset> reader;
    hr = rowset.As(reader);
    if (FAILED(hr))
        return hr;
    KVBDynamicAccessor accessor;
    // Binding as text lets numbers and dates arrive through the string branches below.
    hr = accessor.BindColumns(rowset.Get(), true);
    if (FAILED(hr))
        return hr;
    // The size is tested first, so no row beyond the limit is fetched.
    while (rows.size() < schema_rows::kMaxSchemaRows && (hr = accessor.MoveFirst(reader.Get())) == S_OK) {
        KVBSchemaRow row;
        for (std::size_t i = 0; i < accessor.Count(); ++i) {
            const KVBBoundPart& part = accessor.Part(i);
            const auto name = names.find(part.ordinal);
            // A column without a name, or with a status other than DBSTATUS_S_OK, gets no entry in
            // the row.
            if (name == names.end() || accessor.Status(part) != DBSTATUS_S_OK)
                continue;
            // The bound type, not the provider's own, says how the buffer is laid out. A stream
            // has to be read now, since the next MoveFirst releases it.
            if (part.type == DBTYPE_STR)
                row[name->second] = accessor.At<char>(part.value);
            else if (part.type == DBTYPE_WSTR)
                row[name->second] = vlm::WideToAnsi(accessor.At<OLECHAR>(part.value));
            else if (part.type == DBTYPE_IUNKNOWN)
                row[name->second] = KVBReadWholeStream(*accessor.At<ISequentialStream*>(part.value));
        }
        rows.push_back(std::move(row));
    }
    // DB_S_ENDOFROWSET is a success code and becomes S_OK. After a failed move, rows still holds
    // those read before it.
    return FAILED(hr) ? hr : S_OK;
}
