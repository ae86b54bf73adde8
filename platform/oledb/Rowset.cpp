// The rowset: forward only over the executed ODBC statement, or over rows already read (the schema
// rowsets that merge or rework the catalog's answers). Each fetched row is read whole, as text, and
// converted when the consumer's accessor reads it; long columns are handed out as streams.
#include "platform/atl/ComClass.h"
#include "platform/com/Memory.h"
#include "platform/oledb/Accessors.h"
#include "platform/oledb/ErrorRecords.h"
#include "platform/oledb/Provider.h"
#include "platform/win32/CodePage.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <optional>

namespace vlm::oledb {
namespace {
// Hands query results to an OLE DB consumer in two steps, fetching and reading. GetNextRows pulls
// rows through FetchRow, which hides whether they come from statement_ or pending_, and keeps them
// in rows_ under handles. GetData then finds a row by its handle and a buffer layout by its
// accessor handle, and Fill writes the bound parts into the consumer's memory, through Convert for
// numbers, flags and dates. So a consumer needs both a fetched row and an accessor before GetData,
// and a row takes up memory until ReleaseRows drops it. The CreateRowset functions at the end
// choose the source, which stays the same for the object's life.
class ValueStream final : public vlm::ComClass<ValueStream, ISequentialStream> {
public:
    static constexpr vlm::Aggregation aggregation = vlm::Aggregation::NotAllowed;
    // The stream owns its bytes, so it can still be read after the row it came from is released.
    explicit ValueStream(std::string bytes) : bytes_(std::move(bytes)) {}

    HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
        if (read)
            *read = 0;
        if (!pv)
            return STG_E_INVALIDPOINTER;
        // position_ does not pass the end, so the subtraction cannot wrap. Of 10 bytes read 4 at a
        // time, the calls give 4, 4, 2 and then 0.
        const std::size_t count = std::min<std::size_t>(cb, bytes_.size() - position_);
        std::memcpy(pv, bytes_.data() + position_, count);
        position_ += count;
        if (read)
            *read = static_cast<ULONG>(count);
        // A read that stops exactly at the last byte is still S_OK; the consumer learns of the end
        // from the next, empty read, which gives S_FALSE.
        return count == cb ? S_OK : S_FALSE;
    }
    HRESULT Write(const void*, ULONG, ULONG* written) override {
        if (written)
            *written = 0;
        return STG_E_ACCESSDENIED;
    }

private:
    std::string bytes_;
    std::size_t position_ = 0;
};

using Row = RowTexts;

template <class T> bool ParseNumber(const std::string& text, T& value) {
    const char* end = text.data() + text.size();
    // from_chars stops at the first character that cannot belong to the number, so comparing with
    // the end refuses trailing text: "12.5" read as an integer stops at the point and fails, while
    // as a double it is taken whole. The locale plays no part.
    return std::from_chars(text.data(), end, value).ptr == end;
}

// "YYYY-MM-DD", then optionally " HH:MM:SS" and a fraction.
bool ParseTimestamp(const std::string& text, DBTIMESTAMP& value) {
    value = DBTIMESTAMP{};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char fraction[16] = {};
    // The separator is skipped and not counted, so "2024-03-05" gives 3 fields and "2024-03-05
    // 14:30:00.25" gives 7. Parts missing after the date keep their zeros. The width of 9 keeps
    // the digits and their terminator inside the buffer.
    const int fields = std::sscanf(text.c_str(), "%d-%d-%d%*[ T]%d:%d:%d.%9[0-9]", &year, &month, &day, &hour,
                                   &minute, &second, fraction);
    // The date is required: a time alone, such as "14:30:00", converts one field and is refused.
    if (fields < 3)
        return false;
    value.year = static_cast<SHORT>(year);
    value.month = static_cast<USHORT>(month);
    value.day = static_cast<USHORT>(day);
    value.hour = static_cast<USHORT>(hour);
    value.minute = static_cast<USHORT>(minute);
    value.second = static_cast<USHORT>(second);
    ULONG billionths = 0;
    // Scales the digits to nine places as if zeros followed: "25" becomes 250000000. This relies
    // on the buffer starting zeroed. The largest result, 999999999, fits a ULONG.
    for (int i = 0; i < 9; ++i)
        billionths = billionths * 10 + (fraction[i] ? fraction[i] - '0' : 0);
    value.fraction = billionths;
    return true;
}

// A non-null statement_ is the source of rows, otherwise pending_ is. The fetch position moves
// forward only, but fetched rows lie apart from it in rows_, so GetData can read them in any order
// and repeatedly until they are released.
class Rowset final : public vlm::ComClass<Rowset, IRowset, IRowsetChange, IColumnsInfo, IAccessor> {
public:
    static constexpr vlm::Aggregation aggregation = vlm::Aggregation::NotAllowed;
    Rowset(std::unique_ptr<odbc::Statement> statement, std::vector<odbc::Column> columns)
        : statement_(std::move(statement)), columns_(std::move(columns)) {}
    Rowset(std::vector<odbc::Column> columns, std::deque<Row> rows)
        : columns_(std::move(columns)), pending_(std::move(rows)) {}

    HRESULT AddRefRows(DBCOUNTITEM count, const HROW rows[], DBREFCOUNT references[],
                       DBROWSTATUS status[]) override {
        for (DBCOUNTITEM i = 0; i < count; ++i) {
            const bool held = rows_.count(rows[i]) != 0;
            if (references)
                references[i] = held ? 1 : 0;
            if (status)
                status[i] = held ? 0 : 1;
        }
        return S_OK;
    }
    HRESULT GetData(HROW row, HACCESSOR handle, void* data) override {
        const auto found = rows_.find(row);
        if (found == rows_.end())
            return E_INVALIDARG; // DB_E_BADROWHANDLE in spirit
        const Accessor* accessor = accessors_.Find(handle);
        if (!accessor)
            return DB_E_BADACCESSORHANDLE;
        // Null memory is acceptable only for an accessor that binds nothing, since Fill computes
        // its addresses from data.
        if (!data && !accessor->bindings.empty())
            return E_INVALIDARG;
        bool failed = false;
        // Fill stands before the || so that it runs for each binding even after one has failed;
        // the other way round, later bindings would be left unwritten.
        for (const DBBINDING& binding : accessor->bindings)
            failed = !Fill(binding, found->second, data) || failed;
        return failed ? DB_E_ERRORSOCCURRED : S_OK;
    }
    HRESULT GetNextRows(HCHAPTER, DBROWOFFSET offset, DBROWCOUNT count, DBCOUNTITEM* obtained,
                        HROW** rows) override {
        if (!obtained || !rows)
            return E_INVALIDARG;
        *obtained = 0;
        if (offset < 0 || count < 0)
            return E_INVALIDARG; // a forward-only rowset
        // Skipped rows are read in full and dropped without a handle. With offset 2 and count 3,
        // two rows are discarded and the next three handed out. Running out while skipping returns
        // the end with *obtained at 0.
        for (DBROWOFFSET skipped = 0; skipped < offset; ++skipped) {
            Row discarded;
            const HRESULT hr = FetchRow(discarded);
            if (hr != S_OK)
                return hr;
        }
        if (count == 0)
            return S_OK;
        std::vector<HROW> fetched;
        HRESULT hr = S_OK;
        while (static_cast<DBROWCOUNT>(fetched.size()) < count) {
            Row row;
            hr = FetchRow(row);
            if (hr != S_OK)
                break;
            // Handles count up and are not reused after a release, so a stale one is simply not
            // found instead of reaching another row.
            const HROW handle = nextRow_++;
            rows_.emplace(handle, std::move(row));
            fetched.push_back(handle);
        }
        if (FAILED(hr) && fetched.empty())
            return hr;
        if (!fetched.empty()) {
            // A consumer that passes its own array must give it room for count handles. For a null
            // pointer the array is allocated here, sized by the rows obtained, and the consumer
            // frees it with CoTaskMemFree.
            if (!*rows)
                *rows = static_cast<HROW*>(CoTaskMemAlloc(sizeof(HROW) * fetched.size()));
            if (!*rows)
                return E_OUTOFMEMORY;
            std::memcpy(*rows, fetched.data(), sizeof(HROW) * fetched.size());
        }
        *obtained = fetched.size();
        // With count 10 and 4 rows left, the 4 handles are delivered together with
        // DB_S_ENDOFROWSET. If count is met by the very last row the result is S_OK, and the next
        // call reports the end.
        return static_cast<DBROWCOUNT>(fetched.size()) < count ? DB_S_ENDOFROWSET : S_OK;
    }
    HRESULT ReleaseRows(DBCOUNTITEM count, const HROW rows[], DBROWOPTIONS[], DBREFCOUNT references[],
                        DBROWSTATUS status[]) override {
        for (DBCOUNTITEM i = 0; i < count; ++i) {
            const bool held = rows_.erase(rows[i]) != 0;
            if (references)
                references[i] = 0;
            if (status)
                status[i] = held ? 0 : 1;
        }
        return S_OK;
    }
    // There is no way back: rows taken from pending_ are moved out of it, and the statement is
    // only fetched forward.
    HRESULT RestartPosition(HCHAPTER) override { return E_NOTIMPL; }

    HRESULT DeleteRows(HCHAPTER, DBCOUNTITEM, const HROW[], DBROWSTATUS[]) override { return E_NOTIMPL; }
    HRESULT SetData(HROW, HACCESSOR, void*) override { return E_NOTIMPL; }
    HRESULT InsertRow(HCHAPTER, HACCESSOR, void*, HROW*) override { return E_NOTIMPL; }

    HRESULT GetColumnInfo(DBORDINAL* count, DBCOLUMNINFO** info, OLECHAR** strings) override {
        if (!count || !info || !strings)
            return E_INVALIDARG;
        *count = 0;
        *info = nullptr;
        *strings = nullptr;
        // The names are converted first because they share one block, whose length must be known
        // before it is allocated. "id" and "name" need 3 + 5 = 8 characters with their
        // terminators.
        std::vector<std::u16string> names;
        std::size_t length = 0;
        for (const odbc::Column& column : columns_) {
            names.push_back(vlm::AnsiToWide(column.name));
            length += names.back().size() + 1;
        }
        // The extra byte keeps the request above zero for a rowset without columns.
        auto* infos = static_cast<DBCOLUMNINFO*>(CoTaskMemAlloc(sizeof(DBCOLUMNINFO) * columns_.size() + 1));
        auto* buffer = static_cast<OLECHAR*>(CoTaskMemAlloc(sizeof(OLECHAR) * length + 1));
        if (!infos || !buffer) {
            CoTaskMemFree(infos);
            CoTaskMemFree(buffer);
            return E_OUTOFMEMORY;
        }
        OLECHAR* name = buffer;
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            const odbc::Column& column = columns_[i];
            DBCOLUMNINFO& out = infos[i];
            out = DBCOLUMNINFO{};
            std::memcpy(name, names[i].c_str(), (names[i].size() + 1) * sizeof(OLECHAR));
            // An unnamed column is reported with a null name, yet its terminator still takes a
            // place in the buffer, in step with the length counted above.
            out.pwszName = names[i].empty() ? nullptr : name;
            out.iOrdinal = i + 1;
            out.wType = ColumnType(column.kind);
            out.ulColumnSize = column.longData ? ~DBLENGTH{0} : column.size;
            out.dwFlags = (column.longData ? DBCOLUMNFLAGS_ISLONG : 0) |
                          (column.nullable ? DBCOLUMNFLAGS_ISNULLABLE | DBCOLUMNFLAGS_MAYBENULL : 0);
            out.columnid.eKind = DBKIND_NAME;
            // Both name pointers lead into the strings block, so the consumer must keep that block
            // for as long as it uses the column infos.
            out.columnid.uName.pwszName = out.pwszName;
            name += names[i].size() + 1;
        }
        *count = columns_.size();
        *info = infos;
        *strings = buffer;
        return S_OK;
    }
    HRESULT MapColumnIDs(DBORDINAL, const DBID[], DBORDINAL[]) override { return E_NOTIMPL; }

    HRESULT AddRefAccessor(HACCESSOR accessor, DBREFCOUNT* references) override {
        return accessors_.AddRef(accessor, references);
    }
    HRESULT CreateAccessor(DBACCESSORFLAGS flags, DBCOUNTITEM count, const DBBINDING bindings[], DBLENGTH,
                           HACCESSOR* accessor, DBBINDSTATUS status[]) override {
        // Stops at the first ordinal beyond the columns and marks that binding alone. Ordinal 0
        // passes this loop, and Fill has its own check for it.
        for (DBCOUNTITEM i = 0; i < count && bindings; ++i)
            if (bindings[i].iOrdinal > columns_.size()) {
                if (status)
                    status[i] = DBBINDSTATUS_BADORDINAL;
                return DB_E_ERRORSOCCURRED;
            }
        return accessors_.Create(DBACCESSOR_ROWDATA, flags, count, bindings, accessor, status);
    }
    HRESULT GetBindings(HACCESSOR accessor, DBACCESSORFLAGS* flags, DBCOUNTITEM* count,
                        DBBINDING** bindings) override {
        return accessors_.Bindings(accessor, flags, count, bindings);
    }
    HRESULT ReleaseAccessor(HACCESSOR accessor, DBREFCOUNT* references) override {
        return accessors_.Release(accessor, references);
    }

private:
    HRESULT FetchRow(Row& row) {
        // The end is remembered so that a finished statement is not fetched again. A failed fetch
        // does not set it.
        if (ended_)
            return DB_S_ENDOFROWSET;
        if (!statement_) {
            if (pending_.empty()) {
                ended_ = true;
                return DB_S_ENDOFROWSET;
            }
            row = std::move(pending_.front());
            pending_.pop_front();
            // A row with fewer texts than columns is filled up with NULLs, so that each column's
            // ordinal has an entry in the row.
            row.resize(columns_.size());
            return S_OK;
        }
        // Fetch gives false both at the end and on an error; Failed tells the two apart.
        if (!statement_->Fetch()) {
            if (statement_->Failed())
                return ReportDiagnostics(statement_->Errors(), IRowset::iid);
            ended_ = true;
            return DB_S_ENDOFROWSET;
        }
        row.resize(columns_.size());
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            if (!statement_->Text(static_cast<int>(i + 1), row[i]))
                return ReportDiagnostics(statement_->Errors(), IRowset::iid);
            // NULL is left alone. The cast to unsigned char is needed because tolower is undefined
            // for negative values, which bytes above 127 can be.
            if (columns_[i].lowerCase && row[i])
                for (char& c : *row[i])
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return S_OK;
    }

    // One binding's parts from the row; false when the value cannot be given in the bound type.
    bool Fill(const DBBINDING& binding, const Row& row, void* data) {
        DBSTATUS status = DBSTATUS_S_OK;
        DBLENGTH length = 0;
        // Ordinals count from 1 and the row from 0. An ordinal outside the row leaves a null
        // pointer, which ends as DBSTATUS_E_BADACCESSOR.
        const std::optional<std::string>* value =
            binding.iOrdinal >= 1 && binding.iOrdinal <= row.size() ? &row[binding.iOrdinal - 1] : nullptr;
        void* place = BoundPart<void>(data, binding.obValue);
        const bool wantValue = binding.dwPart & DBPART_VALUE;
        if (!value) {
            status = DBSTATUS_E_BADACCESSOR;
        } else if (!*value) {
            // NULL is no failure: the length is 0, the consumer's value bytes stay untouched, and
            // only the status tells it from an empty text.
            status = DBSTATUS_S_ISNULL;
        } else {
            const std::string& text = **value;
            switch (binding.wType) {
            case DBTYPE_STR: {
                length = text.size();
                if (wantValue && binding.cbMaxLen) {
                    // One byte is kept for the terminator, and the test for zero above keeps the
                    // subtraction from wrapping. "abcdef" into 4 bytes gives "abc" and a
                    // terminator, status truncated, and a length of 6: the full size, not the
                    // copied one.
                    const std::size_t copied = std::min<std::size_t>(text.size(), binding.cbMaxLen - 1);
                    std::memcpy(place, text.data(), copied);
                    static_cast<char*>(place)[copied] = '\0';
                    if (copied < text.size())
                        status = DBSTATUS_S_TRUNCATED;
                }
                break;
            }
            case DBTYPE_WSTR: {
                const std::u16string wide = vlm::AnsiToWide(text);
                length = wide.size() * sizeof(OLECHAR);
                if (wantValue && binding.cbMaxLen >= sizeof(OLECHAR)) {
                    // cbMaxLen counts bytes, not characters: 10 bytes hold 5 units, so 4
                    // characters and the terminator. The length reported is in bytes too, without
                    // the terminator.
                    const std::size_t copied = std::min<std::size_t>(wide.size(), binding.cbMaxLen / 2 - 1);
                    std::memcpy(place, wide.data(), copied * sizeof(OLECHAR));
                    static_cast<OLECHAR*>(place)[copied] = u'\0';
                    if (copied < wide.size())
                        status = DBSTATUS_S_TRUNCATED;
                }
                break;
            }
            case DBTYPE_IUNKNOWN: {
                length = text.size();
                if (wantValue) {
                    // Detach passes the reference on to the consumer, who must release the stream.
                    // None is made when the value part is not bound, as nobody would release it.
                    ComPtr<ValueStream> stream;
                    if (FAILED(vlm::CreateObject(stream, text)))
                        return false;
                    *static_cast<ISequentialStream**>(place) = stream.Detach();
                }
                break;
            }
            case DBTYPE_I4:
            case DBTYPE_I8:
            case DBTYPE_R8:
            case DBTYPE_BOOL:
            case DBTYPE_DBDATE:
            case DBTYPE_DBTIMESTAMP:
                // Runs even when only the length or status is bound, so the status still says
                // whether the text converts. On failure the length stays 0 and the value is not
                // written.
                if (!Convert(binding.wType, text, place, length, wantValue))
                    status = DBSTATUS_E_CANTCONVERTVALUE;
                break;
            default:
                status = DBSTATUS_E_CANTCONVERTVALUE;
            }
        }
        if (binding.dwPart & DBPART_LENGTH)
            *BoundPart<DBLENGTH>(data, binding.obLength) = length;
        if (binding.dwPart & DBPART_STATUS)
            *BoundPart<DBSTATUS>(data, binding.obStatus) = status;
        return status == DBSTATUS_S_OK || status == DBSTATUS_S_ISNULL || status == DBSTATUS_S_TRUNCATED;
    }

    // value into place (when the value is wanted) and its size into length.
    template <class T> static bool Put(const T& value, void* place, DBLENGTH& length, bool wantValue) {
        // Copied as bytes, since the consumer's offset need not be aligned for T.
        if (wantValue)
            std::memcpy(place, &value, sizeof value);
        length = sizeof value;
        return true;
    }

    // The number text holds as a T; false when it holds none.
    template <class T>
    static bool PutNumber(const std::string& text, void* place, DBLENGTH& length, bool wantValue) {
        T number = 0;
        return ParseNumber(text, number) && Put(number, place, length, wantValue);
    }

    static bool Convert(DBTYPE type, const std::string& text, void* place, DBLENGTH& length, bool wantValue) {
        switch (type) {
        case DBTYPE_I4:
            return PutNumber<int32_t>(text, place, length, wantValue);
        case DBTYPE_I8:
            return PutNumber<int64_t>(text, place, length, wantValue);
        case DBTYPE_R8:
            return PutNumber<double>(text, place, length, wantValue);
        case DBTYPE_BOOL: {
            // Other text, "0" included, counts as false and not as a failed conversion. The "1"
            // and "0" of the index schema rowset's flags are read here.
            const bool on = text == "1" || text == "t" || text == "true";
            return Put<VARIANT_BOOL>(on ? VARIANT_TRUE : VARIANT_FALSE, place, length, wantValue);
        }
        case DBTYPE_DBDATE:
        case DBTYPE_DBTIMESTAMP: {
            DBTIMESTAMP stamp;
            if (!ParseTimestamp(text, stamp))
                return false;
            if (type == DBTYPE_DBTIMESTAMP)
                return Put(stamp, place, length, wantValue);
            // A date binding accepts a full timestamp text and drops its time.
            return Put(DBDATE{stamp.year, stamp.month, stamp.day}, place, length, wantValue);
        }
        default:
            return false;
        }
    }

    std::unique_ptr<odbc::Statement> statement_;
    std::vector<odbc::Column> columns_;
    std::deque<Row> pending_;
    std::map<HROW, Row> rows_;
    HROW nextRow_ = 1;
    bool ended_ = false;
    AccessorTable accessors_;
};
} // namespace

// GetColumnInfo reports these types. Kinds not listed, plain text among them, are described as
// DBTYPE_STR.
DBTYPE ColumnType(odbc::ColumnKind kind) {
    switch (kind) {
    case odbc::ColumnKind::Integer:
        return DBTYPE_I4;
    case odbc::ColumnKind::BigInt:
        return DBTYPE_I8;
    case odbc::ColumnKind::Real:
        return DBTYPE_R8;
    case odbc::ColumnKind::Numeric:
        return DBTYPE_NUMERIC;
    case odbc::ColumnKind::Date:
        return DBTYPE_DBDATE;
    case odbc::ColumnKind::Time:
        return DBTYPE_DBTIME;
    case odbc::ColumnKind::Timestamp:
        return DBTYPE_DBTIMESTAMP;
    case odbc::ColumnKind::Binary:
        return DBTYPE_BYTES;
    case odbc::ColumnKind::Boolean:
        return DBTYPE_BOOL;
    default:
        return DBTYPE_STR;
    }
}

// The statement must not be null: FetchRow would then turn to the empty pending_ and show a rowset
// without rows.
HRESULT CreateRowset(std::unique_ptr<odbc::Statement> statement, std::vector<odbc::Column> columns,
                     REFIID riid, IUnknown** out) {
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    ComPtr<Rowset> rowset;
    const HRESULT hr = vlm::CreateObject(rowset, std::move(statement), std::move(columns));
    if (FAILED(hr))
        return hr;
    // QueryInterface takes the caller's own reference before the local pointer gives up its one.
    // If riid is refused, the rowset goes with it, and so does the statement it took over.
    return rowset->QueryInterface(riid, reinterpret_cast<void**>(out));
}

// Leaves statement_ null, which is what makes FetchRow serve the given rows, in their order.
HRESULT CreateRowset(std::vector<odbc::Column> columns, std::deque<RowTexts> rows, REFIID riid,
                     IUnknown** out) {
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    ComPtr<Rowset> rowset;
    const HRESULT hr = vlm::CreateObject(rowset, std::move(columns), std::move(rows));
    if (FAILED(hr))
        return hr;
    return rowset->QueryInterface(riid, reinterpret_cast<void**>(out));
}
} // namespace vlm::oledb
