// The automation interfaces of the spreadsheet stand-in. Callers reach them through IDispatch only.
//
// One DISPID per member name across every object: a caller may look a name up once, on any object,
// and use that DISPID on every other object (Count, Item, Name and Value2 also have fixed numbers
// callers use without looking them up).
#pragma once

#include "platform/com/DispatchTable.h"

namespace vlm::excel {

namespace dispid {
// The four fixed numbers end at 0x56C and the others begin at 0x1001, so the two groups cannot
// collide.
inline constexpr DISPID kName = 0x6E;
inline constexpr DISPID kCount = 0x76;
inline constexpr DISPID kItem = 0xAA;
inline constexpr DISPID kValue2 = 0x56C;
// The others are this stand-in's own.
inline constexpr DISPID kWorkbooks = 0x1001;
inline constexpr DISPID kQuit = 0x1002;
inline constexpr DISPID kVisible = 0x1003;
inline constexpr DISPID kDisplayAlerts = 0x1004;
inline constexpr DISPID kOpen = 0x1005;
inline constexpr DISPID kAdd = 0x1006;
// Shared by the workbook collection and a single workbook, though the first takes no arguments and
// the second up to three.
inline constexpr DISPID kClose = 0x1007;
inline constexpr DISPID kWorksheets = 0x1008;
inline constexpr DISPID kSheets = 0x1009;
inline constexpr DISPID kSave = 0x100A;
inline constexpr DISPID kSaveAs = 0x100B;
inline constexpr DISPID kSaved = 0x100C;
inline constexpr DISPID kFullName = 0x100D;
inline constexpr DISPID kPath = 0x100E;
inline constexpr DISPID kIndex = 0x100F;
inline constexpr DISPID kRange = 0x1010;
inline constexpr DISPID kCells = 0x1011;
inline constexpr DISPID kUsedRange = 0x1012;
inline constexpr DISPID kRows = 0x1013;
inline constexpr DISPID kColumns = 0x1014;
// Separate from kValue2 because reading differs: a cell styled as a date gives VT_DATE here and
// the plain serial number there.
inline constexpr DISPID kValue = 0x1015;
inline constexpr DISPID kRow = 0x1016;
inline constexpr DISPID kColumn = 0x1017;
inline constexpr DISPID kSpecialCells = 0x1018;
inline constexpr DISPID kAddress = 0x1019;
inline constexpr DISPID kFormula = 0x101A;
// The highest number in use. A new name continues at 0x101C; a member whose name another object
// already has takes that constant instead.
inline constexpr DISPID kWorksheet = 0x101B;
} // namespace dispid

// The only class in the server's object map, so callers start here: Workbooks leads to a workbook,
// its Worksheets or Sheets to a worksheet, and that to ranges. Each step hands out an IDispatch
// reference that the caller releases.
struct IExcelApplication : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("454CF5B6-A14D-4AAC-BEA0-7FEA8DE80810");
    virtual HRESULT get_Workbooks(IDispatch** workbooks) = 0;
    // Closes every workbook without saving it.
    virtual HRESULT Quit() = 0;
    // VARIANT_BOOL true is -1, not 1, so test it against 0.
    virtual HRESULT get_Visible(VARIANT_BOOL* visible) = 0;
    virtual HRESULT put_Visible(VARIANT_BOOL visible) = 0;
    virtual HRESULT get_DisplayAlerts(VARIANT_BOOL* display) = 0;
    virtual HRESULT put_DisplayAlerts(VARIANT_BOOL display) = 0;
    // By the COM rule for out parameters the caller owns the returned BSTR and frees it with
    // SysFreeString; the other BSTR getters here are alike.
    virtual HRESULT get_Name(BSTR* name) = 0;
};

// ExcelWorkbooks holds a counted reference to the application, so keeping the collection keeps the
// application alive.
struct IExcelWorkbooks : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("47B96D89-67CB-4632-A581-57404269BA55");
    virtual HRESULT get_Count(LONG* count) = 0;
    // By 1-based position or by name.
    virtual HRESULT get_Item(VARIANT index, IDispatch** workbook) = 0;
    // The twelve options after the file name are accepted and ignored.
    virtual HRESULT Open(BSTR fileName, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT,
                         VARIANT, VARIANT, VARIANT, VARIANT, VARIANT, IDispatch** workbook) = 0;
    virtual HRESULT Add(VARIANT templateName, IDispatch** workbook) = 0;
    // Closes every workbook without saving it.
    virtual HRESULT Close() = 0;
};

// Unlike the collection, a workbook does not keep the application alive: ExcelWorkbook points to
// it without a reference.
struct IExcelWorkbook : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("FA7D9E5E-9EE9-4BAA-9737-32C5B720EF83");
    virtual HRESULT get_Worksheets(IDispatch** sheets) = 0;
    virtual HRESULT get_Sheets(IDispatch** sheets) = 0;
    virtual HRESULT Save() = 0;
    virtual HRESULT SaveAs(BSTR fileName, VARIANT fileFormat) = 0;
    // All three arguments may be left out. Automation marks a missing one as VT_ERROR with
    // DISP_E_PARAMNOTFOUND, which is not the same as a given False.
    virtual HRESULT Close(VARIANT saveChanges, VARIANT fileName, VARIANT routeWorkbook) = 0;
    // A workbook object starts out as saved, and its NoteChange clears the flag.
    virtual HRESULT get_Saved(VARIANT_BOOL* saved) = 0;
    virtual HRESULT put_Saved(VARIANT_BOOL saved) = 0;
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT get_FullName(BSTR* name) = 0;
    virtual HRESULT get_Path(BSTR* path) = 0;
};

// Positions count from 1 here while ExcelWorksheet keeps a 0-based index, so the first sheet is
// Item(1) with index 0.
struct IExcelSheets : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("04CDFFB1-783B-4A6D-9371-791ADEDB4E3C");
    virtual HRESULT get_Count(LONG* count) = 0;
    // By 1-based position or by name.
    virtual HRESULT get_Item(VARIANT index, IDispatch** sheet) = 0;
};

// The implementing class keeps a sheet index and looks the part up through the workbook at each
// use instead of holding a pointer, so a closed workbook is noticed rather than read.
struct IExcelWorksheet : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("0BD42A37-28DB-461D-899F-11D352F8F3A7");
    // There is no put counterpart, so a sheet cannot be renamed through this interface.
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT get_Index(LONG* index) = 0;
    // Range("A1"), Range("A1:C3"), Range("A1", "C3") or two ranges.
    virtual HRESULT get_Range(VARIANT cell1, VARIANT cell2, IDispatch** range) = 0;
    // Every cell of the sheet, or with a row and a column one cell.
    virtual HRESULT get_Cells(VARIANT row, VARIANT column, IDispatch** range) = 0;
    virtual HRESULT get_UsedRange(IDispatch** range) = 0;
    virtual HRESULT get_Rows(IDispatch** range) = 0;
    virtual HRESULT get_Columns(IDispatch** range) = 0;
};

// Stands for one rectangular block seen through a view. The range refers to its sheet and the
// sheet to its workbook, so holding a range alone keeps all three objects alive.
struct IExcelRange : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("5886A390-E527-43EF-B663-6A40869B0B6F");
    // One cell's value, or a 1-based two-dimensional array of the block's values.
    virtual HRESULT get_Value2(VARIANT* value) = 0;
    // A single value goes into every cell; an array fills the block from its top-left cell.
    virtual HRESULT put_Value2(VARIANT value) = 0;
    // As Value2, but cells styled as dates come out as dates.
    virtual HRESULT get_Value(VARIANT* value) = 0;
    // WriteCell takes no ValueForm, so the difference between Value and Value2 exists for reading
    // only; a VT_DATE is stored as a serial number.
    virtual HRESULT put_Value(VARIANT value) = 0;
    // The formula with its leading =, or the constant as text when the cell has none. It has no
    // put counterpart, and text written to a cell stays text even when it begins with =.
    virtual HRESULT get_Formula(VARIANT* formula) = 0;
    virtual HRESULT get_Row(LONG* row) = 0;
    virtual HRESULT get_Column(LONG* column) = 0;
    // Goes by the range's view: A1:C2 counts as 6 cells, 2 rows or 3 columns.
    virtual HRESULT get_Count(LONG* count) = 0;
    virtual HRESULT get_Rows(IDispatch** rows) = 0;
    virtual HRESULT get_Columns(IDispatch** columns) = 0;
    // Takes no row or column, unlike the worksheet's Cells; get_Item picks a single cell.
    virtual HRESULT get_Cells(IDispatch** cells) = 0;
    // (row, column) relative to the top-left cell, or the n-th cell, row or column.
    virtual HRESULT get_Item(VARIANT row, VARIANT column, IDispatch** range) = 0;
    // Only the last cell (type 11) is known.
    virtual HRESULT SpecialCells(LONG type, VARIANT value, IDispatch** range) = 0;
    virtual HRESULT get_Address(BSTR* address) = 0;
    virtual HRESULT get_Worksheet(IDispatch** sheet) = 0;
};

} // namespace vlm::excel

// The tables stand outside vlm::excel because they specialise a template of namespace vlm, and
// they must come before DispatchImpl is instantiated for the interface, as Objects.h does. A
// getter and its setter share a name and a DISPID; the invoke flags tell them apart.
template <> struct vlm::DispatchTable<vlm::excel::IExcelApplication> {
    using I = vlm::excel::IExcelApplication;
    // VARIANT_BOOL is a typedef of short, so a getter's signature cannot tell a Boolean from
    // VT_I2; Returns(VT_BOOL) says which it is.
    static constexpr DispatchMember members[] = {
        DispGet<&I::get_Workbooks>("Workbooks", excel::dispid::kWorkbooks),
        DispMethod<&I::Quit>("Quit", excel::dispid::kQuit),
        DispGet<&I::get_Visible>("Visible", excel::dispid::kVisible).Returns(VT_BOOL),
        DispPut<&I::put_Visible>("Visible", excel::dispid::kVisible),
        DispGet<&I::get_DisplayAlerts>("DisplayAlerts", excel::dispid::kDisplayAlerts).Returns(VT_BOOL),
        DispPut<&I::put_DisplayAlerts>("DisplayAlerts", excel::dispid::kDisplayAlerts),
        DispGet<&I::get_Name>("Name", excel::dispid::kName),
    };
};

template <> struct vlm::DispatchTable<vlm::excel::IExcelWorkbooks> {
    using I = vlm::excel::IExcelWorkbooks;
    // Optional gives the number of trailing arguments that may be left out: Open takes 13 and 12
    // are optional, so only the file name is required. Keep the number in step with the signature.
    static constexpr DispatchMember members[] = {
        DispGet<&I::get_Count>("Count", excel::dispid::kCount),
        DispGet<&I::get_Item>("Item", excel::dispid::kItem),
        DispMethod<&I::Open>("Open", excel::dispid::kOpen).Optional(12),
        DispMethod<&I::Add>("Add", excel::dispid::kAdd).Optional(1),
        DispMethod<&I::Close>("Close", excel::dispid::kClose),
    };
};

template <> struct vlm::DispatchTable<vlm::excel::IExcelWorkbook> {
    using I = vlm::excel::IExcelWorkbook;
    // SaveAs needs its file name but not the format, while Close can be called with nothing.
    static constexpr DispatchMember members[] = {
        DispGet<&I::get_Worksheets>("Worksheets", excel::dispid::kWorksheets),
        DispGet<&I::get_Sheets>("Sheets", excel::dispid::kSheets),
        DispMethod<&I::Save>("Save", excel::dispid::kSave),
        DispMethod<&I::SaveAs>("SaveAs", excel::dispid::kSaveAs).Optional(1),
        DispMethod<&I::Close>("Close", excel::dispid::kClose).Optional(3),
        DispGet<&I::get_Saved>("Saved", excel::dispid::kSaved).Returns(VT_BOOL),
        DispPut<&I::put_Saved>("Saved", excel::dispid::kSaved),
        DispGet<&I::get_Name>("Name", excel::dispid::kName),
        DispGet<&I::get_FullName>("FullName", excel::dispid::kFullName),
        DispGet<&I::get_Path>("Path", excel::dispid::kPath),
    };
};

template <> struct vlm::DispatchTable<vlm::excel::IExcelSheets> {
    using I = vlm::excel::IExcelSheets;
    static constexpr DispatchMember members[] = {
        DispGet<&I::get_Count>("Count", excel::dispid::kCount),
        DispGet<&I::get_Item>("Item", excel::dispid::kItem),
    };
};

template <> struct vlm::DispatchTable<vlm::excel::IExcelWorksheet> {
    using I = vlm::excel::IExcelWorksheet;
    // Range needs its first argument. Cells needs none, and then means the whole sheet.
    static constexpr DispatchMember members[] = {
        DispGet<&I::get_Name>("Name", excel::dispid::kName),
        DispGet<&I::get_Index>("Index", excel::dispid::kIndex),
        DispGet<&I::get_Range>("Range", excel::dispid::kRange).Optional(1),
        DispGet<&I::get_Cells>("Cells", excel::dispid::kCells).Optional(2),
        DispGet<&I::get_UsedRange>("UsedRange", excel::dispid::kUsedRange),
        DispGet<&I::get_Rows>("Rows", excel::dispid::kRows),
        DispGet<&I::get_Columns>("Columns", excel::dispid::kColumns),
    };
};

template <> struct vlm::DispatchTable<vlm::excel::IExcelRange> {
    using I = vlm::excel::IExcelRange;
    // Value2 and Value are the only entries with a DispPut, so cell contents are written through
    // these two names alone.
    static constexpr DispatchMember members[] = {
        DispGet<&I::get_Value2>("Value2", excel::dispid::kValue2),
        DispPut<&I::put_Value2>("Value2", excel::dispid::kValue2),
        DispGet<&I::get_Value>("Value", excel::dispid::kValue),
        DispPut<&I::put_Value>("Value", excel::dispid::kValue),
        DispGet<&I::get_Formula>("Formula", excel::dispid::kFormula),
        DispGet<&I::get_Row>("Row", excel::dispid::kRow),
        DispGet<&I::get_Column>("Column", excel::dispid::kColumn),
        DispGet<&I::get_Count>("Count", excel::dispid::kCount),
        DispGet<&I::get_Rows>("Rows", excel::dispid::kRows),
        DispGet<&I::get_Columns>("Columns", excel::dispid::kColumns),
        DispGet<&I::get_Cells>("Cells", excel::dispid::kCells),
        DispGet<&I::get_Item>("Item", excel::dispid::kItem).Optional(1),
        DispMethod<&I::SpecialCells>("SpecialCells", excel::dispid::kSpecialCells).Optional(1),
        DispGet<&I::get_Address>("Address", excel::dispid::kAddress),
        DispGet<&I::get_Worksheet>("Worksheet", excel::dispid::kWorksheet),
    };
};
