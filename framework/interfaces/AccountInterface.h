// IKVBUser: the dual interface of every mail account object. The account collection (UserArray.h)
// only holds accounts; the account classes implement the properties.
#pragma once

#include "framework/holders/BSTRArrayInterface.h"
#include "framework/persistence/PropertyArrayInterface.h"
#include "platform/com/DispatchTable.h"

// The slot order below is a binary contract: IUnknown takes slots 0 to 2 and IDispatch 3 to 6, so
// get_Name sits in slot 7 and put_LastScheduled in slot 40. A method inserted or moved shifts
// those after it, and callers built against the old order would reach the wrong one.
struct IKVBUser : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("2AFEE933-969A-4D9E-8165-10DE7355D225");
    // Under the COM memory rules a text from a getter is the caller's to free with SysFreeString;
    // a text given to a setter stays the caller's, so an account has to copy what it keeps.
    virtual HRESULT get_Name(BSTR* value) = 0;
    virtual HRESULT put_Name(BSTR value) = 0;
    virtual HRESULT get_Account(BSTR* value) = 0;
    virtual HRESULT put_Account(BSTR value) = 0;
    virtual HRESULT get_Password(BSTR* value) = 0;
    virtual HRESULT put_Password(BSTR value) = 0;
    virtual HRESULT get_Server(BSTR* value) = 0;
    virtual HRESULT put_Server(BSTR value) = 0;
    virtual HRESULT get_Port(LONG* value) = 0;
    virtual HRESULT put_Port(LONG value) = 0;
    virtual HRESULT get_LastChecked(LONG* value) = 0;
    virtual HRESULT put_LastChecked(LONG value) = 0;
    virtual HRESULT get_ProcessedCount(LONG* value) = 0;
    virtual HRESULT put_ProcessedCount(LONG value) = 0;
    virtual HRESULT get_Flags(LONG* value) = 0;
    virtual HRESULT put_Flags(LONG value) = 0;
    virtual HRESULT get_Dialup(BSTR* value) = 0;
    virtual HRESULT put_Dialup(BSTR value) = 0;
    virtual HRESULT get_Timeout(LONG* value) = 0;
    virtual HRESULT put_Timeout(LONG value) = 0;
    virtual HRESULT get_Retry(LONG* value) = 0;
    virtual HRESULT put_Retry(LONG value) = 0;
    virtual HRESULT get_ShedTime1(LONG* value) = 0;
    virtual HRESULT put_ShedTime1(LONG value) = 0;
    virtual HRESULT get_ShedTime2(LONG* value) = 0;
    virtual HRESULT put_ShedTime2(LONG value) = 0;
    virtual HRESULT get_ShedTime3(LONG* value) = 0;
    virtual HRESULT put_ShedTime3(LONG value) = 0;
    // The COM reference rules hold here: the getter hands out a pointer the caller must release,
    // and a setter that keeps the object adds its own reference.
    virtual HRESULT get_UIDs(IKVBBSTRArray** value) = 0;
    virtual HRESULT put_UIDs(IKVBBSTRArray* value) = 0;
    virtual HRESULT get_CustomProperties(IKVBPropertyArray** value) = 0;
    virtual HRESULT put_CustomProperties(IKVBPropertyArray* value) = 0;
    virtual HRESULT get_LastScheduled(LONG* value) = 0;
    virtual HRESULT put_LastScheduled(LONG value) = 0;

protected:
    // Not virtual, so it takes no slot in the table, and protected, so code holding an IKVBUser
    // pointer cannot delete the object and ends its use with Release.
    ~IKVBUser() = default;
};

template <> struct vlm::DispatchTable<IKVBUser> {
    // The getter and setter of a property share one DISPID, and the kind of call picks between
    // them: a script's account.Port = 110 looks up "Port", gets 5 and lands in put_Port.
    // Late-bound callers may store these numbers, so a property must keep its number, and a new
    // property needs an unused one.
    static constexpr DispatchMember members[] = {
        DispGet<&IKVBUser::get_Name>("Name", 1),
        DispPut<&IKVBUser::put_Name>("Name", 1),
        DispGet<&IKVBUser::get_Account>("Account", 2),
        DispPut<&IKVBUser::put_Account>("Account", 2),
        DispGet<&IKVBUser::get_Password>("Password", 3),
        DispPut<&IKVBUser::put_Password>("Password", 3),
        DispGet<&IKVBUser::get_Server>("Server", 4),
        DispPut<&IKVBUser::put_Server>("Server", 4),
        DispGet<&IKVBUser::get_Port>("Port", 5),
        DispPut<&IKVBUser::put_Port>("Port", 5),
        DispGet<&IKVBUser::get_LastChecked>("LastChecked", 6),
        DispPut<&IKVBUser::put_LastChecked>("LastChecked", 6),
        DispGet<&IKVBUser::get_ProcessedCount>("ProcessedCount", 7),
        DispPut<&IKVBUser::put_ProcessedCount>("ProcessedCount", 7),
        DispGet<&IKVBUser::get_Flags>("Flags", 8),
        DispPut<&IKVBUser::put_Flags>("Flags", 8),
        DispGet<&IKVBUser::get_Dialup>("Dialup", 9),
        DispPut<&IKVBUser::put_Dialup>("Dialup", 9),
        DispGet<&IKVBUser::get_Timeout>("Timeout", 10),
        DispPut<&IKVBUser::put_Timeout>("Timeout", 10),
        DispGet<&IKVBUser::get_Retry>("Retry", 11),
        DispPut<&IKVBUser::put_Retry>("Retry", 11),
        DispGet<&IKVBUser::get_ShedTime1>("ShedTime1", 12),
        DispPut<&IKVBUser::put_ShedTime1>("ShedTime1", 12),
        DispGet<&IKVBUser::get_ShedTime2>("ShedTime2", 13),
        DispPut<&IKVBUser::put_ShedTime2>("ShedTime2", 13),
        DispGet<&IKVBUser::get_ShedTime3>("ShedTime3", 14),
        DispPut<&IKVBUser::put_ShedTime3>("ShedTime3", 14),
        DispGet<&IKVBUser::get_UIDs>("UIDs", 15),
        DispPut<&IKVBUser::put_UIDs>("UIDs", 15),
        DispGet<&IKVBUser::get_CustomProperties>("CustomProperties", 16),
        DispPut<&IKVBUser::put_CustomProperties>("CustomProperties", 16),
        DispGet<&IKVBUser::get_LastScheduled>("LastScheduled", 17),
        DispPut<&IKVBUser::put_LastScheduled>("LastScheduled", 17),
    };
};
