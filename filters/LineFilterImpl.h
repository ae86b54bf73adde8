// CKVBLineFilterImpl: the layer of the filters that test one single-line message field against the
// search text (LineFilters.h). On the filter layer it adds the construction and the script
// fragment; the check is the filter layer's text check, which does not read the field number.
//
// The class gives
//     static constexpr const char* caption;   // RenderTitle, and the caption of its sheet
//     static constexpr const char* helpPage;  // vlm.chm::/html/<helpPage>.htm
//     static constexpr LONG fieldNumber;      // the default Flags: the field in the low four bits
//     static constexpr const char* field;     // the message property the fragment passes
//     using ConfigPage = ...;                 // its page (LineFilterPages.h)
// and its registration's listed name is its InternalScriptName.
//
// Apartment-threaded: no locking.
#pragma once

#include "filters/LineFilterConfigure.h"
#include "framework/layers/FilterImpl.h"
#include "framework/registration/Categories.h"

#include <string>

// The icon of every filter.
inline constexpr int kKVBFilterIcon = 219;

// Appends "Retval = K.Check($_vlm_globals, message.<field>);" (K: the descriptor's ScriptName) to
// engine's Code, whose answer is not looked at, then registers item as K (KVBRegisterScriptItem).
// PutItemInfo's result; E_POINTER without an engine.
HRESULT KVBWriteLineFilterScript(IKVBScriptEngine* engine, IKVBComponent* descriptor, IDispatch* item,
                                 const char* field);

template <class T, CLSID classId, LONG commandId, const KVBComponentRegistration& registration>
class CKVBLineFilterImpl : public CKVBFilterImpl<T, classId, kKVBFilterIcon, commandId, registration> {
public:
    // Flags (the field number), then RenderTitle, InternalScriptName, Category 1, IsSafeable 0 and
    // Safe 1; the last put's result. ScriptName and String stay as they are.
    HRESULT SetupDescriptor(IKVBComponent* descriptor) {
        if (!descriptor)
            return E_POINTER;
        descriptor->put_Flags(T::fieldNumber);
        const std::string internalName(registration.listedName);
        return KVBSetDescriptorDefaults(descriptor, T::caption, internalName.c_str(), KVBCategoryFilters, 0,
                                        1);
    }

    HRESULT Configure(IUnknown* context, LONG* flags) override {
        return KVBConfigureLineFilter<typename T::ConfigPage>(T::caption, this->Descriptor(), context, flags);
    }

    // The mask is not used.
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG) override {
        return vlm::InterfaceCall(vlm::ErrorSource(u"LineFilter", IKVBUserInterface::iid), [&] {
            this->StartRegexpRun(engine);
            return KVBWriteLineFilterScript(engine, this->Descriptor(), this->MainDispatch(), T::field);
        });
    }
};
