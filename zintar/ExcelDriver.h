// CKVBExcelDriver: one automation object of the spreadsheet application, called late-bound through
// IDispatch::Invoke. A failed call throws vlm::ComError: the HRESULT, or for an exception the object
// raised, its code and description. Callers catch it where they decide what a failure means.
#pragma once

#include "platform/com/Dispatch.h"
#include "platform/com/VariantHolder.h"

#include <initializer_list>
#include <string>

class CKVBExcelDriver {
public:
    CKVBExcelDriver() = default;
    explicit CKVBExcelDriver(ComPtr<IDispatch> object) : object_(std::move(object)) {}

    IDispatch* Get() const { return object_.Get(); }
    bool Empty() const { return !object_; }
    void Release() { object_ = nullptr; }
    ComPtr<IDispatch> Detach() { return std::move(object_); }

    // The member's DISPID; DISPID_UNKNOWN when the object does not know the name (the object's
    // answer is not examined further).
    DISPID IdOf(const char16_t* name) const;
    // Calls id with args in call order; a put passes its last argument as the property's value.
    vlm::Variant Invoke(DISPID id, WORD flags, std::initializer_list<vlm::Variant> args = {}) const;
    // The same, with the result converted as the member promises it.
    CKVBExcelDriver InvokeObject(DISPID id, WORD flags, std::initializer_list<vlm::Variant> args = {}) const;
    int32_t InvokeLong(DISPID id, WORD flags, std::initializer_list<vlm::Variant> args = {}) const;
    // Text in the ANSI code page.
    std::string InvokeText(DISPID id, WORD flags, std::initializer_list<vlm::Variant> args = {}) const;

private:
    ComPtr<IDispatch> object_;
};

// A VARIANT that the application takes for an argument left out.
vlm::Variant KVBExcelMissing();
// A VT_I2 argument.
vlm::Variant KVBExcelShort(SHORT value);
// A row or column number: VT_I2 as the application is used to, VT_I4 for a number a two-byte integer
// cannot hold (rows go past 32767), so a large row is never read as a negative one.
vlm::Variant KVBExcelIndex(int32_t value);
