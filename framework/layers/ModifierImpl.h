// CKVBModifierImpl: the modifier layer. A modifier's own persisted properties are Source and
// SourceName (SourceProperties.h), StartText and EndText (null at first); its map is Component [1],
// Source [2], SourceName [3], StartText [4], EndText [5]. AddVariable binds placeholder names to the
// script's variable objects (vlm::AddVariableTo); the table is not copied by CopyFrom, and a
// placeholder takes its variable's value when the text is changed, not when it was bound.
//
// The class supplies its text operation and SetupDescriptor:
//     bool ModifyText(std::string_view text, std::string& out);
// which answers true when it changed text, out then holding the whole new text (out is empty on
// entry). Texts are ANSI bytes of their whole length: NUL bytes pass through.
//
// Update (message, field) reads one of the message's fields, lets ModifyText change it and writes it
// back (ModifierText.h has the fields); UpdateHeader does the same with a named header and
// UpdateVariable with a script variable whose value is a string; a field or header the message lacks is
// not written when the new text is empty. Each sets *result 1 when it wrote,
// and with a debugger writes "New Data Text" (the new text) and "Status: Succeeded", or
// "Status: Failed" when nothing was written. Everything else (a message argument without
// IKVBMessage, an unknown field, a variable holding no string) changes nothing and fails.
//
// GenerateScript declares the placeholder names of String, StartText and EndText, those of the class's
// own texts (CollectOwnPlaceholders) and the source variable (Source 7) in ascending byte order
// (PlaceholderDeclarations.h) and writes the call (ModifierText.h).
#pragma once

#include "framework/host/DebugOutput.h"
#include "framework/interfaces/DataObjectAccess.h"
#include "framework/interfaces/DataObjectCreation.h"
#include "framework/interfaces/MessageInterface.h"
#include "framework/layers/ComponentBase.h"
#include "framework/layers/ModifierText.h"
#include "framework/layers/SourceProperties.h"
#include "framework/text/BstrText.h"
#include "framework/variables/PlaceholderDeclarations.h"
#include "framework/variables/ValueExchange.h"
#include "platform/com/ComError.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

#include <string>
#include <string_view>

template <class T, CLSID classId, int iconId, LONG commandId, const KVBComponentRegistration& registration>
class CKVBModifierImpl : public KVBSourceProperties<
                             CKVBComponentBase<T, IKVBModifier, classId, iconId, commandId, registration>> {
public:
    static const vlm::PropertyMapEntry* GetPropertyMap() {
        static constexpr vlm::PropertyMapEntry map[] = {
            vlm::PropEntryEx(u"Component", 1, CLSID_NULL, IKVBModifier::iid),
            vlm::PropEntryEx(u"Source", 2, CLSID_NULL, IKVBModifier::iid),
            vlm::PropEntryEx(u"SourceName", 3, CLSID_NULL, IKVBModifier::iid),
            vlm::PropEntryEx(u"StartText", 4, CLSID_NULL, IKVBModifier::iid),
            vlm::PropEntryEx(u"EndText", 5, CLSID_NULL, IKVBModifier::iid),
            vlm::PropMapEnd(),
        };
        return map;
    }

    HRESULT get_StartText(BSTR* text) override { return vlm::GetHeldText(startText_, text); }
    HRESULT put_StartText(BSTR text) override { return vlm::PutHeldText(startText_, text); }
    HRESULT get_EndText(BSTR* text) override { return vlm::GetHeldText(endText_, text); }
    HRESULT put_EndText(BSTR text) override { return vlm::PutHeldText(endText_, text); }
    HRESULT AddVariable(BSTR name, IDispatch* variable, LONG* result) override {
        return vlm::AddVariableTo(variables_, name, variable, result);
    }

    HRESULT Update(IDispatch* message, LONG field, LONG* result) override {
        return Run(result, [&] {
            ComPtr<IKVBMessage> target;
            if (!message || FAILED(QueryInterfaceTo(message, target)) || !target)
                return false;
            if (const vlm::ModifierTextField* text = vlm::ModifierTextFieldOf(field))
                return UpdateText(target.Get(), *text);
            if (const vlm::ModifierObjectField* object = vlm::ModifierObjectFieldOf(field))
                return UpdateObject(target.Get(), *object);
            return false;
        });
    }

    HRESULT UpdateHeader(IDispatch* message, BSTR header, LONG* result) override {
        return Run(result, [&] {
            ComPtr<IKVBMessage> target;
            if (!message || FAILED(QueryInterfaceTo(message, target)) || !target)
                return false;
            vlm::Bstr value;
            target->get_Header(header, value.ReleaseAndGetAddressOf());
            if (!Modify(KVBAnsiText(value.Get())) || AddsNothing(value.Get()))
                return false;
            target->put_Header(header, WideOf(out_).Get());
            return true;
        });
    }

    HRESULT UpdateVariable(IDispatch* variable, LONG* result) override {
        return Run(result, [&] {
            vlm::Variant value;
            if (!variable || FAILED(GetVariableValueEx(variable, value.Get())) || value.Type() != VT_BSTR)
                return false;
            if (!Modify(KVBAnsiText(value.Get()->bstrVal)))
                return false;
            vlm::Variant changed(std::u16string_view(vlm::AnsiToWide(out_)));
            PutVariableValueEx(variable, changed.Get());
            return true;
        });
    }

    // The new data object holds the output's bytes, NULs too; the window of data (from its
    // Position, Length bytes) is what ModifyText reads.
    bool ModifyDataObject(IKVBDataObject* data, ComPtr<IKVBDataObject>& made) {
        if (!data)
            return false;
        CKVBDataObjectAccess access;
        if (FAILED(access.Open(data)))
            return false;
        if (!Modify(access.View()))
            return false;
        access.Close();
        return SUCCEEDED(KVBCreateDataObjectFromBytes(out_, VT_UI1, made.ReleaseAndGetAddressOf())) && made;
    }

    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG) override {
        return vlm::InterfaceCall(kErrorSource, [&] { return WriteModifierScript(engine); });
    }

    // Source, SourceName, StartText and EndText through the source's IKVBModifier, then its
    // descriptor; answers the read of its Component (E_POINTER, or the query's failure, before
    // anything is copied).
    HRESULT CopyFrom(IUnknown* source) override {
        ComPtr<IKVBModifier> from;
        const HRESULT hr = this->SourceOf(source, from);
        if (FAILED(hr))
            return hr;
        this->CopySourceFrom(from.Get());
        vlm::Bstr text;
        if (SUCCEEDED(from->get_StartText(text.ReleaseAndGetAddressOf())))
            put_StartText(text.Get());
        if (SUCCEEDED(from->get_EndText(text.ReleaseAndGetAddressOf())))
            put_EndText(text.Get());
        return this->CopyDescriptorFrom(from.Get());
    }

protected:
    // A class whose settings hold texts with placeholders beyond String, StartText and EndText adds their
    // names here; a name left out never receives its variable and expands to nothing.
    void CollectOwnPlaceholders(KVBVariableTree&) const {}

    // A text setting (StartText, EndText, the descriptor's String) with its placeholders filled from
    // the variables' current values.
    std::string Expanded(BSTR text) const {
        CKVBTextBuffer<4096> out;
        KVBExpandVariablesW(text, variables_, out);
        return std::string(out.Data(), static_cast<std::size_t>(out.Length()));
    }

    vlm::Bstr startText_;
    vlm::Bstr endText_;
    CKVBUnknownStringTree<IDispatch> variables_;

private:
    static constexpr vlm::ErrorSource kErrorSource{u"Modifier", IKVBModifier::iid};

    T& Self() { return static_cast<T&>(*this); }

    static vlm::Bstr WideOf(const std::string& text) {
        vlm::Bstr wide(vlm::AnsiToWide(text));
        if (!wide.Get())
            throw std::bad_alloc();
        return wide;
    }

    // One run of the class's operation over text into out_.
    bool Modify(std::string_view text) {
        out_.clear();
        return Self().ModifyText(text, out_);
    }

    // An empty result for a field the message lacks (its reading null) would only add an empty field.
    bool AddsNothing(BSTR before) const { return !before && out_.empty(); }

    // *result 0, then body; 1 when body wrote the change. The result trace follows.
    template <class Body> HRESULT Run(LONG* result, Body&& body) {
        if (result)
            *result = 0;
        return vlm::InterfaceCall(kErrorSource, [&] {
            out_.clear();
            const bool changed = body();
            if (changed && result)
                *result = 1;
            ReportResult(changed);
            std::string().swap(out_);
            return S_OK;
        });
    }

    void ReportResult(bool changed) {
        if (!this->Debugger())
            return;
        if (changed)
            KVBWriteDebugLogLines(this->Debugger(), "New Data Text", out_.c_str(), nullptr);
        this->WriteDebugLine("Status", changed ? "Succeeded" : "Failed", nullptr);
    }

    bool UpdateText(IKVBMessage* message, const vlm::ModifierTextField& field) {
        vlm::Bstr value;
        (message->*field.get)(value.ReleaseAndGetAddressOf());
        if (!Modify(KVBAnsiText(value.Get())) || AddsNothing(value.Get()))
            return false;
        const vlm::Bstr changed = WideOf(out_);
        (message->*field.put)(changed.Get());
        const vlm::Bstr header(field.header);
        message->put_Header(header.Get(), changed.Get());
        return true;
    }

    bool UpdateObject(IKVBMessage* message, const vlm::ModifierObjectField& field) {
        ComPtr<IKVBDataObject> data;
        (message->*field.get)(data.ReleaseAndGetAddressOf());
        ComPtr<IKVBDataObject> made;
        if (!ModifyDataObject(data.Get(), made))
            return false;
        (message->*field.put)(made.Get());
        return true;
    }

    HRESULT WriteModifierScript(IKVBScriptEngine* engine) {
        if (!engine)
            return E_POINTER;
        vlm::Bstr scriptName;
        vlm::Bstr text;
        LONG safe = 0;
        if (IKVBComponent* descriptor = this->Descriptor()) {
            descriptor->get_ScriptName(scriptName.ReleaseAndGetAddressOf());
            descriptor->get_Safe(&safe);
            descriptor->get_String(text.ReleaseAndGetAddressOf());
        }
        variables_.RemoveAll();
        KVBCollectVariablesW(text.Get(), variables_);
        KVBCollectVariablesW(startText_.Get(), variables_);
        KVBCollectVariablesW(endText_.Get(), variables_);
        Self().CollectOwnPlaceholders(variables_);
        const std::string sourceName = KVBAnsiText(this->sourceName_.Get());
        if (vlm::ModifierCallUsesVariable(this->source_, sourceName))
            variables_.Insert(sourceName.c_str(), nullptr);
        KVBDeclareTreeVariables(engine, scriptName.Get(), variables_);

        const std::string fragment =
            vlm::ModifierFragment(KVBAnsiText(scriptName.Get()), safe != 0, this->source_, sourceName);
        engine->put_Code(WideOf(fragment).Get());
        return this->RegisterScriptItem(engine);
    }

    std::string out_;
};
