// VARIANT: the tagged value of automation, with the platform's VARTYPE numbers and conversions.
// Text forms are locale independent ("C"): numbers with up to 15 significant digits (7 for R4)
// and an exponent only below 1E-4 or from 1E+15 ("1E+20", "1.5E-07"), currency with up to four
// decimals, dates as "M/D/YYYY h:mm:ss AM", booleans "True"/"False" only with VARIANT_ALPHABOOL
// (or VARIANT_LOCALBOOL), else "-1"/"0". Text is read with "." as the only decimal point and
// no digit grouping.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Unknown.h"

struct IDispatch;
struct DECIMAL;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_PTR = 26,
    VT_SAFEARRAY = 27,
    VT_CARRAY = 28,
    VT_USERDEFINED = 29,
    VT_LPSTR = 30,
    VT_LPWSTR = 31,
    VT_RECORD = 36,
    VT_VECTOR = 0x1000,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_RESERVED = 0x8000,
    VT_TYPEMASK = 0x0FFF,
};

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        float* pfltVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        void* byref;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
    };
};
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;

// VariantChangeType(Ex) flags.
inline constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
inline constexpr USHORT VARIANT_ALPHABOOL = 0x02;
inline constexpr USHORT VARIANT_NOUSEROVERRIDE = 0x04;
inline constexpr USHORT VARIANT_LOCALBOOL = 0x10;

// VarBstrCmp results and flags.
inline constexpr HRESULT VARCMP_LT = 0;
inline constexpr HRESULT VARCMP_EQ = 1;
inline constexpr HRESULT VARCMP_GT = 2;
inline constexpr HRESULT VARCMP_NULL = 3;
inline constexpr ULONG NORM_IGNORECASE = 0x00000001;

// VarDateFromStr flags.
inline constexpr ULONG VAR_TIMEVALUEONLY = 0x00000001;
inline constexpr ULONG VAR_DATEVALUEONLY = 0x00000002;

void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
// Deep copy: BSTRs and arrays are duplicated, interfaces shared with AddRef. target is cleared first.
HRESULT VariantCopy(VARIANT* target, const VARIANT* source);
// As VariantCopy, following one level of VT_BYREF.
HRESULT VariantCopyInd(VARIANT* target, const VARIANT* source);
// Converts between EMPTY, NULL, the integer types, R4, R8, CY, DATE, BOOL, ERROR, BSTR, DISPATCH
// and UNKNOWN; target may be source (in place). The result is built first, then target is cleared
// and receives it, so on failure target keeps its value. VT_BYREF sources are read through.
// - Integers and CY from R4/R8/DATE/CY/text round half to even; out of range: DISP_E_OVERFLOW.
// - VT_EMPTY gives 0, "" or False. VT_NULL converts only to VT_NULL/VT_EMPTY and nothing else
//   converts to them; VT_ERROR converts only to itself: else DISP_E_TYPEMISMATCH.
// - BOOL: any non-zero number is VARIANT_TRUE; numbers see a BOOL as the I2 it is stored in
//   (True is -1, so True to an unsigned type overflows). Text "True"/"False" in any case or a number.
// - Text forms (see the file comment; lcid is not consulted): unparsable text gives
//   DISP_E_TYPEMISMATCH; numbers accept "&H"/"&O" forms, read as the target's bits ("&HFFFF" is
//   -1 as I2); booleans are "-1"/"0", "True"/"False" with VARIANT_ALPHABOOL or VARIANT_LOCALBOOL.
// - DISPATCH/UNKNOWN to anything else: the value of the default member (DISPID_VALUE, property
//   get, no arguments), converted once more; DISP_E_TYPEMISMATCH with VARIANT_NOVALUEPROP, for a
//   null object or an object without IDispatch; a failed Invoke returns its HRESULT.
//   UNKNOWN <-> DISPATCH by QueryInterface.
// - Arrays convert only to their own type (a deep copy); DISP_E_BADVARTYPE for types not listed.
HRESULT VariantChangeType(VARIANT* target, const VARIANT* source, USHORT flags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANT* target, const VARIANT* source, LCID lcid, USHORT flags, VARTYPE vt);

// OLE dates are days since 12/30/1899; before it the fraction still counts forward in the day
// (-1.25 is 12/29/1899 6:00 AM). Valid 1/1/100 through 12/31/9999, resolved to the nearest second.
// Reads M/D/YYYY, M/D/YY (00-29 are 2000s), YYYY-MM-DD, English month names ("Jan 5 2024",
// "5 January 2024"), times h:mm[:ss] with or without AM/PM, each part alone; the details are
// with vlm::ParseDateText (OleDate.h). DISP_E_TYPEMISMATCH for other text or an invalid day.
HRESULT VarDateFromStr(LPCOLESTR text, LCID lcid, ULONG flags, DATE* out);
// "M/D/YYYY h:mm:ss AM", the day alone at midnight, the time alone on 12/30/1899;
// E_INVALIDARG outside the valid range.
HRESULT VarBstrFromDate(DATE date, LCID lcid, ULONG flags, BSTR* out);
// FALSE outside the valid range; sets the day of week, milliseconds 0.
INT VariantTimeToSystemTime(DATE date, SYSTEMTIME* out);
// FALSE unless every field is in its range (day within its month); milliseconds are ignored.
INT SystemTimeToVariantTime(SYSTEMTIME* time, DATE* out);
// Ordinal by UTF-16 unit over the whole length; a null BSTR equals ""; NORM_IGNORECASE folds
// ASCII letters only.
HRESULT VarBstrCmp(BSTR left, BSTR right, LCID lcid, ULONG flags);
