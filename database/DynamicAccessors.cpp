/*
 * Binds the parameters of a command or the columns of a rowset to one memory block whose layout is
 * worked out at run time. BindParameters and BindColumns choose a type and a size for each part,
 * and Bind lays the parts out and creates the accessor. FillText then writes parameter values into
 * the block, while MoveFirst reads rows into it. Long values are held as stream pointers, and
 * rowset_ marks who owns them: it is set only for columns, whose streams are released here,
 * whereas parameter streams belong to the caller's list.
 */
#include "database/DynamicAccessors.h"

#include "database/InlineTextFit.h"
#include "platform/com/Memory.h"
#include "platform/win32/CodePage.h"

#include <cstring>

namespace {
constexpr DBLENGTH kStreamReadPiece = 4096;
constexpr std::size_t kStreamInitialRoom = 0x40000;
// The text of any number, date, time or timestamp fits.
constexpr DBLENGTH kConvertedTextRoom = 64;

// Returns 0 for a type without a fixed size, which the callers use as a test.
DBLENGTH FixedSize(DBTYPE type) {
    switch (type) {
    case DBTYPE_I2:
    case DBTYPE_BOOL:
        return 2;
    case DBTYPE_I4:
    case DBTYPE_R4:
        return 4;
    case DBTYPE_I8:
    case DBTYPE_R8:
        return 8;
    case DBTYPE_DBDATE:
    // DBDATE and DBTIME are both three 16-bit fields, so one size serves for the two.
    case DBTYPE_DBTIME:
        return sizeof(DBDATE);
    case DBTYPE_DBTIMESTAMP:
        return sizeof(DBTIMESTAMP);
    case DBTYPE_NUMERIC:
        // The packed size of DB_NUMERIC: precision, scale and sign take a byte each, and the value
        // takes 16.
        return 19;
    default:
        return 0;
    }
}

DBBYTEOFFSET Aligned(DBBYTEOFFSET offset) {
    // Rounds up to a multiple of 8: 0 stays 0, 1 becomes 8, 8 stays 8 and 13 becomes 16.
    return (offset + 7) & ~DBBYTEOFFSET{7};
}

// Holds what is needed of a parameter's description, so that the provider's array can be freed
// before the parts are made.
struct Described {
    DBORDINAL ordinal;
    DBTYPE type;
    DBLENGTH size;
    bool isLong;
};
} // namespace

HRESULT KVBDynamicAccessor::BindParameters(IUnknown* command) {
    // Drops the earlier binding first, which lets BindMarkers call this a second time.
    Release();
    ComPtr<ICommandWithParameters> parameters;
    HRESULT hr = QueryInterfaceTo(command, parameters);
    if (FAILED(hr))
        return hr;
    DB_UPARAMS count = 0;
    DBPARAMINFO* info = nullptr;
    hr = parameters->GetParameterInfo(&count, &info, nullptr);
    if (FAILED(hr))
        return hr;
    std::vector<Described> described;
    for (DB_UPARAMS i = 0; i < count; ++i)
        described.push_back({info[i].iOrdinal, info[i].wType, info[i].ulParamSize,
                             (info[i].dwFlags & DBPARAMFLAGS_ISLONG) != 0});
    CoTaskMemFree(info);
    for (const Described& d : described) {
        KVBBoundPart part;
        part.ordinal = d.ordinal;
        part.ownType = d.type;
        // Long values, and text whose size is unknown or too large for the block, are passed as a
        // stream pointer.
        if (d.isLong || ((d.type == DBTYPE_STR || d.type == DBTYPE_WSTR) &&
                         (d.size == 0 || d.size > kKVBMaxInlineText))) {
            part.type = DBTYPE_IUNKNOWN;
            part.maxLength = sizeof(ISequentialStream*);
        } else if (d.type == DBTYPE_STR) {
            part.type = DBTYPE_STR;
            part.maxLength = d.size + 1;
        } else if (d.type == DBTYPE_WSTR) {
            part.type = DBTYPE_WSTR;
            // The size counts characters without the terminator: 10 characters need (10 + 1) * 2 =
            // 22 bytes.
            part.maxLength = (d.size + 1) * sizeof(OLECHAR);
        } else {
            part.type = d.type;
            part.maxLength = FixedSize(d.type) ? FixedSize(d.type) : std::min(d.size, kKVBMaxInlineText);
        }
        parts_.push_back(part);
    }
    return Bind(command, DBACCESSOR_PARAMETERDATA);
}

HRESULT KVBDynamicAccessor::BindColumns(IUnknown* rowset, bool asText) {
    Release();
    ComPtr<IColumnsInfo> columns;
    HRESULT hr = QueryInterfaceTo(rowset, columns);
    if (FAILED(hr))
        return hr;
    DBORDINAL count = 0;
    DBCOLUMNINFO* info = nullptr;
    OLECHAR* strings = nullptr;
    hr = columns->GetColumnInfo(&count, &info, &strings);
    if (FAILED(hr))
        return hr;
    for (DBORDINAL i = 0; i < count; ++i) {
        const DBCOLUMNINFO& column = info[i];
        // Skipping the bookmark means that a part's index is not tied to its ordinal; Find
        // searches by ordinal for that reason.
        if (column.iOrdinal == 0)
            continue; // a bookmark
        KVBBoundPart part;
        part.ordinal = column.iOrdinal;
        part.ownType = column.wType;
        // Unlike for parameters, a text size of 0 does not lead to a stream here; a size reported
        // as unknown is the largest number and does.
        const bool isLong = (column.dwFlags & DBCOLUMNFLAGS_ISLONG) ||
                            ((column.wType == DBTYPE_STR || column.wType == DBTYPE_WSTR) &&
                             column.ulColumnSize > kKVBMaxInlineText);
        if (isLong) {
            part.type = DBTYPE_IUNKNOWN;
            part.maxLength = sizeof(ISequentialStream*);
        } else if (column.wType == DBTYPE_STR) {
            part.type = DBTYPE_STR;
            part.maxLength = column.ulColumnSize + 1;
        } else if (column.wType == DBTYPE_WSTR) {
            part.type = DBTYPE_WSTR;
            part.maxLength = (column.ulColumnSize + 1) * sizeof(OLECHAR);
        } else if (asText && FixedSize(column.wType)) {
            part.type = DBTYPE_STR;
            part.maxLength = kConvertedTextRoom;
        } else {
            part.type = column.wType;
            part.maxLength = FixedSize(column.wType) ? FixedSize(column.wType)
                                                     : std::min(column.ulColumnSize, kKVBMaxInlineText);
        }
        parts_.push_back(part);
    }
    CoTaskMemFree(info);
    CoTaskMemFree(strings);
    // Kept only for columns. ReleaseStreams and Release rely on it to tell rows and streams of the
    // provider from the caller's parameter streams.
    QueryInterfaceTo(rowset, rowset_);
    return Bind(rowset, DBACCESSOR_ROWDATA);
}

HRESULT KVBDynamicAccessor::Bind(IUnknown* owner, DBACCESSORFLAGS kind) {
    DBBYTEOFFSET offset = 0;
    for (KVBBoundPart& part : parts_) {
        // Value, length and status follow each other, each on a multiple of 8. A first part of 11
        // bytes has its value at 0, its length at 16 and its status at 24, and the next part
        // starts at 32. A part of size 0 is counted as 1 byte so that it gets a place of its own.
        part.value = offset;
        offset = Aligned(offset + std::max<DBLENGTH>(part.maxLength, 1));
        part.length = offset;
        offset = Aligned(offset + sizeof(DBLENGTH));
        part.status = offset;
        offset = Aligned(offset + sizeof(DBSTATUS));
    }
    // The zeros matter: stream pointers start as null, so a release before the first row finds
    // nothing to release.
    buffer_.assign(offset + 8, 0);
    if (parts_.empty())
        return S_OK;
    HRESULT hr = QueryInterfaceTo(owner, accessor_);
    if (FAILED(hr))
        return hr;
    // Bindings for stream parts point to this object to ask for ISequentialStream; being static,
    // it outlives them.
    static DBOBJECT streamObject{0, ISequentialStream::iid};
    std::vector<DBBINDING> bindings;
    for (const KVBBoundPart& part : parts_) {
        DBBINDING binding{};
        binding.iOrdinal = part.ordinal;
        binding.obValue = part.value;
        binding.obLength = part.length;
        binding.obStatus = part.status;
        binding.pObject = part.type == DBTYPE_IUNKNOWN ? &streamObject : nullptr;
        binding.dwPart = DBPART_VALUE | DBPART_LENGTH | DBPART_STATUS;
        binding.dwMemOwner = DBMEMOWNER_CLIENTOWNED;
        // Parameters are bound as input only, so no output value comes back through this block.
        binding.eParamIO = kind == DBACCESSOR_PARAMETERDATA ? DBPARAMIO_INPUT : DBPARAMIO_NOTPARAM;
        binding.cbMaxLen = part.maxLength;
        binding.wType = part.type;
        bindings.push_back(binding);
    }
    return accessor_->CreateAccessor(kind, bindings.size(), bindings.data(), 0, &handle_, nullptr);
}

// Binds the parameters even when the provider cannot describe them. In that case the markers are
// declared by hand, the command is prepared and the binding is tried again; with no markers there
// is nothing to bind, and the answer becomes S_OK.
HRESULT KVBDynamicAccessor::BindMarkers(IUnknown* command, std::size_t markers) {
    HRESULT hr = BindParameters(command);
    if (hr != DB_E_PARAMUNAVAILABLE || markers == 0)
        return hr == DB_E_PARAMUNAVAILABLE ? S_OK : hr;
    ComPtr<ICommandWithParameters> parameters;
    ComPtr<ICommandPrepare> prepare;
    if (FAILED(hr = QueryInterfaceTo(command, parameters)) || FAILED(hr = QueryInterfaceTo(command, prepare)))
        return hr;
    // A variable and not a literal, since the parameter description takes a pointer to writable
    // text.
    std::u16string type = u"DBTYPE_LONGVARCHAR";
    std::vector<DB_UPARAMS> ordinals;
    std::vector<DBPARAMBINDINFO> infos;
    for (std::size_t k = 0; k < markers; ++k) {
        // Parameter ordinals count from 1.
        ordinals.push_back(k + 1);
        // Each marker is declared as nullable long text of unknown length, which is what the size
        // with all bits set means.
        infos.push_back(
            {type.data(), nullptr, ~DBLENGTH{0}, DBPARAMFLAGS_ISINPUT | DBPARAMFLAGS_ISNULLABLE, 0, 0});
    }
    if (FAILED(hr = parameters->SetParameterInfo(infos.size(), ordinals.data(), infos.data())) ||
        FAILED(hr = prepare->Prepare(0)))
        return hr;
    return BindParameters(command);
}

// Writes a text, or NULL when there is none, into a part's value, length and status. A raw pointer
// to the stream goes into the block while streams owns the object, so streams must live until the
// command has run.
bool KVBDynamicAccessor::FillText(const KVBBoundPart& part, const std::optional<std::string>& text,
                                  std::vector<std::unique_ptr<CISSHelper>>& streams, std::size_t* kept) {
    DBLENGTH length = 0;
    static const std::string none;
    const std::string& bytes = text ? *text : none;
    // All bits set means that nothing was cut; otherwise kept receives the number of characters
    // that fitted.
    if (kept)
        *kept = ~std::size_t{0};
    switch (part.type) {
    case DBTYPE_IUNKNOWN: {
        *At<ISequentialStream*>(part.value) = nullptr;
        if (!text)
            break;
        auto stream = std::make_unique<CISSHelper>();
        ULONG written = 0;
        // The bound type is the stream, so the parameter's own type decides between wide and
        // narrow characters.
        if (part.ownType == DBTYPE_WSTR) {
            const std::u16string wide = vlm::AnsiToWide(bytes);
            stream->Write(wide.data(), static_cast<ULONG>(wide.size() * sizeof(OLECHAR)), &written);
        } else {
            stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
        }
        length = written;
        *At<ISequentialStream*>(part.value) = stream.get();
        streams.push_back(std::move(stream));
        break;
    }
    case DBTYPE_STR: {
        // The terminator is written at index n, so n has to stay below the size of the part.
        const std::size_t n = KVBInlineTextFit(bytes, part.maxLength);
        if (kept && n < bytes.size())
            *kept = n;
        std::memcpy(At<char>(part.value), bytes.data(), n);
        At<char>(part.value)[n] = '\0';
        length = n;
        break;
    }
    case DBTYPE_WSTR: {
        const std::u16string wide = vlm::AnsiToWide(bytes);
        const std::size_t n = KVBInlineTextFit(wide, part.maxLength);
        if (kept && n < wide.size())
            *kept = n;
        std::memcpy(At<OLECHAR>(part.value), wide.data(), n * sizeof(OLECHAR));
        At<OLECHAR>(part.value)[n] = u'\0';
        // The length is in bytes and leaves out the terminator, whereas n and kept count UTF-16
        // units.
        length = n * sizeof(OLECHAR);
        break;
    }
    default:
        // Other types are not filled from text; length and status stay as they were.
        return false;
    }
    Length(part) = length;
    Status(part) = text ? DBSTATUS_S_OK : DBSTATUS_S_ISNULL;
    return true;
}

// The pointer is good until the next Release or binding, which clears parts_.
const KVBBoundPart* KVBDynamicAccessor::Find(DBORDINAL ordinal) const {
    for (const KVBBoundPart& part : parts_)
        if (part.ordinal == ordinal)
            return &part;
    return nullptr;
}

// Fetches the next row into the block, so repeated calls walk through the rowset. The end is
// reported as DB_S_ENDOFROWSET, a success code that a FAILED test does not catch. The rowset
// should be the one given to BindColumns, as Release gives the row back through rowset_.
HRESULT KVBDynamicAccessor::MoveFirst(IRowset* rowset) {
    // One row at a time: the previous row and its streams go before the next is read.
    ReleaseStreams();
    if (row_)
        rowset->ReleaseRows(1, &row_, nullptr, nullptr, nullptr);
    // Reset before the fetch, so that a failed fetch leaves no handle that Release would give back
    // a second time.
    row_ = 0;
    DBCOUNTITEM obtained = 0;
    // Passing the address of existing storage makes the provider write the handle there instead of
    // allocating an array.
    HROW* rows = &row_;
    const HRESULT hr = rowset->GetNextRows(0, 0, 1, &obtained, &rows);
    if (FAILED(hr))
        return hr;
    if (obtained == 0) {
        row_ = 0;
        return DB_S_ENDOFROWSET;
    }
    return rowset->GetData(row_, handle_, buffer_.data());
}

void KVBDynamicAccessor::ReleaseStreams() {
    // Streams the provider handed out with a row belong to the consumer.
    if (!rowset_)
        return;
    // The pointer is tested as well as the status, because DBSTATUS_S_OK is 0 and a block that was
    // never filled looks like a good value.
    for (const KVBBoundPart& part : parts_)
        if (part.type == DBTYPE_IUNKNOWN && Status(part) == DBSTATUS_S_OK)
            if (auto*& stream = *At<ISequentialStream*>(part.value)) {
                stream->Release();
                // Cleared so that a second call does not release the same stream again.
                stream = nullptr;
            }
}

// Undoes a binding in dependency order: streams while the block still holds their pointers, then
// the row, then the accessor handle while its interface is held. It may be called repeatedly or
// with nothing bound.
void KVBDynamicAccessor::Release() {
    if (!buffer_.empty())
        ReleaseStreams();
    if (rowset_ && row_)
        rowset_->ReleaseRows(1, &row_, nullptr, nullptr, nullptr);
    row_ = 0;
    if (accessor_ && handle_)
        accessor_->ReleaseAccessor(handle_, nullptr);
    handle_ = 0;
    accessor_ = nullptr;
    rowset_ = nullptr;
    parts_.clear();
    buffer_.clear();
}

// Reads until a piece comes back short: 10000 bytes arrive as 4096, 4096 and 1808, while exactly
// 8192 take a third read that yields 0. A failed read also ends the loop, and the bytes read so
// far are returned. The stream is not released here.
std::string KVBReadWholeStream(ISequentialStream* stream) {
    std::string bytes;
    bytes.reserve(kStreamInitialRoom);
    char piece[kStreamReadPiece];
    for (;;) {
        ULONG read = 0;
        if (FAILED(stream->Read(piece, kStreamReadPiece, &read)))
            break;
        bytes.append(piece, read);
        if (read < kStreamReadPiece)
            break;
    }
    return bytes;
}
