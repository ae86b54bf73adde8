// The OLE DB consumer interfaces the database components call, with the types, constants and result
// codes they use, as the data access documentation gives them. Only what those callers need is here:
// the initialisation service, data source, session, command with text, preparation, parameters and
// properties, rowset, accessors, column information and error records. Methods outside that use
// answer E_NOTIMPL where this provider implements them.
#pragma once

#include "platform/com/ErrorInfo.h"
#include "platform/com/Stream.h"
#include "platform/com/Variant.h"
#include "platform/win32/WindowTypes.h"

#include <cstdint>

using DBTYPE = WORD;
using DBLENGTH = uint64_t;
using DBORDINAL = uint64_t;
using DBCOUNTITEM = uint64_t;
using DBBYTEOFFSET = uint64_t;
using DBROWCOUNT = int64_t;
using DBROWOFFSET = int64_t;
using DB_UPARAMS = uint64_t;
using DB_LPARAMS = int64_t;
using HACCESSOR = uint64_t;
using HROW = uint64_t;
using HCHAPTER = uint64_t;
using DBREFCOUNT = ULONG;
using DBSTATUS = DWORD;
using DBPART = DWORD;
using DBMEMOWNER = DWORD;
using DBPARAMIO = DWORD;
using DBACCESSORFLAGS = DWORD;
using DBBINDSTATUS = DWORD;
using DBPARAMFLAGS = DWORD;
using DBCOLUMNFLAGS = DWORD;
using DBROWSTATUS = DWORD;
using DBROWOPTIONS = DWORD;
using DBPROPID = DWORD;
using DBPROPOPTIONS = DWORD;
using DBPROPSTATUS = DWORD;
using DBKIND = DWORD;

// The numbers are part of the OLE DB contract: a consumer writes them into bindings and reads them
// back from column information. From 0 to 72 they agree with the VARTYPE of the same kind of value
// (VT_I4 is 3, VT_I8 is 20, VT_CLSID is 72); those from 128 on belong to OLE DB and are not types
// to put in a VARIANT.
inline constexpr DBTYPE DBTYPE_EMPTY = 0;
inline constexpr DBTYPE DBTYPE_NULL = 1;
inline constexpr DBTYPE DBTYPE_I2 = 2;
inline constexpr DBTYPE DBTYPE_I4 = 3;
inline constexpr DBTYPE DBTYPE_R4 = 4;
inline constexpr DBTYPE DBTYPE_R8 = 5;
inline constexpr DBTYPE DBTYPE_BOOL = 11;
// The value part holds an interface pointer, not data. The binding's DBOBJECT names the interface
// wanted, and a consumer that receives a pointer must release it.
inline constexpr DBTYPE DBTYPE_IUNKNOWN = 13;
inline constexpr DBTYPE DBTYPE_UI1 = 17;
inline constexpr DBTYPE DBTYPE_UI2 = 18;
inline constexpr DBTYPE DBTYPE_UI4 = 19;
inline constexpr DBTYPE DBTYPE_I8 = 20;
inline constexpr DBTYPE DBTYPE_GUID = 72;
inline constexpr DBTYPE DBTYPE_BYTES = 128;
inline constexpr DBTYPE DBTYPE_STR = 129;
// Lengths that go with this type count bytes, not characters, as they do for DBTYPE_STR.
inline constexpr DBTYPE DBTYPE_WSTR = 130;
inline constexpr DBTYPE DBTYPE_NUMERIC = 131;
// This type and the two after it say that the value part holds a DBDATE, DBTIME or DBTIMESTAMP,
// the structures declared below.
inline constexpr DBTYPE DBTYPE_DBDATE = 133;
inline constexpr DBTYPE DBTYPE_DBTIME = 134;
inline constexpr DBTYPE DBTYPE_DBTIMESTAMP = 135;

// Status of one value, kept apart from the HRESULT of the call: a row can be fetched with some
// columns converted and others not, so each bound status has to be looked at.
inline constexpr DBSTATUS DBSTATUS_S_OK = 0;
inline constexpr DBSTATUS DBSTATUS_E_BADACCESSOR = 1;
inline constexpr DBSTATUS DBSTATUS_E_CANTCONVERTVALUE = 2;
// A success status that comes with no value. Code that tests only for errors would read whatever
// the value part held before.
inline constexpr DBSTATUS DBSTATUS_S_ISNULL = 3;
// The value was cut to fit cbMaxLen. The length part, when bound, gives the full length, so it can
// be larger than the bytes stored and must not be used unchecked to read the buffer.
inline constexpr DBSTATUS DBSTATUS_S_TRUNCATED = 4;
inline constexpr DBSTATUS DBSTATUS_E_UNAVAILABLE = 8;

// Bits that are combined in DBBINDING::dwPart: a binding of value, length and status has 0x1 | 0x2
// | 0x4 = 0x7.
inline constexpr DBPART DBPART_VALUE = 0x1;
inline constexpr DBPART DBPART_LENGTH = 0x2;
inline constexpr DBPART DBPART_STATUS = 0x4;
inline constexpr DBMEMOWNER DBMEMOWNER_CLIENTOWNED = 0;
inline constexpr DBPARAMIO DBPARAMIO_NOTPARAM = 0;
inline constexpr DBPARAMIO DBPARAMIO_INPUT = 1;
// Says what an accessor may be used for: ROWDATA for the rowset's GetData and SetData,
// PARAMETERDATA for the hAccessor of DBPARAMS. They are bits, so 0x6 asks for both.
inline constexpr DBACCESSORFLAGS DBACCESSOR_ROWDATA = 0x2;
inline constexpr DBACCESSORFLAGS DBACCESSOR_PARAMETERDATA = 0x4;
// CreateAccessor gives one such value per binding, which tells the caller which binding of a
// refused accessor was at fault.
inline constexpr DBBINDSTATUS DBBINDSTATUS_OK = 0;
inline constexpr DBBINDSTATUS DBBINDSTATUS_BADORDINAL = 1;
inline constexpr DBBINDSTATUS DBBINDSTATUS_UNSUPPORTEDCONVERSION = 2;

inline constexpr DBPARAMFLAGS DBPARAMFLAGS_ISINPUT = 0x1;
inline constexpr DBPARAMFLAGS DBPARAMFLAGS_ISOUTPUT = 0x2;
inline constexpr DBPARAMFLAGS DBPARAMFLAGS_ISSIGNED = 0x10;
inline constexpr DBPARAMFLAGS DBPARAMFLAGS_ISNULLABLE = 0x40;
inline constexpr DBPARAMFLAGS DBPARAMFLAGS_ISLONG = 0x80;

// Nullability has two bits for columns: ISNULLABLE says the column can be set to NULL, MAYBENULL
// that a value read from it can be NULL. Parameter flags use 0x40 for ISNULLABLE, the number of
// MAYBENULL here, so the two sets of flags must not be mixed.
inline constexpr DBCOLUMNFLAGS DBCOLUMNFLAGS_ISNULLABLE = 0x20;
inline constexpr DBCOLUMNFLAGS DBCOLUMNFLAGS_MAYBENULL = 0x40;
inline constexpr DBCOLUMNFLAGS DBCOLUMNFLAGS_ISLONG = 0x80;

// Marks a DBID whose uName.pwszName is the valid member of its second union.
inline constexpr DBKIND DBKIND_NAME = 2;

inline constexpr DBPROPID DBPROP_UPDATABILITY = 117;
inline constexpr DBPROPID DBPROP_IRowsetChange = 127;
// Bits of the DBPROP_UPDATABILITY value. A rowset that is to allow changes, deletions and
// insertions asks for 0x1 | 0x2 | 0x4 = 7.
inline constexpr LONG DBPROPVAL_UP_CHANGE = 0x1;
inline constexpr LONG DBPROPVAL_UP_DELETE = 0x2;
inline constexpr LONG DBPROPVAL_UP_INSERT = 0x4;
// Being zero, this is also what a zero-filled DBPROP asks for: the property must be met, or the
// call fails.
inline constexpr DBPROPOPTIONS DBPROPOPTIONS_REQUIRED = 0;
inline constexpr DBPROPSTATUS DBPROPSTATUS_OK = 0;

// The high bit marks a failure, which makes the value negative as a signed 32-bit number; the
// literal is too large for that type, hence the cast.
inline constexpr HRESULT DB_E_BADACCESSORHANDLE = static_cast<HRESULT>(0x80040E00);
inline constexpr HRESULT DB_E_CANTCONVERTVALUE = static_cast<HRESULT>(0x80040E07);
inline constexpr HRESULT DB_E_NOCOMMAND = static_cast<HRESULT>(0x80040E0C);
inline constexpr HRESULT DB_E_ERRORSINCOMMAND = static_cast<HRESULT>(0x80040E14);
inline constexpr HRESULT DB_E_ERRORSOCCURRED = static_cast<HRESULT>(0x80040E21);
inline constexpr HRESULT DB_E_CANCELED = static_cast<HRESULT>(0x80040E4E);
inline constexpr HRESULT DB_SEC_E_AUTH_FAILED = static_cast<HRESULT>(0x80040E4D);
inline constexpr HRESULT DB_E_PARAMUNAVAILABLE = static_cast<HRESULT>(0x80040E51);
inline constexpr HRESULT DB_E_ALREADYINITIALIZED = static_cast<HRESULT>(0x80040E52);
inline constexpr HRESULT DB_E_NOTINITIALIZED = static_cast<HRESULT>(0x80040E53);
// A success code, with the high bit clear, so a fetch loop that stops only on failure would not
// end here. It can come with rows: asking for 10 when 3 are left obtains 3 and this code, and
// those 3 still have to be processed and released.
inline constexpr HRESULT DB_S_ENDOFROWSET = 0x00040EC6;

// The dialect to pass to SetCommandText when the provider is to read the text by its own general
// rules.
inline constexpr GUID DBGUID_DEFAULT = MakeGuid("C8B521FB-5CF3-11CE-ADE5-00AA0044773D");
inline constexpr GUID DBPROPSET_ROWSET = MakeGuid("C8B522BE-5CF3-11CE-ADE5-00AA0044773D");
inline constexpr CLSID CLSID_MSDAINITIALIZE = MakeGuid("2206CDB0-19C1-11D1-89E0-00C04FD7A829");
// The data-link object: IDataInitialize and IDBPromptInitialize.
inline constexpr CLSID CLSID_DataLinks = MakeGuid("2206CDB2-19C1-11D1-89E0-00C04FD7A829");

// Only pointers to it occur in the structures below, so the declaration without a definition is
// enough.
struct ITypeInfo;

struct DBDATE {
    SHORT year;
    USHORT month;
    USHORT day;
};

struct DBTIME {
    USHORT hour;
    USHORT minute;
    USHORT second;
};

// The fraction is not in milliseconds: half a second is 500000000, and 123456 microseconds become
// 123456000. It stays below 1000000000.
struct DBTIMESTAMP {
    SHORT year;
    USHORT month;
    USHORT day;
    USHORT hour;
    USHORT minute;
    USHORT second;
    ULONG fraction; // billionths of a second
};

struct DBOBJECT {
    DWORD dwFlags;
    IID iid;
};

// Describes where one column or parameter lies in the consumer's buffer. The three offsets count
// from the data pointer given to GetData, or from DBPARAMS::pData, and an offset matters only when
// dwPart has its bit. With the status at 0, the length at 8 and a value of up to 64 bytes at 16,
// the buffer needs 80 bytes.
struct DBBINDING {
    // Counted from 1 for ordinary columns and parameters; 0 is the bookmark column.
    DBORDINAL iOrdinal;
    DBBYTEOFFSET obValue;
    DBBYTEOFFSET obLength;
    DBBYTEOFFSET obStatus;
    ITypeInfo* pTypeInfo;
    DBOBJECT* pObject;
    void* pBindExt;
    DBPART dwPart;
    DBMEMOWNER dwMemOwner;
    DBPARAMIO eParamIO;
    // Size of the value part in bytes. For string types it includes the terminator, which the
    // length part does not count.
    DBLENGTH cbMaxLen;
    DWORD dwFlags;
    DBTYPE wType;
    BYTE bPrecision;
    BYTE bScale;
};

// The parameter values of one Execute. With several sets, each begins rowSize bytes after the one
// before, the rowSize given to CreateAccessor: for a size of 80 the third set starts at pData +
// 160.
struct DBPARAMS {
    void* pData;
    DB_UPARAMS cParamSets;
    HACCESSOR hAccessor;
};

struct DBPARAMINFO {
    DBPARAMFLAGS dwFlags;
    DBORDINAL iOrdinal;
    LPOLESTR pwszName;
    ITypeInfo* pTypeInfo;
    DBLENGTH ulParamSize;
    DBTYPE wType;
    BYTE bPrecision;
    BYTE bScale;
};

// Carries no ordinal of its own: SetParameterInfo takes the ordinals in a parallel array, where
// entry i belongs to structure i.
struct DBPARAMBINDINFO {
    LPOLESTR pwszDataSourceType;
    LPOLESTR pwszName;
    DBLENGTH ulParamSize;
    DBPARAMFLAGS dwFlags;
    BYTE bPrecision;
    BYTE bScale;
};

// Neither union records which member was stored, so eKind has to be read first. For DBKIND_NAME
// only uName.pwszName counts, and uGuid has no meaning.
struct DBID {
    union {
        GUID guid;
        GUID* pguid;
    } uGuid;
    DBKIND eKind;
    union {
        LPOLESTR pwszName;
        ULONG ulPropid;
    } uName;
};

struct DBCOLUMNINFO {
    LPOLESTR pwszName;
    ITypeInfo* pTypeInfo;
    DBORDINAL iOrdinal;
    DBCOLUMNFLAGS dwFlags;
    DBLENGTH ulColumnSize;
    DBTYPE wType;
    BYTE bPrecision;
    BYTE bScale;
    DBID columnid;
};

struct DBPROP {
    DBPROPID dwPropertyID;
    DBPROPOPTIONS dwOptions;
    // Filled in by the provider for each property, so that after a failed call the caller can find
    // the property that was refused.
    DBPROPSTATUS dwStatus;
    DBID colid;
    // Can own memory, such as a BSTR, so it must be cleared with VariantClear before the property
    // array is freed.
    VARIANT vValue;
};

struct DBPROPSET {
    DBPROP* rgProperties;
    ULONG cProperties;
    GUID guidPropertySet;
};

// Names the properties to return from one set. A cPropertyIDs of 0 asks for the whole set, and
// rgPropertyIDs is then ignored.
struct DBPROPIDSET {
    DBPROPID* rgPropertyIDs;
    ULONG cPropertyIDs;
    GUID guidPropertySet;
};

struct ERRORINFO {
    HRESULT hrError;
    DWORD dwMinor;
    CLSID clsid;
    IID iid;
    DISPID dispid;
};

struct IDataInitialize : IUnknown {
    static constexpr IID iid = MakeGuid("2206CCB1-19C1-11D1-89E0-00C04FD7A829");
    // A data source object of the provider the initialization string names, with the string's
    // properties set on it; not yet initialised.
    virtual HRESULT GetDataSource(IUnknown* outer, DWORD context, LPCOLESTR initString, REFIID riid,
                                  IUnknown** dataSource) = 0;
    virtual HRESULT GetInitializationString(IUnknown* dataSource, bool includePassword,
                                            LPOLESTR* initString) = 0;

protected:
    // Protected, so outside code cannot delete an object through the interface pointer; its
    // lifetime is governed by AddRef and Release. The other interfaces here do the same.
    ~IDataInitialize() = default;
};

using DBPROMPTOPTIONS = DWORD;
inline constexpr DBPROMPTOPTIONS DBPROMPTOPTIONS_PROPERTYSHEET = 0x2;
using DBSOURCETYPE = DWORD;

struct IDBPromptInitialize : IUnknown {
    static constexpr IID iid = MakeGuid("2206CCB0-19C1-11D1-89E0-00C04FD7A829");
    // Lets the user set up dataSource (or a new one when it is null); DB_E_CANCELED when the user
    // cancels.
    virtual HRESULT PromptDataSource(IUnknown* outer, HWND parent, DBPROMPTOPTIONS options,
                                     ULONG sourceTypeCount, DBSOURCETYPE* sourceTypes,
                                     LPCOLESTR providerFilter, REFIID riid, IUnknown** dataSource) = 0;
    virtual HRESULT PromptFileName(HWND parent, DBPROMPTOPTIONS options, LPCOLESTR initialDirectory,
                                   LPCOLESTR initialFile, LPOLESTR* selectedFile) = 0;

protected:
    ~IDBPromptInitialize() = default;
};

// Sessions can be created only between Initialize and Uninitialize. DB_E_NOTINITIALIZED answers a
// call made too early, DB_E_ALREADYINITIALIZED a second Initialize.
struct IDBInitialize : IUnknown {
    static constexpr IID iid = MakeGuid("0C733A8B-2A1C-11CE-ADE5-00AA0044773D");
    virtual HRESULT Initialize() = 0;
    virtual HRESULT Uninitialize() = 0;

protected:
    ~IDBInitialize() = default;
};

struct IDBCreateSession : IUnknown {
    static constexpr IID iid = MakeGuid("0C733A5D-2A1C-11CE-ADE5-00AA0044773D");
    virtual HRESULT CreateSession(IUnknown* outer, REFIID riid, IUnknown** session) = 0;

protected:
    ~IDBCreateSession() = default;
};

struct IOpenRowset : IUnknown {
    static constexpr IID iid = MakeGuid("0C733A69-2A1C-11CE-ADE5-00AA0044773D");
    // The table is named by a DBID, normally of kind DBKIND_NAME. The properties have to be given
    // here because they decide what the rowset can do, such as whether it offers IRowsetChange.
    virtual HRESULT OpenRowset(IUnknown* outer, DBID* tableId, DBID* indexId, REFIID riid, ULONG propertySets,
                               DBPROPSET properties[], IUnknown** rowset) = 0;

protected:
    ~IOpenRowset() = default;
};

struct IDBCreateCommand : IUnknown {
    static constexpr IID iid = MakeGuid("0C733A1D-2A1C-11CE-ADE5-00AA0044773D");
    virtual HRESULT CreateCommand(IUnknown* outer, REFIID riid, IUnknown** command) = 0;

protected:
    ~IDBCreateCommand() = default;
};

struct ICommand : IUnknown {
    static constexpr IID iid = MakeGuid("0C733A63-2A1C-11CE-ADE5-00AA0044773D");
    virtual HRESULT Cancel() = 0;
    // *rowset is null when the statement returns no rows.
    virtual HRESULT Execute(IUnknown* outer, REFIID riid, DBPARAMS* params, DBROWCOUNT* rowsAffected,
                            IUnknown** rowset) = 0;
    virtual HRESULT GetDBSession(REFIID riid, IUnknown** session) = 0;

protected:
    ~ICommand() = default;
};

struct ICommandText : ICommand {
    using BaseInterface = ICommand;
    // Hides the iid inherited from ICommand. Without it ICommandText::iid would still compile but
    // name ICommand, and a query for it could return a pointer of the wrong interface.
    static constexpr IID iid = MakeGuid("0C733A27-2A1C-11CE-ADE5-00AA0044773D");
    virtual HRESULT GetCommandText(GUID* dialect, LPOLESTR* command) = 0;
    virtual HRESULT SetCommandText(REFGUID dialect, LPCOLESTR command) = 0;

protected:
    ~ICommandText() = default;
};

struct ICommandPrepare : IUnknown {
    static constexpr IID iid = MakeGuid("0C733A26-2A1C-11CE-ADE5-00AA0044773D");
    // expectedRuns is a hint for how much optimising pays off; 0 means the caller does not know.
    // Text must have been set before, otherwise DB_E_NOCOMMAND applies.
    virtual HRESULT Prepare(ULONG expectedRuns) = 0;
    virtual HRESULT Unprepare() = 0;

protected:
    ~ICommandPrepare() = default;
};

struct ICommandWithParameters : IUnknown {
    static constexpr IID iid = MakeGuid("0C733A64-2A1C-11CE-ADE5-00AA0044773D");
    // The arrays come from the task allocator and are the caller's to free.
    virtual HRESULT GetParameterInfo(DB_UPARAMS* count, DBPARAMINFO** info, OLECHAR** namesBuffer) = 0;
    virtual HRESULT MapParameterNames(DB_UPARAMS count, LPCOLESTR names[], DB_LPARAMS ordinals[]) = 0;
    // The arrays run in parallel and need not cover the parameters in order: ordinals {2, 1} makes
    // bindInfo[0] describe the second marker.
    virtual HRESULT SetParameterInfo(DB_UPARAMS count, const DB_UPARAMS ordinals[],
                                     const DBPARAMBINDINFO bindInfo[]) = 0;

protected:
    ~ICommandWithParameters() = default;
};

struct ICommandProperties : IUnknown {
    static constexpr IID iid = MakeGuid("0C733A79-2A1C-11CE-ADE5-00AA0044773D");
    // The result is nested: each set's rgProperties is an allocation of its own, to be freed
    // before the array of sets, after clearing the values in it.
    virtual HRESULT GetProperties(ULONG idSets, const DBPROPIDSET ids[], ULONG* sets,
                                  DBPROPSET** properties) = 0;
    virtual HRESULT SetProperties(ULONG sets, DBPROPSET properties[]) = 0;

protected:
    ~ICommandProperties() = default;
};

struct IAccessor : IUnknown {
    static constexpr IID iid = MakeGuid("0C733A8C-2A1C-11CE-ADE5-00AA0044773D");
    virtual HRESULT AddRefAccessor(HACCESSOR accessor, DBREFCOUNT* references) = 0;
    // The handle starts with one reference, which ReleaseAccessor gives back. The bindings
    // describe offsets only, so one accessor serves any number of rows or buffers of the same
    // layout.
    virtual HRESULT CreateAccessor(DBACCESSORFLAGS flags, DBCOUNTITEM count, const DBBINDING bindings[],
                                   DBLENGTH rowSize, HACCESSOR* accessor, DBBINDSTATUS status[]) = 0;
    virtual HRESULT GetBindings(HACCESSOR accessor, DBACCESSORFLAGS* flags, DBCOUNTITEM* count,
                                DBBINDING** bindings) = 0;
    virtual HRESULT ReleaseAccessor(HACCESSOR accessor, DBREFCOUNT* references) = 0;

protected:
    ~IAccessor() = default;
};

struct IRowset : IUnknown {
    static constexpr IID iid = MakeGuid("0C733A7C-2A1C-11CE-ADE5-00AA0044773D");
    virtual HRESULT AddRefRows(DBCOUNTITEM count, const HROW rows[], DBREFCOUNT references[],
                               DBROWSTATUS status[]) = 0;
    // Copies the bound parts of a row already fetched into data and does not move the position, so
    // the same row can be read again with another accessor as long as its handle is held.
    virtual HRESULT GetData(HROW row, HACCESSOR accessor, void* data) = 0;
    // *rows: the caller's array from the task allocator when it passed null.
    virtual HRESULT GetNextRows(HCHAPTER chapter, DBROWOFFSET offset, DBROWCOUNT count, DBCOUNTITEM* obtained,
                                HROW** rows) = 0;
    // Every row obtained from GetNextRows holds a reference that has to be returned here. Freeing
    // the array of handles does not release the rows.
    virtual HRESULT ReleaseRows(DBCOUNTITEM count, const HROW rows[], DBROWOPTIONS options[],
                                DBREFCOUNT references[], DBROWSTATUS status[]) = 0;
    virtual HRESULT RestartPosition(HCHAPTER chapter) = 0;

protected:
    ~IRowset() = default;
};

struct IRowsetChange : IUnknown {
    static constexpr IID iid = MakeGuid("0C733A05-2A1C-11CE-ADE5-00AA0044773D");
    virtual HRESULT DeleteRows(HCHAPTER chapter, DBCOUNTITEM count, const HROW rows[],
                               DBROWSTATUS status[]) = 0;
    // Only the columns bound in the accessor are changed; data is laid out as for GetData, but
    // read instead of written.
    virtual HRESULT SetData(HROW row, HACCESSOR accessor, void* data) = 0;
    virtual HRESULT InsertRow(HCHAPTER chapter, HACCESSOR accessor, void* data, HROW* row) = 0;

protected:
    ~IRowsetChange() = default;
};

struct IColumnsInfo : IUnknown {
    static constexpr IID iid = MakeGuid("0C733A11-2A1C-11CE-ADE5-00AA0044773D");
    // *info and *strings come from the task allocator; the names point into *strings.
    virtual HRESULT GetColumnInfo(DBORDINAL* count, DBCOLUMNINFO** info, OLECHAR** strings) = 0;
    virtual HRESULT MapColumnIDs(DBORDINAL count, const DBID ids[], DBORDINAL ordinals[]) = 0;

protected:
    ~IColumnsInfo() = default;
};

inline constexpr GUID DBSCHEMA_TABLES = MakeGuid("C8B52229-5CF3-11CE-ADE5-00AA0044773D");
inline constexpr GUID DBSCHEMA_COLUMNS = MakeGuid("C8B52214-5CF3-11CE-ADE5-00AA0044773D");
inline constexpr GUID DBSCHEMA_INDEXES = MakeGuid("C8B5221E-5CF3-11CE-ADE5-00AA0044773D");

// Restrictions go by position, so one further back needs the places before it filled with
// VT_EMPTY. To list the indexes of table orders in schema public, pass five: empty, "public",
// empty, empty, "orders"; with a count of 4 the table would not be seen.
struct IDBSchemaRowset : IUnknown {
    static constexpr IID iid = MakeGuid("0C733A7B-2A1C-11CE-ADE5-00AA0044773D");
    // Restrictions are VT_BSTR values (VT_EMPTY for none): catalog, schema, table and, for
    // DBSCHEMA_TABLES, the table type, for DBSCHEMA_COLUMNS, the column name; for DBSCHEMA_INDEXES
    // catalog, schema, index name, type (not used) and table.
    virtual HRESULT GetRowset(IUnknown* outer, REFGUID schema, ULONG restrictionCount,
                              const VARIANT restrictions[], REFIID riid, ULONG propertySets,
                              DBPROPSET properties[], IUnknown** rowset) = 0;
    // The arrays come from the task allocator.
    virtual HRESULT GetSchemas(ULONG* count, GUID** schemas, ULONG** restrictionSupport) = 0;

protected:
    ~IDBSchemaRowset() = default;
};

// One failure can leave several records, numbered from 0 with the last one added first. A caller
// gets the count from GetRecordCount, then asks for records 0 to count - 1.
struct IErrorRecords : IUnknown {
    static constexpr IID iid = MakeGuid("0C733A67-2A1C-11CE-ADE5-00AA0044773D");
    virtual HRESULT AddErrorRecord(ERRORINFO* info, DWORD lookupId, void* parameters, IUnknown* customError,
                                   DWORD dynamicErrorId) = 0;
    // Gives the codes of a record, with the provider's native error number in dwMinor; the text
    // comes from the IErrorInfo that GetErrorInfo returns, which the caller must release.
    virtual HRESULT GetBasicErrorInfo(ULONG record, ERRORINFO* info) = 0;
    virtual HRESULT GetCustomErrorObject(ULONG record, REFIID riid, IUnknown** object) = 0;
    virtual HRESULT GetErrorInfo(ULONG record, LCID locale, IErrorInfo** info) = 0;
    virtual HRESULT GetErrorParameters(ULONG record, void* parameters) = 0;
    virtual HRESULT GetRecordCount(ULONG* records) = 0;

protected:
    ~IErrorRecords() = default;
};

namespace vlm {
// The class object of the initialisation service, which the class registry serves for
// CLSID_MSDAINITIALIZE.
HRESULT GetDataInitializeClassObject(REFIID iid, void** out);
} // namespace vlm
