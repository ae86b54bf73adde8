/*
 * Gathers what the Excel components share: reading and writing their settings, finding or opening
 * a workbook through a cache item, logging failures, and reading cells. A path setting is filled,
 * path and sheet make a key, and KVBExcelOpenItem returns the cached item for it or opens a new
 * one, from which KVBExcelSheetOf takes the sheet. KVBExcelChooseRange narrows that sheet to a
 * range, and CKVBExcelBlockReader reads cells a block at a time to spare calls. Failures in
 * opening come back as text taken from the thread's error info, while a cell that cannot be read
 * throws vlm::ComError.
 */
#include "zintar/ExcelSheetAccess.h"

#include "framework/host/DebugOutput.h"
#include "framework/interfaces/LogTypes.h"
#include "framework/interfaces/SessionInterface.h"
#include "framework/layers/DescriptorText.h"
#include "framework/layers/VariableSupport.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/persistence/NameCrc32.h"
#include "framework/registration/ModuleRegistrator.h"
#include "framework/text/BstrText.h"
#include "framework/text/CaseFold.h"
#include "framework/text/TextFunctions.h"
#include "framework/text/VariableLines.h"
#include "framework/variables/PathFill.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/CodePage.h"
#include "zintar/ExcelAutomation.h"
#include "zintar/ExcelMarshal.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

namespace excel_sheet_access {
namespace {

// Excel's code for the last used cell of a worksheet in SpecialCells.
constexpr int32_t kLastCellType = 11;

// Null without a descriptor, which the readers below turn into 0 or empty text and the writers
// into no write.
ComPtr<IKVBPropertyArray> PropertiesOf(IKVBComponent* descriptor) {
    ComPtr<IKVBPropertyArray> properties;
    if (descriptor)
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    return properties;
}

bool IsCut(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The value's text by the conversion that fails loudly, as a condition needs it.
std::string ConditionText(const vlm::Variant& value) {
    if (value.Type() == VT_BSTR)
        return KVBAnsiText(value->bstrVal);
    // Converted on a copy, so the caller's value keeps its type. A cell holding an error such as
    // #N/A does not convert and throws here.
    vlm::Variant text(value);
    const HRESULT hr = text.ChangeType(VT_BSTR);
    if (FAILED(hr))
        throw vlm::ComError(hr);
    return KVBAnsiText(text.Get()->bstrVal);
}

} // namespace
} // namespace excel_sheet_access

LONG KVBExcelCustomLong(IKVBComponent* descriptor, const char* name) {
    ComPtr<IKVBPropertyArray> properties = excel_sheet_access::PropertiesOf(descriptor);
    if (!properties)
        return 0;
    vlm::Variant value(int32_t{0});
    get_CustomProperty(properties.Get(), name, value.Get());
    // A property that comes back with another type reads as 0; it is not converted.
    return value.Type() == VT_I4 ? value.Get()->lVal : 0;
}

std::string KVBExcelCustomText(IKVBComponent* descriptor, const char* name) {
    ComPtr<IKVBPropertyArray> properties = excel_sheet_access::PropertiesOf(descriptor);
    if (!properties)
        return std::string();
    vlm::Variant value(std::u16string_view(u""));
    get_CustomProperty(properties.Get(), name, value.Get());
    return value.Type() == VT_BSTR ? KVBAnsiText(value.Get()->bstrVal) : std::string();
}

LONG KVBExcelIndexSetting(IKVBComponent* descriptor, const char* name) {
    const LONG value = KVBExcelCustomLong(descriptor, name);
    return value == -1 ? 0 : value;
}

void KVBExcelPutCustomLong(IKVBComponent* descriptor, const char* name, LONG value) {
    if (ComPtr<IKVBPropertyArray> properties = excel_sheet_access::PropertiesOf(descriptor)) {
        vlm::Variant number(int32_t{value});
        put_CustomProperty(properties.Get(), name, number.Get());
    }
}

void KVBExcelPutCustomText(IKVBComponent* descriptor, const char* name, const std::string& value) {
    if (ComPtr<IKVBPropertyArray> properties = excel_sheet_access::PropertiesOf(descriptor)) {
        vlm::Variant text(std::u16string_view(vlm::AnsiToWide(value)));
        put_CustomProperty(properties.Get(), name, text.Get());
    }
}

// Groups are matched by key. With old names A and B, new names B and C, and a group given for C
// alone, leftOver starts as A and B, C's group is written, B keeps the one it has, and A's is
// removed.
void KVBSyncVariableGroups(IKVBComponent* descriptor, const std::string& oldText, const std::string& newText,
                           const std::map<std::string, std::string>& groups) {
    std::set<std::string> leftOver;
    for (const std::string& name : KVBSplitVariableLines(oldText, kKVBExcelVariableLine))
        leftOver.insert(vlm::variables::GroupKey(name.c_str()));
    for (const std::string& name : KVBSplitVariableLines(newText, kKVBExcelVariableLine)) {
        const std::string key = vlm::variables::GroupKey(name.c_str());
        if (const auto group = groups.find(name); group != groups.end())
            vlm::variables::SetString(descriptor, key.c_str(), KVBBstrText(group->second).Get());
        leftOver.erase(key);
    }
    for (const std::string& key : leftOver)
        vlm::variables::Remove(descriptor, key.c_str());
}

ComPtr<IKVBCacheSupport> KVBExcelCacheStore(IKVBComponent* descriptor, IKVBMessage* message) {
    if (!message)
        return nullptr;
    const bool enable = KVBExcelCustomLong(descriptor, "CacheEnable") != 0;
    return KVBExcelCacheStore(message, enable, enable && KVBExcelCustomLong(descriptor, "CacheSession") != 0);
}

ComPtr<IKVBCacheSupport> KVBExcelCacheStore(IKVBMessage* message, bool cacheEnable, bool cacheSession) {
    ComPtr<IKVBCacheSupport> store;
    if (!message || !cacheEnable)
        return store;
    if (cacheSession) {
        ComPtr<IKVBSession> session;
        if (SUCCEEDED(message->get_Session(session.ReleaseAndGetAddressOf())) && session)
            QueryInterfaceTo(session.Get(), store);
        // A missing session gives no store; the message's own is not used in its place.
        return store;
    }
    QueryInterfaceTo(message, store);
    return store;
}

// Both numbers print as unsigned 32-bit values, whatever the width of long: an empty path with
// sheet 2 gives "Excel:0:2:", and sheet -1 prints as 4294967295.
std::string KVBExcelCacheKey(const std::string& path, LONG sheet) {
    const unsigned long crc = path.empty() ? 0 : static_cast<unsigned long>(KVBNameCRC32(path.c_str()));
    char key[64];
    std::snprintf(key, sizeof key, "Excel:%lu:%lu:", crc & 0xFFFFFFFFul,
                  static_cast<unsigned long>(static_cast<uint32_t>(sheet)));
    return key;
}

// True tells that the key was rebuilt. The null test makes the first call build it even if path
// and sheet equal the starting values.
bool CKVBExcelItemKey::Set(const std::string& path, LONG sheet) {
    if (key_.Get() && path == path_ && sheet == sheet_)
        return false;
    key_ = KVBBstrText(KVBExcelCacheKey(path, sheet));
    path_ = path;
    sheet_ = sheet;
    return true;
}

namespace {

// The description the thread's error info holds, taken from it; empty without one.
std::string TakeErrorText() {
    // GetErrorInfo also clears the thread's error info, so the text can be taken once, and has to
    // be taken before another call replaces it.
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) != S_OK || !info)
        return {};
    vlm::Bstr description;
    info->GetDescription(description.ReleaseAndGetAddressOf());
    return KVBAnsiText(description.Get());
}

} // namespace

ComPtr<IKVBExcelCacheItem> KVBExcelOpenItem(IKVBCacheSupport* store, const std::string& path, LONG sheet,
                                            std::string* failure) {
    return KVBExcelOpenItem(store, KVBBstrText(KVBExcelCacheKey(path, sheet)).Get(), path, sheet, failure);
}

ComPtr<IKVBExcelCacheItem> KVBExcelOpenItem(IKVBCacheSupport* store, BSTR key, const std::string& path,
                                            LONG sheet, std::string* failure) {
    ComPtr<IKVBExcelCacheItem> item;
    if (store) {
        ComPtr<IUnknown> cached;
        // A cached object that lacks the interface is passed over, and a new item is made in its
        // place.
        if (SUCCEEDED(store->GetItemReference(key, cached.ReleaseAndGetAddressOf())) && cached)
            QueryInterfaceTo(cached.Get(), item);
        if (item)
            return item;
    }
    if (FAILED(KVBCreateInstance(CLSID_KVBExcelCacheItem, IKVBExcelCacheItem::iid,
                                 reinterpret_cast<void**>(item.ReleaseAndGetAddressOf()))) ||
        !item)
        return nullptr;
    // The result of Open is not looked at; whether a sheet comes back decides.
    item->Open(KVBBstrText(path).Get(), sheet);
    ComPtr<IDispatch> opened;
    item->get_Sheet(opened.ReleaseAndGetAddressOf());
    if (!opened) {
        if (failure)
            *failure = TakeErrorText();
        // Returned without being stored, so a later lookup under this key does not find an item
        // with no sheet.
        return item;
    }
    if (store)
        store->put_Item(key, item.Get());
    return item;
}

std::optional<std::string> KVBExcelWorkbookPath(IKVBComponent* descriptor, const KVBVariableTree& variables) {
    return CKVBExcelPathSetting(KVBDescriptorText(descriptor, &IKVBComponent::get_String)).Fill(variables);
}

// placeholders_ is computed from setting_, because the parameter has been moved from; setting_ has
// to stay declared before it. A setting without "<%" is filled once here and kept.
CKVBExcelPathSetting::CKVBExcelPathSetting(std::string setting)
    : setting_(std::move(setting)), placeholders_(setting_.find("<%") != std::string::npos) {
    if (!placeholders_)
        fixed_ = Fill(KVBVariableTree());
}

std::optional<std::string> CKVBExcelPathSetting::Fill(const KVBVariableTree& variables) const {
    // When the fill in the constructor failed, fixed_ is empty and each call goes through the fill
    // below again.
    if (!placeholders_ && fixed_)
        return fixed_;
    std::string path;
    if (!KVBFillPathSetting(setting_, variables, path, kKVBExcelMaxPath))
        return std::nullopt;
    return path;
}

std::string KVBExcelPathTooLongText() {
    return "The workbook path would be longer than " + std::to_string(kKVBExcelMaxPath) +
           " bytes: no workbook was opened.";
}

void KVBExcelForgetItem(IKVBCacheSupport* store, BSTR key) {
    if (store)
        store->Remove(key);
}

namespace {
// The host's logger gets the line as one entry of its type: the framework's log routine would write it
// twice, the first time as the start of a run.
void LogLine(IKVBDebugger* debugger, BSTR title, const std::string& text, LONG type) {
    const vlm::Bstr line(vlm::AnsiToWide(text));
    // The debugger gets the line in addition to the host, not in its place.
    if (debugger)
        KVBLogMessage(debugger, title, line.Get(), type);
    KVBLogToHost(title, line.Get(), {type});
}

vlm::Bstr RenderTitle(IKVBComponent* descriptor) {
    vlm::Bstr title;
    if (descriptor)
        descriptor->get_RenderTitle(title.ReleaseAndGetAddressOf());
    return title;
}
} // namespace

void KVBExcelLogFailure(IKVBDebugger* debugger, IKVBComponent* descriptor, const std::string& text) {
    LogLine(debugger, RenderTitle(descriptor).Get(), text, kKVBLogError);
}

void KVBExcelLogFailure(IKVBDebugger* debugger, BSTR title, const std::string& text) {
    LogLine(debugger, title, text, kKVBLogError);
}

void KVBExcelLogWarning(IKVBDebugger* debugger, IKVBComponent* descriptor, const std::string& text) {
    LogLine(debugger, RenderTitle(descriptor).Get(), text, kKVBLogWarning);
}

std::string KVBExcelCloseItem(IKVBExcelCacheItem* item) {
    if (!item)
        return {};
    item->Close();
    return TakeErrorText();
}

CKVBExcelDriver KVBExcelSheetOf(IKVBExcelCacheItem* item) {
    ComPtr<IDispatch> sheet;
    if (item)
        item->get_Sheet(sheet.ReleaseAndGetAddressOf());
    return CKVBExcelDriver(std::move(sheet));
}

CKVBExcelDriver KVBExcelChooseRange(const CKVBExcelDriver& sheet, bool useRange,
                                    const std::string& rangeText) {
    if (!useRange || rangeText.empty())
        return KVBExcelCells(sheet);
    CKVBTextBuffer<256> first;
    CKVBTextBuffer<256> second;
    const char* rest = KVBReadToken(rangeText.c_str(), first, ": \t");
    KVBReadToken(rest, second, ": \t");
    const std::string firstText(first.CStr());
    std::string secondText(second.CStr());
    // A single cell stands for both corners: "A1:C5" gives A1 and C5, "B2" gives B2 and B2.
    if (secondText.empty())
        secondText = firstText;
    return KVBExcelRange(sheet, vlm::Variant(std::u16string_view(vlm::AnsiToWide(firstText))),
                         vlm::Variant(std::u16string_view(vlm::AnsiToWide(secondText))));
}

int32_t KVBExcelRangeShape::AppendRow() const {
    // Held at 1 or more, so a range lying below the used cells is appended to at its first row.
    return std::max(1, Relative(lastUsedRow + 1));
}

int32_t KVBExcelRangeShape::UsedRows() const {
    // Capped at the range's own height, so used cells under it do not count; there is no lower
    // limit here.
    return std::min(rows, Relative(lastUsedRow));
}

KVBExcelRangeShape KVBExcelGeometryOf(const CKVBExcelDriver& range) {
    // lastUsedRow is not filled here; AppendRow and UsedRows depend on it, so it has to be set
    // before they are called.
    KVBExcelRangeShape shape;
    shape.firstRow = KVBExcelRow(range);
    shape.firstColumn = KVBExcelColumn(range);
    shape.rows = KVBExcelCount(KVBExcelRows(range));
    shape.columns = KVBExcelCount(KVBExcelColumns(range));
    return shape;
}

int32_t KVBExcelLastUsedRow(const CKVBExcelDriver& range) {
    const CKVBExcelDriver lastCell =
        KVBExcelSpecialCells(range, excel_sheet_access::kLastCellType, KVBExcelMissing());
    const int32_t row = KVBExcelRow(lastCell);
    // An empty sheet's last cell is A1: empty, it is no used row.
    if (row == 1 && KVBExcelColumn(lastCell) == 1 && KVBExcelIsEmptyValue(KVBExcelValue(lastCell)))
        return 0;
    return row;
}

int32_t KVBExcelLastUsedColumn(const CKVBExcelDriver& range) {
    // An empty sheet answers 1 here, not 0 as for rows.
    return KVBExcelColumn(KVBExcelSpecialCells(range, excel_sheet_access::kLastCellType, KVBExcelMissing()));
}

CKVBExcelDriver KVBExcelCellAt(const CKVBExcelDriver& range, int32_t row, int32_t column) {
    // Row and column count from 1 at the range's top left cell, so in a range that starts at C5,
    // row 2 and column 1 is C6.
    vlm::Variant cell = KVBExcelItem(range, KVBExcelIndex(row), KVBExcelIndex(column));
    if (cell.Type() != VT_DISPATCH || !cell.Get()->pdispVal)
        throw vlm::ComError(DISP_E_TYPEMISMATCH);
    return CKVBExcelDriver(ComPtr<IDispatch>(cell.Get()->pdispVal));
}

vlm::Variant KVBExcelCellValue(const CKVBExcelDriver& range, int32_t row, int32_t column) {
    return KVBExcelValue(KVBExcelCellAt(range, row, column));
}

namespace excel_sheet_access {
namespace {

// A block's rows grow from the first to the last, so that a scan ending at once reads little and a long one
// asks for few blocks; a block holds at most kBlockCells values.
constexpr int32_t kFirstBlockRows = 16;
// Reached after eight doublings: 16, 32, 64 and so on to 4096.
constexpr int32_t kLastBlockRows = 4096;
// With 100 columns this allows 655 rows, fewer than kLastBlockRows; with 16 columns or fewer the
// row limit decides.
constexpr int32_t kBlockCells = 65536;

} // namespace
} // namespace excel_sheet_access

CKVBExcelBlockReader::CKVBExcelBlockReader(CKVBExcelDriver sheet, CKVBExcelDriver range, int32_t firstColumn,
                                           int32_t columns, int32_t lastRow)
    : sheet_(std::move(sheet)), range_(std::move(range)), firstColumn_(firstColumn),
      columns_(std::max(columns, 0)), lastRow_(lastRow), nextBlockRows_(excel_sheet_access::kFirstBlockRows) {
}

// The reference holds until a call loads another block. In a block of 3 columns from column 2 that
// begins at row 17, row 18 and column 4 lie at index 1 * 3 + 2 = 5. Only the row is checked: the
// column has to be one of the reader's.
const vlm::Variant& CKVBExcelBlockReader::Value(int32_t row, int32_t column) {
    if (row < blockFirst_ || row >= blockFirst_ + blockRows_)
        Load(row);
    return values_[static_cast<std::size_t>(row - blockFirst_) * static_cast<std::size_t>(columns_) +
                   static_cast<std::size_t>(column - firstColumn_)];
}

// Unlike KVBExcelIsEmptyValue, this takes a cell with empty text as filled. Without columns every
// row is empty.
bool CKVBExcelBlockReader::RowEmpty(int32_t row) {
    for (int32_t column = firstColumn_; column < firstColumn_ + columns_; ++column)
        if (Value(row, column).Type() != VT_EMPTY)
            return false;
    return true;
}

// A scan of 3 columns from row 1 with lastRow 100 loads 16 rows, then 32 from row 17, then from
// row 49 the 52 that remain instead of 64. Asking for a row past lastRow still reads that one row.
// A row before the block loads a new block too, so reading upwards costs a load at nearly each
// step.
void CKVBExcelBlockReader::Load(int32_t row) {
    const int32_t widest = std::max<int32_t>(1, excel_sheet_access::kBlockCells / std::max(columns_, 1));
    const int32_t rows = std::max(1, std::min({nextBlockRows_, widest, lastRow_ - row + 1}));
    nextBlockRows_ = std::min(nextBlockRows_ * 2, excel_sheet_access::kLastBlockRows);
    const int32_t lastColumn = firstColumn_ + columns_ - 1;
    // The corners are cells of range_, so row and column are relative to it, though the block is
    // asked of the sheet.
    const CKVBExcelDriver first = KVBExcelCellAt(range_, row, firstColumn_);
    const CKVBExcelDriver last = KVBExcelCellAt(range_, row + rows - 1, lastColumn);
    vlm::Variant block =
        KVBExcelValue(KVBExcelRange(sheet_, vlm::Variant(first.Get()), vlm::Variant(last.Get())));
    values_.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns_), vlm::Variant());
    // Excel answers the value of a single cell as a plain value, not as an array.
    if (rows == 1 && columns_ == 1) {
        values_[0] = std::move(block);
    } else {
        if (block.Type() != (VT_ARRAY | VT_VARIANT) || !block->parray)
            throw vlm::ComError(DISP_E_TYPEMISMATCH);
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < columns_; ++c) {
                // The array counts from 1 in both dimensions, rows first; values_ counts from 0.
                LONG indices[2] = {r + 1, c + 1};
                VARIANT* element = nullptr;
                const HRESULT hr =
                    SafeArrayPtrOfIndex(block->parray, indices, reinterpret_cast<void**>(&element));
                if (FAILED(hr))
                    throw vlm::ComError(hr);
                // The block is ours: its elements move over.
                VARIANT* kept = values_[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_) +
                                        static_cast<std::size_t>(c)]
                                    .Get();
                *kept = *element;
                // Emptied without freeing, because values_ now owns the text; otherwise the
                // array's release would free it a second time.
                VariantInit(element);
            }
    }
    blockFirst_ = row;
    blockRows_ = rows;
}

std::optional<std::string> KVBExcelCellText(const vlm::Variant& value) {
    vlm::Variant text(value);
    // An empty cell converts to empty text; a cell error does not convert and gives no text, where
    // ConditionText would throw.
    if (FAILED(text.ChangeType(VT_BSTR)) || text.Type() != VT_BSTR)
        return std::nullopt;
    return KVBAnsiText(text.Get()->bstrVal);
}

// A cell of blanks, tabs or line ends alone counts as empty, as does a formula that gives "".
bool KVBExcelIsEmptyValue(const vlm::Variant& value) {
    if (value.Type() == VT_EMPTY)
        return true;
    const std::string text = excel_sheet_access::ConditionText(value);
    return std::all_of(text.begin(), text.end(), excel_sheet_access::IsCut);
}

bool KVBExcelValueEquals(const vlm::Variant& value, const std::string& text) {
    const std::string cell = excel_sheet_access::ConditionText(value);
    // Letter case is folded, and no blanks are cut beforehand. A number compares by its text, so 5
    // equals "5".
    return vlm::FoldedEqual(cell, text);
}

bool KVBExcelConditionHolds(LONG condition, const vlm::Variant& value, const std::string& equal) {
    switch (static_cast<KVBExcelCondition>(condition)) {
    case KVBExcelCondition::Empty:
        return KVBExcelIsEmptyValue(value);
    case KVBExcelCondition::NotEmpty:
        return !KVBExcelIsEmptyValue(value);
    case KVBExcelCondition::Equal:
        return KVBExcelValueEquals(value, equal);
    case KVBExcelCondition::NotEqual:
        return !KVBExcelValueEquals(value, equal);
    }
    // A condition number outside the four holds for no value.
    return false;
}

std::string KVBExcelFailureLine(const char* prefix, const vlm::ComError& error, bool withHexPrefix) {
    const char* hex = withHexPrefix ? "0x" : "";
    char code[64];
    if (!error.Description().empty()) {
        // With a description only the low 16 bits are shown: 0x800A03EC gives 000003ec, while
        // without one the full 800a03ec appears.
        std::snprintf(code, sizeof code, "%s%08lx", hex,
                      static_cast<unsigned long>(static_cast<uint16_t>(error.Error() & 0xFFFF)));
        return std::string(prefix) + " COleDispatchException. Code: " + code + ", Description: \"" +
               vlm::WideToAnsi(error.Description()) + "\".";
    }
    // Narrowed to 32 bits first, because a negative HRESULT would fill a wider long with leading f
    // digits.
    std::snprintf(code, sizeof code, "%s%08lx", hex,
                  static_cast<unsigned long>(static_cast<uint32_t>(error.Error())));
    return std::string(prefix) + " COleException. Code: " + code + ".";
}
