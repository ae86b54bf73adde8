// The request records handed to the spreadsheet worker, one kind per request slot. A submitter builds
// one on its own stack; it stays valid until CKVBExcelThread::Submit returns.
#pragma once

#include "platform/com/Dispatch.h"
#include "platform/com/Stream.h"

#include <string>

enum KVBExcelSlot : int {
    kKVBExcelQuitSlot = 0,
    kKVBExcelOpenSlot = 1,
    kKVBExcelCloseSlot = 2,
    kKVBExcelLockSlot = 3,
    kKVBExcelUnlockSlot = 4,
    kKVBExcelMarshalApplicationSlot = 5,
    kKVBExcelMarshalDispatchSlot = 6,
};
inline constexpr int kKVBExcelSlotCount = 7;

// Opens book (the submitter's copy) and its zero-based sheet; -1 asks the worker not to start the
// application for this request. Out: workbook and sheet, each with a reference for the submitter, and
// why what was asked for could not be opened.
struct KVBExcelOpenRequest {
    BSTR book = nullptr;
    LONG sheetIndex = 0;
    IDispatch* workbook = nullptr;
    IDispatch* sheet = nullptr;
    std::string failure;
};

// Saves workbook, and closes it when no other holder has it open; the references to sheet and workbook
// pass to the worker. A workbook whose save failed is closed unsaved; with keepBeside the rows left unsaved
// (ExcelUnsavedWrites.h) are first written to a file beside it. Out: why the save failed, where the rows
// were kept, and how many messages wrote them.
struct KVBExcelCloseRequest {
    IDispatch* sheet = nullptr;
    IDispatch* workbook = nullptr;
    bool keepBeside = false;
    std::string failure;
    int unsavedMessages = 0;
};

// Out: the application marshalled, with a reference for the submitter, or left null.
struct KVBExcelApplicationRequest {
    IStream* stream = nullptr;
};

// object (the submitter keeps its reference) marshalled into stream, as above.
struct KVBExcelDispatchRequest {
    IDispatch* object = nullptr;
    IStream* stream = nullptr;
};
