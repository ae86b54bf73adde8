// IKVBDebugSupport: how the debugger attaches itself to a component for a debug run, and
// IKVBDebugSupportImpl, the mix-in through which every component answers it (always the object's
// first interface) and writes its trace lines. No type library.
#pragma once

#include "framework/interfaces/DebuggerInterface.h"
#include "framework/text/TextBuffer.h"

struct IKVBDebugSupport : IUnknown {
    static constexpr IID iid = MakeGuid("882E4702-7842-41CE-93AA-1C78E5718E48");
    // Keeps a reference to the debugger that receives the component's lines, replacing any earlier
    // one; null detaches.
    virtual HRESULT put_Debugger(IUnknown* debugger) = 0;
    // Lets go of the debugger.
    virtual HRESULT ReleaseDebugger() = 0;
    // The number the debugger gives the component at the start of a run.
    virtual HRESULT get_ComponentID(LONG* id) = 0;
    virtual HRESULT put_ComponentID(LONG id) = 0;
    // A second number kept for the caller.
    virtual HRESULT get_Tag(LONG* tag) = 0;
    virtual HRESULT put_Tag(LONG tag) = 0;

protected:
    ~IKVBDebugSupport() = default;
};

// The debugger (an object without IKVBDebugger attaches nothing), the component id and the tag, both
// 0 until set. The gets answer E_POINTER without an out pointer; everything else S_OK.
template <class T> class IKVBDebugSupportImpl : public IKVBDebugSupport {
public:
    HRESULT put_Debugger(IUnknown* debugger) override {
        debugger_.Reset();
        if (debugger)
            debugger->QueryInterface(IKVBDebugger::iid,
                                     reinterpret_cast<void**>(debugger_.ReleaseAndGetAddressOf()));
        return S_OK;
    }
    HRESULT ReleaseDebugger() override {
        debugger_.Reset();
        return S_OK;
    }
    HRESULT get_ComponentID(LONG* id) override { return Get(componentId_, id); }
    HRESULT put_ComponentID(LONG id) override {
        componentId_ = id;
        return S_OK;
    }
    HRESULT get_Tag(LONG* tag) override { return Get(tag_, tag); }
    HRESULT put_Tag(LONG tag) override {
        tag_ = tag;
        return S_OK;
    }

    // The attached debugger, or null.
    IKVBDebugger* Debugger() const { return debugger_.Get(); }

    // One trace line to the attached debugger (WriteLog with kKVBLogPlain, no offset): title, then ": " and
    // message when message is not null, then "\n" and data when data is not null. Nothing without a
    // debugger.
    void WriteDebugLine(const char* title, const char* message, const char* data) {
        if (!debugger_)
            return;
        debugText_.Clear();
        debugText_.Append(title ? title : "");
        if (message) {
            debugText_.Append(": ");
            debugText_.Append(message);
        }
        if (data) {
            debugText_.AppendChar('\n');
            debugText_.Append(data);
        }
        vlm::Bstr line(vlm::AnsiToWide(std::string_view(debugText_.Data(), debugText_.Length())));
        debugger_->WriteLog(line.Get(), kKVBLogPlain, nullptr);
    }

protected:
    ~IKVBDebugSupportImpl() = default;

private:
    static HRESULT Get(LONG held, LONG* out) {
        if (!out)
            return E_POINTER;
        *out = held;
        return S_OK;
    }

    LONG componentId_ = 0;
    LONG tag_ = 0;
    ComPtr<IKVBDebugger> debugger_;
    CKVBTextBuffer<256> debugText_;
};
