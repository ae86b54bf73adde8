// A plain IKVBUser holding its fields, with a real property array: what the shared pages read and
// write of an account, without the account classes.
#pragma once

#include "framework/interfaces/AccountInterface.h"
#include "framework/persistence/PropertyArray.h"
#include "platform/atl/ComClass.h"
#include "platform/com/Bstr.h"
#include "platform/com/DispatchImpl.h"

#include <string>

// Keeps the account's values in public members, so a test can preset or inspect them directly
// while the code under test reaches the same members through the IKVBUser getters and setters.
// Numbers go through Get and Put, strings through GetText and PutText, so the handling of null
// pointers sits in those helpers. Custom settings live apart, in a property array made together
// with the object. The UID list and replacing the property array answer E_NOTIMPL.
class FakeAccount final : public vlm::ComClass<FakeAccount, vlm::DispatchImpl<IKVBUser>> {
public:
    // The array is made up front, so the first get_CustomProperties already has an object to hand
    // out.
    FakeAccount() { vlm::CreateObject(properties); }

    HRESULT get_Name(BSTR* value) override { return GetText(name, value); }
    HRESULT put_Name(BSTR value) override { return PutText(name, value); }
    HRESULT get_Account(BSTR* value) override { return GetText(account, value); }
    HRESULT put_Account(BSTR value) override { return PutText(account, value); }
    HRESULT get_Password(BSTR* value) override { return GetText(password, value); }
    HRESULT put_Password(BSTR value) override { return PutText(password, value); }
    HRESULT get_Server(BSTR* value) override { return GetText(server, value); }
    HRESULT put_Server(BSTR value) override { return PutText(server, value); }
    HRESULT get_Port(LONG* value) override { return Get(port, value); }
    HRESULT put_Port(LONG value) override { return Put(port, value); }
    HRESULT get_LastChecked(LONG* value) override { return Get(lastChecked, value); }
    HRESULT put_LastChecked(LONG value) override { return Put(lastChecked, value); }
    HRESULT get_ProcessedCount(LONG* value) override { return Get(processedCount, value); }
    HRESULT put_ProcessedCount(LONG value) override { return Put(processedCount, value); }
    HRESULT get_Flags(LONG* value) override { return Get(flags, value); }
    HRESULT put_Flags(LONG value) override { return Put(flags, value); }
    HRESULT get_Dialup(BSTR* value) override { return GetText(dialup, value); }
    HRESULT put_Dialup(BSTR value) override { return PutText(dialup, value); }
    HRESULT get_Timeout(LONG* value) override { return Get(timeout, value); }
    HRESULT put_Timeout(LONG value) override { return Put(timeout, value); }
    HRESULT get_Retry(LONG* value) override { return Get(retry, value); }
    HRESULT put_Retry(LONG value) override { return Put(retry, value); }
    HRESULT get_ShedTime1(LONG* value) override { return Get(shedTime1, value); }
    HRESULT put_ShedTime1(LONG value) override { return Put(shedTime1, value); }
    HRESULT get_ShedTime2(LONG* value) override { return Get(shedTime2, value); }
    HRESULT put_ShedTime2(LONG value) override { return Put(shedTime2, value); }
    HRESULT get_ShedTime3(LONG* value) override { return Get(shedTime3, value); }
    HRESULT put_ShedTime3(LONG value) override { return Put(shedTime3, value); }
    HRESULT get_UIDs(IKVBBSTRArray**) override { return E_NOTIMPL; }
    HRESULT put_UIDs(IKVBBSTRArray*) override { return E_NOTIMPL; }
    HRESULT get_CustomProperties(IKVBPropertyArray** value) override {
        // Detach leaves the reference with the caller, who has to release it. Callers get the same
        // array, so a setting written through one pointer is seen through the next. With a null
        // value nothing is written and the answer is still S_OK.
        if (value && properties)
            *value = ComPtr<IKVBPropertyArray>(properties.Get()).Detach();
        return S_OK;
    }
    HRESULT put_CustomProperties(IKVBPropertyArray*) override { return E_NOTIMPL; }
    HRESULT get_LastScheduled(LONG* value) override { return Get(lastScheduled, value); }
    HRESULT put_LastScheduled(LONG value) override { return Put(lastScheduled, value); }

    // The defaults of a new account, but for ShedTime3: any time value will do for the pages.
    std::u16string name, account, password, server, dialup;
    LONG port = 110, lastChecked = 0, processedCount = 0, flags = 0x20, timeout = 30000, retry = 0;
    LONG shedTime1 = 1, shedTime2 = 1, shedTime3 = 946684800, lastScheduled = 0;
    // Held as the concrete class, so a test can work on the array without asking for an interface
    // first.
    ComPtr<CKVBPropertyArray> properties;

private:
    // Makes a new BSTR per call and gives it up with Detach, so the caller owns it and has to free
    // it; the field itself is never exposed.
    static HRESULT GetText(const std::u16string& field, BSTR* value) {
        if (value)
            *value = vlm::Bstr(field).Detach();
        return S_OK;
    }
    // Copies the text, so the caller keeps its BSTR. Null is stored as an empty string, and the
    // copy ends at the first terminator.
    static HRESULT PutText(std::u16string& field, BSTR value) {
        field = value ? std::u16string(value) : std::u16string();
        return S_OK;
    }
    static HRESULT Get(LONG field, LONG* value) {
        if (value)
            *value = field;
        return S_OK;
    }
    // Takes the field by reference, so the member itself changes; the value is stored without a
    // range check.
    static HRESULT Put(LONG& field, LONG value) {
        field = value;
        return S_OK;
    }
};
