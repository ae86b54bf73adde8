// What Excel Access and Excel Iterator share: their settings, the workbook held through a cache item
// (kept in the message's or the session's cache when caching is on), the range they work on, the
// condition test of a row and the conversion of a cell into text. Automation failures throw
// vlm::ComError.
#pragma once

#include "framework/holders/CacheSupportInterface.h"
#include "framework/interfaces/DebuggerInterface.h"
#include "framework/interfaces/MessageInterface.h"
#include "framework/layers/ComponentInterface.h"
#include "framework/variables/Placeholders.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/com/VariantHolder.h"
#include "zintar/ExcelCacheItemInterface.h"
#include "zintar/ExcelDriver.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// A line of "Variables" names one variable; the rest of a longer line is skipped.
inline constexpr std::size_t kKVBExcelVariableLine = 1023;
// The longest workbook path: the system opens no longer one (PATH_MAX).
inline constexpr std::size_t kKVBExcelMaxPath = 4096;

enum class KVBExcelCondition : LONG { Empty = 0, NotEmpty = 1, Equal = 2, NotEqual = 3 };

// The custom property name as a number (created as 0 when missing); 0 when it holds none.
LONG KVBExcelCustomLong(IKVBComponent* descriptor, const char* name);
// The custom property name as ANSI text (created empty when missing); empty when it holds none.
std::string KVBExcelCustomText(IKVBComponent* descriptor, const char* name);
// A zero-based index setting; -1 stands for 0.
LONG KVBExcelIndexSetting(IKVBComponent* descriptor, const char* name);
// Store value under the custom property name, as a number or as ANSI text.
void KVBExcelPutCustomLong(IKVBComponent* descriptor, const char* name, LONG value);
void KVBExcelPutCustomText(IKVBComponent* descriptor, const char* name, const std::string& value);

// After a configuration sheet's OK: every name of newText gets the group the page recorded for it,
// and the names of oldText no longer listed lose theirs.
void KVBSyncVariableGroups(IKVBComponent* descriptor, const std::string& oldText, const std::string& newText,
                           const std::map<std::string, std::string>& groups);

// The workbook path (the descriptor's String) filled from variables: a value at its very start is a path,
// any later one a name inside the path the rule wrote, so that message text chooses no other workbook.
// Empty when the path would be longer than kKVBExcelMaxPath.
std::optional<std::string> KVBExcelWorkbookPath(IKVBComponent* descriptor, const KVBVariableTree& variables);

// A workbook path setting read once and filled as KVBExcelWorkbookPath fills it. A setting without
// placeholders is filled once, since no message changes it.
class CKVBExcelPathSetting {
public:
    CKVBExcelPathSetting() = default;
    explicit CKVBExcelPathSetting(std::string setting);
    std::optional<std::string> Fill(const KVBVariableTree& variables) const;

private:
    std::string setting_;
    bool placeholders_ = false;
    std::optional<std::string> fixed_;
};
// The failure line of a workbook path longer than kKVBExcelMaxPath.
std::string KVBExcelPathTooLongText();

// The store a run keeps its workbook in: with "CacheEnable" and a message, the message's cache, or with
// "CacheSession" its session's; null otherwise.
ComPtr<IKVBCacheSupport> KVBExcelCacheStore(IKVBComponent* descriptor, IKVBMessage* message);
// The same from the two settings themselves.
ComPtr<IKVBCacheSupport> KVBExcelCacheStore(IKVBMessage* message, bool cacheEnable, bool cacheSession);
// "Excel:" CRC-32 of the path ":" sheet index ":".
std::string KVBExcelCacheKey(const std::string& path, LONG sheet);
// The cache key of the last path and sheet it was given, made again only when either changes.
class CKVBExcelItemKey {
public:
    // True when path or sheet differs from the last ones (or none were given yet).
    bool Set(const std::string& path, LONG sheet);
    BSTR Get() const { return key_.Get(); }

private:
    std::string path_;
    LONG sheet_ = 0;
    vlm::Bstr key_;
};
// The item of path and sheet from store, else a new one opened and, with a store, put there once it has
// its sheet (a workbook briefly missing or locked is tried again by the next message). Null when no item
// can be made; failure, when given, receives why a new item has no sheet.
ComPtr<IKVBExcelCacheItem> KVBExcelOpenItem(IKVBCacheSupport* store, const std::string& path, LONG sheet,
                                            std::string* failure = nullptr);
// The same with the key KVBExcelCacheKey gives for path and sheet.
ComPtr<IKVBExcelCacheItem> KVBExcelOpenItem(IKVBCacheSupport* store, BSTR key, const std::string& path,
                                            LONG sheet, std::string* failure = nullptr);
// Takes the item of key out of store: after an automation error its objects may be dead.
void KVBExcelForgetItem(IKVBCacheSupport* store, BSTR key);
// An error line under the component's RenderTitle to the attached debugger and, in any case, once (type 2)
// to the host's logger.
void KVBExcelLogFailure(IKVBDebugger* debugger, IKVBComponent* descriptor, const std::string& text);
// The same under title.
void KVBExcelLogFailure(IKVBDebugger* debugger, BSTR title, const std::string& text);
// A warning line (type 1) the same way: the run goes on as a success.
void KVBExcelLogWarning(IKVBDebugger* debugger, IKVBComponent* descriptor, const std::string& text);
// Saves and closes an item no cache holds; answers why the save failed, empty when it did not.
std::string KVBExcelCloseItem(IKVBExcelCacheItem* item);
// The item's sheet; empty when it has none.
CKVBExcelDriver KVBExcelSheetOf(IKVBExcelCacheItem* item);

// The sheet's Range of rangeText ("B2:D20"; "B2" alone is B2:B2) when useRange and the text is not
// empty, else its Cells.
CKVBExcelDriver KVBExcelChooseRange(const CKVBExcelDriver& sheet, bool useRange,
                                    const std::string& rangeText);

// The geometry of a range: its first row and column on the sheet, its rows and columns, and the sheet's last
// used row, so that sheet rows and rows within the range can be told apart.
struct KVBExcelRangeShape {
    int32_t firstRow = 1;
    int32_t firstColumn = 1;
    int32_t rows = 0;
    int32_t columns = 0;
    int32_t lastUsedRow = 0;

    // The row within the range of sheet row sheetRow (1 for the range's first row; 0 or less above it).
    int32_t Relative(int32_t sheetRow) const { return sheetRow - firstRow + 1; }
    // The relative row after the sheet's last used row, never above the range's first row.
    int32_t AppendRow() const;
    // The last relative row that holds data: the smaller of the range's rows and the used rows.
    int32_t UsedRows() const;
};
// The part of the shape that the range's address alone fixes (first row and column, rows, columns);
// lastUsedRow 0.
KVBExcelRangeShape KVBExcelGeometryOf(const CKVBExcelDriver& range);
// The sheet's last used row as SpecialCells gives it through range; 0 for an empty sheet.
int32_t KVBExcelLastUsedRow(const CKVBExcelDriver& range);
// The sheet's last used column, the same way; 1 for an empty sheet.
int32_t KVBExcelLastUsedColumn(const CKVBExcelDriver& range);

// A cell of range, rows and columns counted from 1 within the range.
CKVBExcelDriver KVBExcelCellAt(const CKVBExcelDriver& range, int32_t row, int32_t column);
vlm::Variant KVBExcelCellValue(const CKVBExcelDriver& range, int32_t row, int32_t column);

// The values of columns firstColumn to firstColumn + columns - 1 of range, rows 1 to lastRow, counted from 1
// within the range as KVBExcelCellAt counts them. A scan asks the sheet for a block of rows at a time, first
// a few rows and more as it goes on, not for each cell; rows are best asked for in ascending order.
class CKVBExcelBlockReader {
public:
    CKVBExcelBlockReader(CKVBExcelDriver sheet, CKVBExcelDriver range, int32_t firstColumn, int32_t columns,
                         int32_t lastRow);
    // row in 1..lastRow, column in the reader's columns.
    const vlm::Variant& Value(int32_t row, int32_t column);
    // Every cell of the row is VT_EMPTY (a row of no columns is).
    bool RowEmpty(int32_t row);

private:
    void Load(int32_t row);

    CKVBExcelDriver sheet_;
    CKVBExcelDriver range_;
    int32_t firstColumn_;
    int32_t columns_;
    int32_t lastRow_;
    int32_t nextBlockRows_;
    // Rows blockFirst_ .. blockFirst_ + blockRows_ - 1, as the sheet gave them.
    int32_t blockFirst_ = 0;
    int32_t blockRows_ = 0;
    std::vector<vlm::Variant> values_;
};

// The value as text (ANSI); nothing when it does not convert (an error value, for one).
std::optional<std::string> KVBExcelCellText(const vlm::Variant& value);
// VT_EMPTY, or a text that is empty once blanks, tabs, CR and LF are cut from both ends. A value that
// does not convert throws.
bool KVBExcelIsEmptyValue(const vlm::Variant& value);
// The value's text equals text, letter case ignored. A value that does not convert throws.
bool KVBExcelValueEquals(const vlm::Variant& value, const std::string& text);
// Whether value passes condition (0 to 3; any other passes nothing).
bool KVBExcelConditionHolds(LONG condition, const vlm::Variant& value, const std::string& equal);

// The debug line of an automation failure: prefix " COleDispatchException. Code: 0x..., Description:
// \"...\"." when the object raised it with a description, else " COleException. Code: 0x...".
std::string KVBExcelFailureLine(const char* prefix, const vlm::ComError& error, bool withHexPrefix);
