// Extended MAPI as its callers see it: property tags and types, property values, rows and row sets,
// entry identifiers, result codes and flags with their published values, the interfaces in their
// published slot order, and the entry points a client library exports. Callers never link a MAPI
// library: they load one and take its entry points by name (the *_PROC types below).
//
// Parameter types that nobody here fills in (restrictions, notifications, progress objects,
// recipient lists for ModifyRecipients) are declared but left incomplete.
#pragma once

#include "platform/com/Stream.h"
#include "platform/win32/WindowTypes.h"

using FLAGS = ULONG;
using LPBYTE = BYTE*;

// ---- Property tags and types ----

constexpr ULONG PROP_TYPE(ULONG tag) {
    // The low 16 bits are the type: PR_SUBJECT, 0x0037001E, gives 0x001E, which is PT_STRING8.
    return tag & 0xFFFF;
}
constexpr ULONG PROP_ID(ULONG tag) {
    // The high 16 bits are the id: PR_SUBJECT gives 0x0037. Two tags with the same id and
    // different types compare equal here.
    return tag >> 16;
}
constexpr ULONG PROP_TAG(ULONG type, ULONG id) {
    // type is not masked, so it must fit in 16 bits or its upper bits are mixed into the id.
    // PROP_TAG(PT_STRING8, 0x3001) gives 0x3001001E, PR_DISPLAY_NAME.
    return (id << 16) | type;
}
constexpr ULONG CHANGE_PROP_TYPE(ULONG tag, ULONG type) {
    // Keeps the id and swaps the type: PR_SUBJECT with PT_ERROR becomes 0x0037000A, the tag form
    // that marks a property which could not be read.
    return (tag & 0xFFFF0000u) | type;
}

// The type half of a tag decides which member of PV holds the value. PT_UNSPECIFIED in a request
// leaves the choice of type to the provider.
inline constexpr ULONG PT_UNSPECIFIED = 0x0000;
inline constexpr ULONG PT_NULL = 0x0001;
inline constexpr ULONG PT_I2 = 0x0002;
inline constexpr ULONG PT_LONG = 0x0003;
inline constexpr ULONG PT_R4 = 0x0004;
inline constexpr ULONG PT_DOUBLE = 0x0005;
inline constexpr ULONG PT_CURRENCY = 0x0006;
inline constexpr ULONG PT_APPTIME = 0x0007;
// The value is a result code in Value.err, not data, so the type must be looked at before the
// value is used.
inline constexpr ULONG PT_ERROR = 0x000A;
// The value is the 16-bit member b; the other bytes of the union carry no meaning for it.
inline constexpr ULONG PT_BOOLEAN = 0x000B;
inline constexpr ULONG PT_OBJECT = 0x000D;
inline constexpr ULONG PT_I8 = 0x0014;
// Text in 8-bit units through lpszA; PT_UNICODE is text in 16-bit units through lpszW. Taking one
// for the other misreads the string.
inline constexpr ULONG PT_STRING8 = 0x001E;
inline constexpr ULONG PT_UNICODE = 0x001F;
inline constexpr ULONG PT_SYSTIME = 0x0040;
inline constexpr ULONG PT_CLSID = 0x0048;
// Counted bytes in Value.bin. They may contain zero bytes, so string functions cannot measure or
// copy them.
inline constexpr ULONG PT_BINARY = 0x0102;

// The low half 0x0102 makes this PT_BINARY. Identifiers built by EntryIdOfPath begin with four
// zero bytes, so the length has to come from bin.cb.
inline constexpr ULONG PR_ENTRYID = 0x0FFF0102;
inline constexpr ULONG PR_OBJECT_TYPE = 0x0FFE0003;
// The text tags in this list end in 001E and so name 8-bit strings.
// CHANGE_PROP_TYPE(PR_DISPLAY_NAME, PT_UNICODE) gives 0x3001001F for the wide form.
inline constexpr ULONG PR_DISPLAY_NAME = 0x3001001E;
inline constexpr ULONG PR_DISPLAY_NAME_A = PR_DISPLAY_NAME;
inline constexpr ULONG PR_EMAIL_ADDRESS = 0x3003001E;
inline constexpr ULONG PR_ADDRTYPE = 0x3002001E;
inline constexpr ULONG PR_SMTP_ADDRESS = 0x39FE001E;
inline constexpr ULONG PR_RECIPIENT_TYPE = 0x0C150003;
inline constexpr ULONG PR_ROWID = 0x30000003;

inline constexpr ULONG PR_TRANSPORT_MESSAGE_HEADERS = 0x007D001E;
inline constexpr ULONG PR_BODY = 0x1000001E;
// Declared as an 8-bit string. The id 0x1013 is also widely used with PT_BINARY for the same body,
// so a test on the full tag misses that form.
inline constexpr ULONG PR_BODY_HTML = 0x1013001E;
inline constexpr ULONG PR_SUBJECT = 0x0037001E;
// Type 0x0040, so the value is the FILETIME in Value.ft, counted in UTC and not in local time.
inline constexpr ULONG PR_MESSAGE_DELIVERY_TIME = 0x0E060040;
// A set of bits, tested with masks such as MSGFLAG_READ and not by equality.
inline constexpr ULONG PR_MESSAGE_FLAGS = 0x0E070003;
inline constexpr ULONG PR_MESSAGE_SIZE = 0x0E080003;
// Holds the MSGSTATUS_ bits. Their numbers overlap those of PR_MESSAGE_FLAGS, where 0x1 means read
// while here it means highlighted, so the two values must not be mixed.
inline constexpr ULONG PR_MSG_STATUS = 0x0E170003;
// The sent-representing group names the person on whose behalf a message was sent; the sender
// group below names the one who sent it. They differ for delegates.
inline constexpr ULONG PR_SENT_REPRESENTING_ENTRYID = 0x00410102;
inline constexpr ULONG PR_SENT_REPRESENTING_NAME = 0x0042001E;
inline constexpr ULONG PR_SENT_REPRESENTING_ADDRTYPE = 0x0064001E;
inline constexpr ULONG PR_SENT_REPRESENTING_EMAIL_ADDRESS = 0x0065001E;
inline constexpr ULONG PR_SENDER_NAME = 0x0C1A001E;
inline constexpr ULONG PR_SENDER_ADDRTYPE = 0x0C1E001E;
inline constexpr ULONG PR_SENDER_EMAIL_ADDRESS = 0x0C1F001E;

// The number OpenAttach and DeleteAttach take. It identifies an attachment within its message and
// is not a row index in the attachment table.
inline constexpr ULONG PR_ATTACH_NUM = 0x0E210003;
inline constexpr ULONG PR_ATTACH_METHOD = 0x37050003;
inline constexpr ULONG PR_ATTACH_LONG_FILENAME = 0x3707001E;
inline constexpr ULONG PR_ATTACH_FILENAME = 0x3704001E;
// Shares id 0x3701 with PR_ATTACH_DATA_OBJ and differs in type alone (0x0102 against 0x000D), so
// PROP_ID cannot tell the two apart.
inline constexpr ULONG PR_ATTACH_DATA_BIN = 0x37010102;
inline constexpr ULONG PR_ATTACH_DATA_OBJ = 0x3701000D;

inline constexpr ULONG PR_FOLDER_TYPE = 0x36010003;
// Type 0x000B: a yes or no in Value.b, not a number of subfolders.
inline constexpr ULONG PR_SUBFOLDERS = 0x360A000B;
inline constexpr ULONG PR_CONTENT_COUNT = 0x36020003;
// This tag and the folder tags after it are PT_BINARY identifiers. Pass bin.cb and bin.lpb to
// OpenEntry to reach the folder they name.
inline constexpr ULONG PR_IPM_SUBTREE_ENTRYID = 0x35E00102;
inline constexpr ULONG PR_IPM_OUTBOX_ENTRYID = 0x35E20102;
inline constexpr ULONG PR_IPM_WASTEBASKET_ENTRYID = 0x35E30102;
inline constexpr ULONG PR_IPM_SENTMAIL_ENTRYID = 0x35E40102;
inline constexpr ULONG PR_VIEWS_ENTRYID = 0x35E50102;
inline constexpr ULONG PR_COMMON_VIEWS_ENTRYID = 0x35E60102;
inline constexpr ULONG PR_FINDER_ENTRYID = 0x35E70102;
inline constexpr ULONG PR_IPM_APPOINTMENT_ENTRYID = 0x36D00102;
inline constexpr ULONG PR_IPM_CONTACT_ENTRYID = 0x36D10102;
inline constexpr ULONG PR_IPM_JOURNAL_ENTRYID = 0x36D20102;
inline constexpr ULONG PR_IPM_NOTE_ENTRYID = 0x36D30102;
inline constexpr ULONG PR_IPM_TASK_ENTRYID = 0x36D40102;
inline constexpr ULONG PR_IPM_DRAFTS_ENTRYID = 0x36D70102;

// ATTACH_METHOD values.
inline constexpr LONG NO_ATTACHMENT = 0;
// The content is in the attachment itself, under PR_ATTACH_DATA_BIN. The reference methods below
// name a file instead.
inline constexpr LONG ATTACH_BY_VALUE = 1;
inline constexpr LONG ATTACH_BY_REFERENCE = 2;
inline constexpr LONG ATTACH_BY_REF_RESOLVE = 3;
inline constexpr LONG ATTACH_BY_REF_ONLY = 4;
// The content is a message, opened with OpenProperty on PR_ATTACH_DATA_OBJ and not read as bytes.
inline constexpr LONG ATTACH_EMBEDDED_MSG = 5;
inline constexpr LONG ATTACH_OLE = 6;

// ---- Result codes ----

inline constexpr HRESULT MAPI_E_CALL_FAILED = MakeHResult(0x80004005);
// The top bit of an HRESULT marks failure, so the MAPI_E_ codes are negative as signed numbers.
// Several, this one included, equal the general COM codes and can come from layers below MAPI.
inline constexpr HRESULT MAPI_E_NOT_ENOUGH_MEMORY = MakeHResult(0x8007000E);
inline constexpr HRESULT MAPI_E_INVALID_PARAMETER = MakeHResult(0x80070057);
inline constexpr HRESULT MAPI_E_INTERFACE_NOT_SUPPORTED = MakeHResult(0x80004002);
inline constexpr HRESULT MAPI_E_NO_ACCESS = MakeHResult(0x80070005);
inline constexpr HRESULT MAPI_E_NO_SUPPORT = MakeHResult(0x80040102);
inline constexpr HRESULT MAPI_E_UNKNOWN_FLAGS = MakeHResult(0x80040106);
inline constexpr HRESULT MAPI_E_INVALID_ENTRYID = MakeHResult(0x80040107);
inline constexpr HRESULT MAPI_E_INVALID_OBJECT = MakeHResult(0x80040108);
inline constexpr HRESULT MAPI_E_NOT_ENOUGH_RESOURCES = MakeHResult(0x8004010E);
inline constexpr HRESULT MAPI_E_NOT_FOUND = MakeHResult(0x8004010F);
inline constexpr HRESULT MAPI_E_LOGON_FAILED = MakeHResult(0x80040111);
inline constexpr HRESULT MAPI_E_SESSION_LIMIT = MakeHResult(0x80040112);
// The same value under a second name; using both as case labels in one switch does not compile.
inline constexpr HRESULT MAPI_E_TOO_MANY_SESSIONS = MAPI_E_SESSION_LIMIT;
inline constexpr HRESULT MAPI_E_BAD_COLUMN = MakeHResult(0x80040118);
inline constexpr HRESULT MAPI_E_CORRUPT_DATA = MakeHResult(0x8004011B);
inline constexpr HRESULT MAPI_E_NOT_INITIALIZED = MakeHResult(0x80040605);
// The top bit is clear, so this is a success code and a failure test lets it through. After
// GetProps the caller still has to check each returned tag for PT_ERROR.
inline constexpr HRESULT MAPI_W_ERRORS_RETURNED = MakeHResult(0x00040380);

// ---- Flags ----

inline constexpr ULONG MAPI_INIT_VERSION = 0;
inline constexpr ULONG MAPI_MULTITHREAD_NOTIFICATIONS = 0x00000001;
// Asks MAPIInitialize not to initialize COM, for threads whose COM state the caller manages.
inline constexpr ULONG MAPI_NO_COINIT = 0x00000008;

// Flag values are reused between calls: 0x1 is also MAPI_MODIFY, AB_NO_DIALOG and MESSAGE_MOVE. A
// flag has its meaning only together with the method it is passed to.
inline constexpr FLAGS MAPI_LOGON_UI = 0x00000001;
inline constexpr FLAGS MAPI_NEW_SESSION = 0x00000002;
inline constexpr FLAGS MAPI_EXTENDED = 0x00000020;
inline constexpr FLAGS MAPI_USE_DEFAULT = 0x00000040;

inline constexpr FLAGS MAPI_MODIFY = 0x00000001;
// Lets an open call succeed before the object has been reached; the failure may then surface at a
// later call on that object.
inline constexpr FLAGS MAPI_DEFERRED_ERRORS = 0x00000008;
inline constexpr FLAGS MAPI_BEST_ACCESS = 0x00000010;
// Says that strings are wide although the parameters are declared LPSTR. The cast is left to the
// caller, and a mismatch is not caught by the compiler.
inline constexpr FLAGS MAPI_UNICODE = 0x80000000;
inline constexpr FLAGS AB_NO_DIALOG = 0x00000001;

// For CopyMessages and CopyFolder: with it the source is removed after copying, without it the
// source stays.
inline constexpr FLAGS MESSAGE_MOVE = 0x00000001;
// Reverses SetReadFlag and SetReadFlags. Flags of 0 are not a no-op there: they mark the message
// read.
inline constexpr FLAGS CLEAR_READ_FLAG = 0x00000004;
inline constexpr ULONG MSGFLAG_READ = 0x00000001;
// Status bits for SetMessageStatus, which takes new bits and a mask. To hide a message, pass 4 and
// mask 4; to show it again, 0 and mask 4. Bits outside the mask keep their state.
inline constexpr ULONG MSGSTATUS_HIGHLIGHTED = 0x00000001;
inline constexpr ULONG MSGSTATUS_TAGGED = 0x00000002;
inline constexpr ULONG MSGSTATUS_HIDDEN = 0x00000004;
inline constexpr ULONG MSGSTATUS_DELMARKED = 0x00000008;

// Kinds reported through lpulObjType and PR_OBJECT_TYPE. They are numbers, not bits: MAPI_FOLDER,
// 3, equals MAPI_STORE | MAPI_ADDRBOOK, so compare with "==".
inline constexpr ULONG MAPI_STORE = 1;
inline constexpr ULONG MAPI_ADDRBOOK = 2;
inline constexpr ULONG MAPI_FOLDER = 3;
inline constexpr ULONG MAPI_ABCONT = 4;
inline constexpr ULONG MAPI_MESSAGE = 5;
inline constexpr ULONG MAPI_MAILUSER = 6;
inline constexpr ULONG MAPI_ATTACH = 7;

// Zero is a real folder type, so it cannot double as a sign that the property was absent.
inline constexpr ULONG FOLDER_ROOT = 0;
inline constexpr ULONG FOLDER_GENERIC = 1;
inline constexpr ULONG FOLDER_SEARCH = 2;

// Zero too, so a zero-filled SSortOrder sorts upwards.
inline constexpr ULONG TABLE_SORT_ASCEND = 0;
inline constexpr ULONG TABLE_SORT_DESCEND = 1;

using BOOKMARK = ULONG;
// These three positions exist in any table and are not released; FreeBookmark is for those made by
// CreateBookmark.
inline constexpr BOOKMARK BOOKMARK_BEGINNING = 0;
inline constexpr BOOKMARK BOOKMARK_CURRENT = 1;
inline constexpr BOOKMARK BOOKMARK_END = 2;

// ---- Values ----

struct SBinary {
    // Length in bytes. lpb has no terminator and must not be read past it.
    ULONG cb;
    LPBYTE lpb;
};

// Nothing in the union records which member was written. The tag in the SPropValue around it is
// the sole guide, so tag and member have to be set together.
union PV {
    SHORT i;
    LONG l;
    ULONG ul;
    float flt;
    double dbl;
    // A 16-bit member for PT_BOOLEAN. Reading such a value through l or ul takes in two bytes that
    // were not set.
    USHORT b;
    CY cur;
    double at;
    FILETIME ft;
    // The union holds just the pointer. The text lies elsewhere, for property arrays from GetProps
    // in the same buffer, so it must be copied before that buffer is freed.
    LPSTR lpszA;
    SBinary bin;
    // char16_t fixes the unit at 16 bits; wchar_t is wider on some platforms and would step
    // wrongly through the text.
    char16_t* lpszW;
    GUID* lpguid;
    LARGE_INTEGER li;
    SCODE err;
    LONG x;
};

// One property with its tag. The returned tag can differ from the requested one, as when its type
// turns into PT_ERROR, so read PROP_TYPE(ulPropTag) before Value.
struct SPropValue {
    ULONG ulPropTag;
    // Fills the gap after the tag so that Value starts at offset 8, as its eight-byte members
    // need. It carries no data.
    ULONG dwAlignPad;
    PV Value;
};
using LPSPropValue = SPropValue*;

// Arrays declared with one element and allocated with as many as their count says.
struct SPropTagArray {
    // The number of tags that follow. For n tags, allocate the offset of aulPropTag plus n times
    // sizeof(ULONG); sizeof the struct has room for one.
    ULONG cValues;
    ULONG aulPropTag[1];
};
using LPSPropTagArray = SPropTagArray*;

// A tag array of N tags, for arrays built on the stack.
template <ULONG N> struct SizedSPropTagArray {
    // Preset to N. It may be lowered to use fewer tags, but raising it makes readers run past the
    // array.
    ULONG cValues = N;
    ULONG aulPropTag[N];
    // Works because the members lie in the same order as in SPropTagArray. The pointer refers to
    // this object, so it must not outlive it.
    LPSPropTagArray Get() { return reinterpret_cast<LPSPropTagArray>(this); }
};

// One table row. lpProps points to a separate property array of cValues entries, in the order set
// by SetColumns.
struct SRow {
    // Keeps the row in step with the layout of an address list entry, which has a reserved field
    // here, and puts lpProps on an eight-byte boundary.
    ULONG ulAdrEntryPad;
    ULONG cValues;
    LPSPropValue lpProps;
};
using LPSRow = SRow*;

// A row set as QueryRows returns it. By MAPI convention the property array of a row is its own
// allocation, so free each lpProps before the set; freeing the set alone leaks them.
struct SRowSet {
    ULONG cRows;
    // On 64-bit builds the pointer inside SRow moves this array to offset 8. Compute allocation
    // sizes from the offset of aRow, not from sizeof(ULONG).
    SRow aRow[1];
};
using LPSRowSet = SRowSet*;

struct SSortOrder {
    ULONG ulPropTag;
    ULONG ulOrder;
};
// Keys for SortTable, the first entry of aSort being the primary one. The leading cCategories
// entries also form group headings, so cCategories must not exceed cSorts; a plain sort leaves it
// and cExpanded at 0.
struct SSortOrderSet {
    ULONG cSorts;
    ULONG cCategories;
    ULONG cExpanded;
    SSortOrder aSort[1];
};
using LPSSortOrderSet = SSortOrderSet*;

// A variable-length identifier that does not hold its own length, so it travels with a separate
// byte count. sizeof(ENTRYID) is not that count: the path "A/B" takes 4 + 3 = 7 bytes.
struct ENTRYID {
    // PathOfEntryId refuses an identifier unless these four bytes are zero.
    BYTE abFlags[4];
    BYTE ab[1];
};
using LPENTRYID = ENTRYID*;

// A counted list of identifiers, used to name several messages in one call. The entries point to
// their bytes, so those must stay alive until the call returns.
struct ENTRYLIST {
    ULONG cValues;
    SBinary* lpbin;
};
using LPENTRYLIST = ENTRYLIST*;
using SBinaryArray = ENTRYLIST;

struct MAPIERROR {
    ULONG ulVersion;
    LPSTR lpszError;
    LPSTR lpszComponent;
    ULONG ulLowLevelError;
    ULONG ulContext;
};
using LPMAPIERROR = MAPIERROR*;

// Optional argument of MAPIInitialize. ulVersion is MAPI_INIT_VERSION and ulFlags takes the flags
// declared beside it, such as MAPI_NO_COINIT.
struct MAPIINIT_0 {
    ULONG ulVersion;
    ULONG ulFlags;
};

// Declared so that pointers to it can appear in signatures. Code including this header can pass or
// compare such a pointer but cannot look inside or take the size.
struct SPropProblemArray;
using LPSPropProblemArray = SPropProblemArray*;
struct SRestriction;
using LPSRestriction = SRestriction*;
struct MAPINAMEID;
using LPMAPINAMEID = MAPINAMEID*;
struct ADRLIST;
using LPADRLIST = ADRLIST*;
struct ADRPARM;
using LPADRPARM = ADRPARM*;
struct FlagList;
using LPFlagList = FlagList*;
struct NOTIFKEY;
using LPNOTIFKEY = NOTIFKEY*;
struct IMAPIAdviseSink;
using LPMAPIADVISESINK = IMAPIAdviseSink*;
struct IMAPIProgress;
using LPMAPIPROGRESS = IMAPIProgress*;
struct IProfSect;
using LPPROFSECT = IProfSect*;
struct IProviderAdmin;
using LPSERVICEADMIN = IUnknown*;
struct IMAPIViewContext;
using LPCIID = const IID*;
using LPGUID = GUID*;
using LPCIIDArray = const IID*;
using LPMAPIFORMINFO = IUnknown*;
using LPMAPIFORMCONTAINER = IUnknown*;

// ---- Interfaces ----

inline constexpr IID IID_IMAPISession = MakeGuid("00020300-0000-0000-C000-000000000046");
// The MAPI identifiers here differ in the first group alone, so a slip in one digit names another
// interface rather than an unknown one.
inline constexpr IID IID_IMAPITable = MakeGuid("00020301-0000-0000-C000-000000000046");
inline constexpr IID IID_IMAPIProp = MakeGuid("00020303-0000-0000-C000-000000000046");
inline constexpr IID IID_IMsgStore = MakeGuid("00020306-0000-0000-C000-000000000046");
inline constexpr IID IID_IMessage = MakeGuid("00020307-0000-0000-C000-000000000046");
inline constexpr IID IID_IAttachment = MakeGuid("00020308-0000-0000-C000-000000000046");
inline constexpr IID IID_IAddrBook = MakeGuid("00020309-0000-0000-C000-000000000046");
inline constexpr IID IID_IMailUser = MakeGuid("0002030A-0000-0000-C000-000000000046");
inline constexpr IID IID_IMAPIContainer = MakeGuid("0002030B-0000-0000-C000-000000000046");
inline constexpr IID IID_IMAPIFolder = MakeGuid("0002030C-0000-0000-C000-000000000046");

// A cursor over rows. Columns, sort order, restriction and current position belong to the table
// object, so two users of one pointer disturb each other. The order of the virtual methods is the
// binary contract: inserting, removing or moving one sends callers to the wrong slot.
struct IMAPITable : IUnknown {
    // A static member takes no space in the object and no slot in the method table, so it leaves
    // the binary layout alone.
    static constexpr IID iid = IID_IMAPITable;
    // Gives details on a failure code this same object returned earlier; ask before making further
    // calls on it.
    virtual HRESULT GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) = 0;
    virtual HRESULT Advise(ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink, ULONG* lpulConnection) = 0;
    virtual HRESULT Unadvise(ULONG ulConnection) = 0;
    virtual HRESULT GetStatus(ULONG* lpulTableStatus, ULONG* lpulTableType) = 0;
    // Sets which properties a row carries and in what order. Code that reads lpProps by index
    // depends on this order, so change the tag array and the indexes together.
    virtual HRESULT SetColumns(LPSPropTagArray lpPropTagArray, ULONG ulFlags) = 0;
    virtual HRESULT QueryColumns(ULONG ulFlags, LPSPropTagArray* lpPropTagArray) = 0;
    virtual HRESULT GetRowCount(ULONG ulFlags, ULONG* lpulCount) = 0;
    // Moves by a signed number of rows from bkOrigin; negative counts go backwards. lplRowsSought
    // reports how far the move got, which is less at either end of the table.
    virtual HRESULT SeekRow(BOOKMARK bkOrigin, LONG lRowCount, LONG* lplRowsSought) = 0;
    // The position is a fraction of the table: 1 and 2 go to about the middle. The denominator
    // must not be 0.
    virtual HRESULT SeekRowApprox(ULONG ulNumerator, ULONG ulDenominator) = 0;
    virtual HRESULT QueryPosition(ULONG* lpulRow, ULONG* lpulNumerator, ULONG* lpulDenominator) = 0;
    virtual HRESULT FindRow(LPSRestriction lpRestriction, BOOKMARK bkOrigin, ULONG ulFlags) = 0;
    // A null restriction removes the filter and brings the hidden rows back.
    virtual HRESULT Restrict(LPSRestriction lpRestriction, ULONG ulFlags) = 0;
    virtual HRESULT CreateBookmark(BOOKMARK* lpbkPosition) = 0;
    virtual HRESULT FreeBookmark(BOOKMARK bkPosition) = 0;
    // Sorting puts the position back at the start, so sort before reading rows and not in the
    // middle of a loop.
    virtual HRESULT SortTable(LPSSortOrderSet lpSortCriteria, ULONG ulFlags) = 0;
    virtual HRESULT QuerySortOrder(LPSSortOrderSet* lppSortCriteria) = 0;
    // Reads from the current position and moves past what it returned; a negative count reads
    // backwards. Fewer rows than asked for is no error. A reading loop ends when cRows is 0, and
    // that empty set still has to be freed.
    virtual HRESULT QueryRows(LONG lRowCount, ULONG ulFlags, LPSRowSet* lppRows) = 0;
    virtual HRESULT Abort() = 0;
    virtual HRESULT ExpandRow(ULONG cbInstanceKey, LPBYTE pbInstanceKey, ULONG ulRowCount, ULONG ulFlags,
                              LPSRowSet* lppRows, ULONG* lpulMoreRows) = 0;
    virtual HRESULT CollapseRow(ULONG cbInstanceKey, LPBYTE pbInstanceKey, ULONG ulFlags,
                                ULONG* lpulRowCount) = 0;
    virtual HRESULT WaitForCompletion(ULONG ulFlags, ULONG ulTimeout, ULONG* lpulTableStatus) = 0;
    // The state is an opaque block meant to be handed back to SetCollapseState, not interpreted.
    virtual HRESULT GetCollapseState(ULONG ulFlags, ULONG cbInstanceKey, LPBYTE lpbInstanceKey,
                                     ULONG* lpcbCollapseState, LPBYTE* lppbCollapseState) = 0;
    virtual HRESULT SetCollapseState(ULONG ulFlags, ULONG cbCollapseState, LPBYTE pbCollapseState,
                                     BOOKMARK* lpbkLocation) = 0;

protected:
    // Protected and not virtual: deleting through an interface pointer does not compile, and no
    // extra slot enters the method table. Objects go away through Release.
    ~IMAPITable() = default;
};
using LPMAPITABLE = IMAPITable*;

// The property access shared by messages, folders, stores and other objects. Its slots come before
// those of the interfaces derived from it, so a change here shifts them too.
struct IMAPIProp : IUnknown {
    static constexpr IID iid = IID_IMAPIProp;
    virtual HRESULT GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) = 0;
    // Changes to messages and attachments are kept once this succeeds. Save an attachment first
    // and its message afterwards, since the attachment becomes part of the message with the second
    // save.
    virtual HRESULT SaveChanges(ULONG ulFlags) = 0;
    // lpPropTagArray null asks for every property. A missing one comes back as PT_ERROR with
    // MAPI_E_NOT_FOUND (and the call answers MAPI_W_ERRORS_RETURNED); the array is one buffer.
    virtual HRESULT GetProps(LPSPropTagArray lpPropTagArray, ULONG ulFlags, ULONG* lpcValues,
                             LPSPropValue* lppPropArray) = 0;
    virtual HRESULT GetPropList(ULONG ulFlags, LPSPropTagArray* lppPropTagArray) = 0;
    // For values that are objects or too large for GetProps. lpiid chooses the interface, such as
    // a stream for PR_BODY or IMessage for PR_ATTACH_DATA_OBJ; the caller releases the result.
    virtual HRESULT OpenProperty(ULONG ulPropTag, LPCIID lpiid, ULONG ulInterfaceOptions, ULONG ulFlags,
                                 IUnknown** lppUnk) = 0;
    // Single properties can be refused while the call as a whole succeeds. Those refusals are
    // reported through lppProblems, so the result code alone does not prove that each value was
    // stored.
    virtual HRESULT SetProps(ULONG cValues, LPSPropValue lpPropArray, LPSPropProblemArray* lppProblems) = 0;
    virtual HRESULT DeleteProps(LPSPropTagArray lpPropTagArray, LPSPropProblemArray* lppProblems) = 0;
    // Copies everything except the listed tags and interfaces. CopyProps works the other way round
    // and copies just the listed tags.
    virtual HRESULT CopyTo(ULONG ciidExclude, LPCIID rgiidExclude, LPSPropTagArray lpExcludeProps,
                           ULONG ulUIParam, LPMAPIPROGRESS lpProgress, LPCIID lpInterface, LPVOID lpDestObj,
                           ULONG ulFlags, LPSPropProblemArray* lppProblems) = 0;
    virtual HRESULT CopyProps(LPSPropTagArray lpIncludeProps, ULONG ulUIParam, LPMAPIPROGRESS lpProgress,
                              LPCIID lpInterface, LPVOID lpDestObj, ULONG ulFlags,
                              LPSPropProblemArray* lppProblems) = 0;
    virtual HRESULT GetNamesFromIDs(LPSPropTagArray* lppPropTags, LPGUID lpPropSetGuid, ULONG ulFlags,
                                    ULONG* lpcPropNames, LPMAPINAMEID** lpppPropNames) = 0;
    // Ids of named properties are assigned per store, so look them up at run time instead of
    // fixing them in code. The returned tags have no type yet; add it with CHANGE_PROP_TYPE before
    // use.
    virtual HRESULT GetIDsFromNames(ULONG cPropNames, LPMAPINAMEID* lppPropNames, ULONG ulFlags,
                                    LPSPropTagArray* lppPropTags) = 0;

protected:
    ~IMAPIProp() = default;
};
using LPMAPIPROP = IMAPIProp*;

struct IMAPIContainer : IMAPIProp {
    using BaseInterface = IMAPIProp;
    // Hides the iid of the base, so T::iid gives the identifier of the interface T itself.
    static constexpr IID iid = IID_IMAPIContainer;
    // Lists the items in the container, such as messages in a folder; GetHierarchyTable lists the
    // containers below it.
    virtual HRESULT GetContentsTable(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
    virtual HRESULT GetHierarchyTable(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
    // Returns a bare IUnknown because the kind is not known beforehand. Check lpulObjType, for
    // example for MAPI_FOLDER or MAPI_MESSAGE, before treating the result as that interface.
    virtual HRESULT OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
                              ULONG* lpulObjType, IUnknown** lppUnk) = 0;
    virtual HRESULT SetSearchCriteria(LPSRestriction lpRestriction, LPENTRYLIST lpContainerList,
                                      ULONG ulSearchFlags) = 0;
    virtual HRESULT GetSearchCriteria(ULONG ulFlags, LPSRestriction* lppRestriction,
                                      LPENTRYLIST* lppContainerList, ULONG* lpulSearchState) = 0;

protected:
    ~IMAPIContainer() = default;
};

struct IMAPIFolder : IMAPIContainer {
    using BaseInterface = IMAPIContainer;
    static constexpr IID iid = IID_IMAPIFolder;
    // Writing "struct IMessage" here also declares the type, which is defined further down. The
    // new message is not kept in the folder until its SaveChanges succeeds.
    virtual HRESULT CreateMessage(LPCIID lpInterface, ULONG ulFlags, struct IMessage** lppMessage) = 0;
    // lpDestFolder is untyped and lpInterface says what it points to; null stands for IMAPIFolder.
    virtual HRESULT CopyMessages(LPENTRYLIST lpMsgList, LPCIID lpInterface, LPVOID lpDestFolder,
                                 ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) = 0;
    virtual HRESULT CopyFolder(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, LPVOID lpDestFolder,
                               LPSTR lpszNewFolderName, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress,
                               ULONG ulFlags) = 0;
    virtual HRESULT DeleteMessages(LPENTRYLIST lpMsgList, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress,
                                   ULONG ulFlags) = 0;
    // ulFolderType is FOLDER_GENERIC or FOLDER_SEARCH; a root folder comes with its store and is
    // not created this way.
    virtual HRESULT CreateFolder(ULONG ulFolderType, LPSTR lpszFolderName, LPSTR lpszFolderComment,
                                 LPCIID lpInterface, ULONG ulFlags, IMAPIFolder** lppFolder) = 0;
    virtual HRESULT DeleteFolder(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG_PTR ulUIParam,
                                 LPMAPIPROGRESS lpProgress, ULONG ulFlags) = 0;
    virtual HRESULT SetReadFlags(LPENTRYLIST lpMsgList, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress,
                                 ULONG ulFlags) = 0;
    virtual HRESULT GetMessageStatus(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulFlags,
                                     ULONG* lpulMessageStatus) = 0;
    // Changes the bits selected by ulNewStatusMask and returns the former status, which allows the
    // change to be undone.
    virtual HRESULT SetMessageStatus(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulNewStatus,
                                     ULONG ulNewStatusMask, ULONG* lpulOldStatus) = 0;
    virtual HRESULT SaveContentsSort(LPSSortOrderSet lpSortCriteria, ULONG ulFlags) = 0;
    // Removes the contents and keeps the folder itself, unlike DeleteFolder.
    virtual HRESULT EmptyFolder(ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) = 0;

protected:
    ~IMAPIFolder() = default;
};
using LPMAPIFOLDER = IMAPIFolder*;

// Attachments add nothing to IMAPIProp.
struct IAttach : IMAPIProp {
    using BaseInterface = IMAPIProp;
    // The method table matches IMAPIProp, yet the separate identifier lets QueryInterface tell an
    // attachment from other property objects.
    static constexpr IID iid = IID_IAttachment;

protected:
    ~IAttach() = default;
};
using LPATTACH = IAttach*;

// A message: its fields come through the inherited property methods, while attachments and
// recipients are reached through tables.
struct IMessage : IMAPIProp {
    using BaseInterface = IMAPIProp;
    static constexpr IID iid = IID_IMessage;
    // To open an attachment, read PR_ATTACH_NUM from a row and pass it to OpenAttach.
    virtual HRESULT GetAttachmentTable(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
    virtual HRESULT OpenAttach(ULONG ulAttachmentNum, LPCIID lpInterface, ULONG ulFlags,
                               LPATTACH* lppAttach) = 0;
    // Returns the new number along with the object. The attachment needs its own SaveChanges
    // before that of the message.
    virtual HRESULT CreateAttach(LPCIID lpInterface, ULONG ulFlags, ULONG* lpulAttachmentNum,
                                 LPATTACH* lppAttach) = 0;
    virtual HRESULT DeleteAttach(ULONG ulAttachmentNum, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress,
                                 ULONG ulFlags) = 0;
    virtual HRESULT GetRecipientTable(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
    virtual HRESULT ModifyRecipients(ULONG ulFlags, LPADRLIST lpMods) = 0;
    virtual HRESULT SubmitMessage(ULONG ulFlags) = 0;
    virtual HRESULT SetReadFlag(ULONG ulFlags) = 0;

protected:
    ~IMessage() = default;
};
using LPMESSAGE = IMessage*;

// One message store. Its root folder and special folders lead to the messages; objects opened from
// it are released separately.
struct IMsgStore : IMAPIProp {
    using BaseInterface = IMAPIProp;
    static constexpr IID iid = IID_IMsgStore;
    // Registers a sink and returns a connection number, which Unadvise needs to end the
    // registration.
    virtual HRESULT Advise(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulEventMask,
                           LPMAPIADVISESINK lpAdviseSink, ULONG* lpulConnection) = 0;
    virtual HRESULT Unadvise(ULONG ulConnection) = 0;
    // Two different byte strings may name one object, so this is the proper test. The answer is in
    // lpulResult; the returned code just says whether the comparison could be made.
    virtual HRESULT CompareEntryIDs(ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2,
                                    LPENTRYID lpEntryID2, ULONG ulFlags, ULONG* lpulResult) = 0;
    // cbEntryID 0 opens the store's root folder.
    virtual HRESULT OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
                              ULONG* lpulObjType, IUnknown** lppUnk) = 0;
    virtual HRESULT SetReceiveFolder(LPSTR lpszMessageClass, ULONG ulFlags, ULONG cbEntryID,
                                     LPENTRYID lpEntryID) = 0;
    // Finds the folder for incoming messages of a class, matching by class prefix.
    // lppszExplicitClass reports which registered class matched.
    virtual HRESULT GetReceiveFolder(LPSTR lpszMessageClass, ULONG ulFlags, ULONG* lpcbEntryID,
                                     LPENTRYID* lppEntryID, LPSTR* lppszExplicitClass) = 0;
    virtual HRESULT GetReceiveFolderTable(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
    virtual HRESULT StoreLogoff(ULONG* lpulFlags) = 0;
    // This method and those after it serve message submission and transport. Clients seldom call
    // them, but they must keep their slots.
    virtual HRESULT AbortSubmit(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulFlags) = 0;
    virtual HRESULT GetOutgoingQueue(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
    virtual HRESULT SetLockState(LPMESSAGE lpMessage, ULONG ulLockState) = 0;
    virtual HRESULT FinishedMsg(ULONG ulFlags, ULONG cbEntryID, LPENTRYID lpEntryID) = 0;
    // An untyped pointer takes the same room in the call as the real one, so the slot stays
    // compatible.
    virtual HRESULT NotifyNewMail(void* lpNotification) = 0;

protected:
    ~IMsgStore() = default;
};
using LPMDB = IMsgStore*;

// Mail users add nothing to IMAPIProp.
struct IMailUser : IMAPIProp {
    using BaseInterface = IMAPIProp;
    static constexpr IID iid = IID_IMailUser;

protected:
    ~IMailUser() = default;
};
using LPMAILUSER = IMailUser*;

// The address book. Its OpenEntry sits after the IMAPIProp slots, unlike the one in IMAPISession,
// so pointers of the two types cannot stand in for each other.
struct IAddrBook : IMAPIProp {
    using BaseInterface = IMAPIProp;
    static constexpr IID iid = IID_IAddrBook;
    virtual HRESULT OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
                              ULONG* lpulObjType, IUnknown** lppUnk) = 0;
    virtual HRESULT CompareEntryIDs(ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2,
                                    LPENTRYID lpEntryID2, ULONG ulFlags, ULONG* lpulResult) = 0;
    virtual HRESULT Advise(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulEventMask,
                           LPMAPIADVISESINK lpAdviseSink, ULONG* lpulConnection) = 0;
    virtual HRESULT Unadvise(ULONG ulConnection) = 0;
    // Packs name, address type and address into an identifier for a recipient who has no address
    // book entry.
    virtual HRESULT CreateOneOff(LPSTR lpszName, LPSTR lpszAdrType, LPSTR lpszAddress, ULONG ulFlags,
                                 ULONG* lpcbEntryID, LPENTRYID* lppEntryID) = 0;
    virtual HRESULT NewEntry(ULONG_PTR ulUIParam, ULONG ulFlags, ULONG cbEIDContainer,
                             LPENTRYID lpEIDContainer, ULONG cbEIDNewEntryTpl, LPENTRYID lpEIDNewEntryTpl,
                             ULONG* lpcbEIDNewEntry, LPENTRYID* lppEIDNewEntry) = 0;
    // Writes its results into the list passed in rather than returning a new one.
    virtual HRESULT ResolveName(ULONG_PTR ulUIParam, ULONG ulFlags, LPSTR lpszNewEntryTitle,
                                LPADRLIST lpAdrList) = 0;
    virtual HRESULT Address(ULONG_PTR* lpulUIParam, LPADRPARM lpAdrParms, LPADRLIST* lppAdrList) = 0;
    virtual HRESULT Details(ULONG_PTR* lpulUIParam, void* lpfnDismiss, LPVOID lpvDismissContext,
                            ULONG cbEntryID, LPENTRYID lpEntryID, void* lpfButtonCallback,
                            LPVOID lpvButtonContext, LPSTR lpszButtonText, ULONG ulFlags) = 0;
    virtual HRESULT RecipOptions(ULONG_PTR ulUIParam, ULONG ulFlags, void* lpRecip) = 0;
    virtual HRESULT QueryDefaultRecipOpt(LPSTR lpszAdrType, ULONG ulFlags, ULONG* lpcValues,
                                         LPSPropValue* lppOptions) = 0;
    // Returns an allocated identifier with its length; SetPAB takes the same pair back.
    virtual HRESULT GetPAB(ULONG* lpcbEntryID, LPENTRYID* lppEntryID) = 0;
    virtual HRESULT SetPAB(ULONG cbEntryID, LPENTRYID lpEntryID) = 0;
    virtual HRESULT GetDefaultDir(ULONG* lpcbEntryID, LPENTRYID* lppEntryID) = 0;
    virtual HRESULT SetDefaultDir(ULONG cbEntryID, LPENTRYID lpEntryID) = 0;
    virtual HRESULT GetSearchPath(ULONG ulFlags, LPSRowSet* lppSearchPath) = 0;
    virtual HRESULT SetSearchPath(ULONG ulFlags, LPSRowSet lpSearchPath) = 0;
    virtual HRESULT PrepareRecips(ULONG ulFlags, LPSPropTagArray lpPropTagArray, LPADRLIST lpRecipList) = 0;

protected:
    ~IAddrBook() = default;
};
using LPADRBOOK = IAddrBook*;

// The root of a logon: MAPILogonEx yields it, GetMsgStoresTable lists stores, OpenMsgStore opens
// one, and folders and messages follow from there. It derives from IUnknown directly and so has no
// GetProps.
struct IMAPISession : IUnknown {
    static constexpr IID iid = IID_IMAPISession;
    virtual HRESULT GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) = 0;
    // The PR_ENTRYID of a row is what OpenMsgStore expects.
    virtual HRESULT GetMsgStoresTable(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
    virtual HRESULT OpenMsgStore(ULONG_PTR ulUIParam, ULONG cbEntryID, LPENTRYID lpEntryID,
                                 LPCIID lpInterface, ULONG ulFlags, LPMDB* lppMDB) = 0;
    virtual HRESULT OpenAddressBook(ULONG_PTR ulUIParam, LPCIID lpInterface, ULONG ulFlags,
                                    LPADRBOOK* lppAdrBook) = 0;
    virtual HRESULT OpenProfileSection(LPGUID lpUID, LPCIID lpInterface, ULONG ulFlags,
                                       LPPROFSECT* lppProfSect) = 0;
    virtual HRESULT GetStatusTable(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
    virtual HRESULT OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
                              ULONG* lpulObjType, IUnknown** lppUnk) = 0;
    virtual HRESULT CompareEntryIDs(ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2,
                                    LPENTRYID lpEntryID2, ULONG ulFlags, ULONG* lpulResult) = 0;
    virtual HRESULT Advise(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulEventMask,
                           LPMAPIADVISESINK lpAdviseSink, ULONG* lpulConnection) = 0;
    virtual HRESULT Unadvise(ULONG ulConnection) = 0;
    virtual HRESULT MessageOptions(ULONG_PTR ulUIParam, ULONG ulFlags, LPSTR lpszAdrType,
                                   LPMESSAGE lpMessage) = 0;
    virtual HRESULT QueryDefaultMessageOpt(LPSTR lpszAdrType, ULONG ulFlags, ULONG* lpcValues,
                                           LPSPropValue* lppOptions) = 0;
    virtual HRESULT EnumAdrTypes(ULONG ulFlags, ULONG* lpcAdrTypes, LPSTR** lpppszAdrTypes) = 0;
    virtual HRESULT QueryIdentity(ULONG* lpcbEntryID, LPENTRYID* lppEntryID) = 0;
    // Ends the session but does not drop the reference: Release is still needed, and objects
    // opened from the session should be released before this call.
    virtual HRESULT Logoff(ULONG_PTR ulUIParam, ULONG ulFlags, ULONG ulReserved) = 0;
    virtual HRESULT SetDefaultStore(ULONG ulFlags, ULONG cbEntryID, LPENTRYID lpEntryID) = 0;
    // The result is typed as plain IUnknown, so using more than its three methods takes a
    // QueryInterface first.
    virtual HRESULT AdminServices(ULONG ulFlags, LPSERVICEADMIN* lppServiceAdmin) = 0;
    virtual HRESULT ShowForm(ULONG_PTR ulUIParam, LPMDB lpMsgStore, LPMAPIFOLDER lpParentFolder,
                             LPCIID lpInterface, ULONG ulMessageToken, LPMESSAGE lpMessageSent, ULONG ulFlags,
                             ULONG ulMessageStatus, ULONG ulMessageFlags, ULONG ulAccess,
                             LPSTR lpszMessageClass) = 0;
    // Call this before ShowForm, which takes the token produced here as ulMessageToken.
    virtual HRESULT PrepareForm(LPCIID lpInterface, LPMESSAGE lpMessage, ULONG* lpulMessageToken) = 0;

protected:
    ~IMAPISession() = default;
};
using LPMAPISESSION = IMAPISession*;

// ---- Entry points, taken by name from a client library ----

// lpMapiInit: a MAPIINIT_0, or null for version 0 with no flags. Each success is balanced by one
// MAPIUninitialize.
using MAPIINITIALIZE_PROC = HRESULT (*)(LPVOID lpMapiInit);
using MAPIUNINITIALIZE_PROC = void (*)();
using MAPILOGONEX_PROC = HRESULT (*)(ULONG_PTR ulUIParam, LPSTR lpszProfileName, LPSTR lpszPassword,
                                     FLAGS flFlags, LPMAPISESSION* lppSession);
using MAPIALLOCATEBUFFER_PROC = SCODE (*)(ULONG cbSize, LPVOID* lppBuffer);
// A block linked to lpObject (a MAPIAllocateBuffer block): freed when lpObject is freed.
using MAPIALLOCATEMORE_PROC = SCODE (*)(ULONG cbSize, LPVOID lpObject, LPVOID* lppBuffer);
using MAPIFREEBUFFER_PROC = ULONG (*)(LPVOID lpBuffer);
