// CKVBActorImpl: the actor layer. An actor persists only Component [1]; Execute, Execute2 and
// Execute3 answer S_OK and leave their result alone unless the class replaces them (an actor's work
// is the fragment its GenerateScript writes). The class supplies GenerateScript and SetupDescriptor;
// a GenerateScript made of fixed pieces hands them to GenerateScriptPieces.
#pragma once

#include "framework/layers/ComponentBase.h"
#include "framework/text/BstrText.h"
#include "platform/com/ComError.h"
#include "platform/win32/CodePage.h"

#include <initializer_list>
#include <string_view>

template <class T, CLSID classId, int iconId, LONG commandId, const KVBComponentRegistration& registration>
class CKVBActorImpl : public CKVBComponentBase<T, IKVBActor, classId, iconId, commandId, registration> {
public:
    static const vlm::PropertyMapEntry* GetPropertyMap() {
        static constexpr vlm::PropertyMapEntry map[] = {
            vlm::PropEntryEx(u"Component", 1, CLSID_NULL, IKVBActor::iid),
            vlm::PropMapEnd(),
        };
        return map;
    }

    HRESULT Execute(IDispatch*, LONG*) override { return S_OK; }
    HRESULT Execute2(VARIANT, IDispatch*, LONG*) override { return S_OK; }
    HRESULT Execute3(VARIANT, VARIANT, IDispatch*, LONG*) override { return S_OK; }

    // The source's descriptor through its IKVBActor; answers the read of its Component (E_POINTER, or
    // the query's failure, before anything is copied).
    HRESULT CopyFrom(IUnknown* source) override {
        ComPtr<IKVBActor> from;
        const HRESULT hr = this->SourceOf(source, from);
        return FAILED(hr) ? hr : this->CopyDescriptorFrom(from.Get());
    }

protected:
    // Puts each piece that is not empty to the engine's Code, in order and without line ends, then
    // registers the actor as its script item. S_OK whatever the engine answers; E_OUTOFMEMORY when a
    // piece cannot be made.
    HRESULT GenerateScriptPieces(IKVBScriptEngine* engine, std::initializer_list<std::string_view> pieces) {
        if (!engine)
            return S_OK;
        return vlm::InterfaceCall(kErrorSource, [&] {
            for (const std::string_view piece : pieces)
                if (!piece.empty())
                    engine->put_Code(KVBBstrText(piece).Get());
            this->RegisterScriptItem(engine);
            return S_OK;
        });
    }

private:
    static constexpr vlm::ErrorSource kErrorSource{u"Actor", IKVBActor::iid};
};
