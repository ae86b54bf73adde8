// The properties that say what a component reads, shared by the condition, parser, iterator and modifier
// layers: Source (which part of the message, KindInterfaces.h; 0 at first) and SourceName (the header or
// variable it names; empty at first), and for the parser and iterator StringEnd (the text that ends what
// is read; empty at first).
//
// A layer derives from KVBSourceProperties<Base> or KVBSourceWithStringEndProperties<Base> over its
// component base, lists the properties in its own property map (their dispatch ids are its kind
// interface's, so the map stays the layer's), and calls CopySourceFrom in its CopyFrom.
#pragma once

#include "framework/persistence/HeldValues.h"
#include "platform/com/Bstr.h"

template <class Base> class KVBSourceProperties : public Base {
public:
    HRESULT get_Source(LONG* source) override { return vlm::GetHeldNumber(source_, source); }
    HRESULT put_Source(LONG source) override {
        source_ = source;
        return S_OK;
    }
    HRESULT get_SourceName(BSTR* name) override { return vlm::GetHeldText(sourceName_, name); }
    HRESULT put_SourceName(BSTR name) override { return vlm::PutHeldText(sourceName_, name); }

protected:
    // Source and SourceName from a CopyFrom source's kind interface; a failed read leaves ours.
    template <class Kind> void CopySourceFrom(Kind* from) {
        LONG number = 0;
        if (SUCCEEDED(from->get_Source(&number)))
            put_Source(number);
        vlm::Bstr name;
        if (SUCCEEDED(from->get_SourceName(name.ReleaseAndGetAddressOf())))
            put_SourceName(name.Get());
    }

    LONG source_ = 0;
    vlm::Bstr sourceName_{u""};
};

template <class Base> class KVBSourceWithStringEndProperties : public KVBSourceProperties<Base> {
public:
    HRESULT get_StringEnd(BSTR* text) override { return vlm::GetHeldText(stringEnd_, text); }
    HRESULT put_StringEnd(BSTR text) override { return vlm::PutHeldText(stringEnd_, text); }

protected:
    // Source, SourceName and StringEnd from a CopyFrom source's kind interface.
    template <class Kind> void CopySourceFrom(Kind* from) {
        KVBSourceProperties<Base>::CopySourceFrom(from);
        vlm::Bstr text;
        if (SUCCEEDED(from->get_StringEnd(text.ReleaseAndGetAddressOf())))
            put_StringEnd(text.Get());
    }

    vlm::Bstr stringEnd_{u""};
};
