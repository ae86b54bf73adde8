// CKVBParserImpl: the parser layer, with variable support. A parser's own persisted properties are
// Name (its result variable, empty at first), Source, SourceName and StringEnd (SourceProperties.h);
// its map is Component [1], Name [2], Source [3], SourceName [4], StringEnd [5]. AddVariable binds
// placeholder names to the script's variable objects (vlm::AddVariableTo); GetVariableCount lists
// Name when it is not empty. The class supplies Parse, Parse2, GenerateScript and SetupDescriptor.
//
// CKVBParserImpl2 adds what the parsers that search a text share: Parse and Parse2 hand the class's
//     bool Search(const std::string& text, IDispatch* variable);
// the text to search (ANSI, without NUL bytes; ParserText.h) and the result variable, and answer 1
// when Search stored a value; GenerateScript declares the placeholder names and writes the call
// (ParserText.h, or the class's own Fragment). The class supplies Search and SetupDescriptor.
#pragma once

#include "framework/interfaces/DataObjectAccess.h"
#include "framework/layers/ComponentBase.h"
#include "framework/layers/ParserText.h"
#include "framework/layers/SourceCall.h"
#include "framework/layers/SourceProperties.h"
#include "framework/layers/VariableSupport.h"
#include "framework/variables/PlaceholderDeclarations.h"
#include "framework/variables/ValueExchange.h"
#include "platform/com/ComError.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

template <class T, CLSID classId, int iconId, LONG commandId, const KVBComponentRegistration& registration>
class CKVBParserImpl
    : public KVBSourceWithStringEndProperties<CKVBComponentBase<T, IKVBParser, classId, iconId, commandId,
                                                                registration, IKVBVariableSupportImpl<T>>> {
public:
    static const vlm::PropertyMapEntry* GetPropertyMap() {
        static constexpr vlm::PropertyMapEntry map[] = {
            vlm::PropEntryEx(u"Component", 1, CLSID_NULL, IKVBParser::iid),
            vlm::PropEntryEx(u"Name", 2, CLSID_NULL, IKVBParser::iid),
            vlm::PropEntryEx(u"Source", 3, CLSID_NULL, IKVBParser::iid),
            vlm::PropEntryEx(u"SourceName", 4, CLSID_NULL, IKVBParser::iid),
            vlm::PropEntryEx(u"StringEnd", 5, CLSID_NULL, IKVBParser::iid),
            vlm::PropMapEnd(),
        };
        return map;
    }

    HRESULT get_Name(BSTR* name) override { return vlm::GetHeldText(name_, name); }
    HRESULT put_Name(BSTR name) override { return vlm::PutHeldText(name_, name); }
    HRESULT AddVariable(BSTR name, IDispatch* variable, LONG* result) override {
        return vlm::AddVariableTo(variables_, name, variable, result);
    }

    HRESULT GetVariableCount(LONG* count) override {
        this->variableNames_.clear();
        if (!name_.Empty())
            this->variableNames_.push_back(vlm::WideToAnsi(name_.View()));
        if (count)
            *count = static_cast<LONG>(this->variableNames_.size());
        return S_OK;
    }

    // Name, Source, SourceName and StringEnd through the source's IKVBParser, then its descriptor;
    // answers the read of its Component (E_POINTER, or the query's failure, before anything is copied).
    HRESULT CopyFrom(IUnknown* source) override {
        ComPtr<IKVBParser> from;
        const HRESULT hr = this->SourceOf(source, from);
        if (FAILED(hr))
            return hr;
        vlm::Bstr text;
        if (SUCCEEDED(from->get_Name(text.ReleaseAndGetAddressOf())))
            put_Name(text.Get());
        this->CopySourceFrom(from.Get());
        return this->CopyDescriptorFrom(from.Get());
    }

protected:
    vlm::Bstr name_{u""};
    CKVBUnknownStringTree<IDispatch> variables_;
};

template <class T, CLSID classId, int iconId, LONG commandId, const KVBComponentRegistration& registration>
class CKVBParserImpl2 : public CKVBParserImpl<T, classId, iconId, commandId, registration> {
public:
    // *result 1 when the text's search stored a value in variable, else 0. S_OK; what the search threw
    // as InterfaceCall answers it (E_OUTOFMEMORY), with *result 0.
    HRESULT Parse(BSTR text, IDispatch* variable, LONG* result) override {
        if (result)
            *result = 0;
        return vlm::InterfaceCall(kErrorSource, [&] {
            if (Self().Search(vlm::ParserSourceText(text), variable) && result)
                *result = 1;
            return S_OK;
        });
    }
    // A data object: the lines that start in its window (ParserText.h). Any other object: its "value"
    // when that is a string, as Parse. Anything else gives 0 and stores nothing. S_OK, or as Parse.
    HRESULT Parse2(IDispatch* data, IDispatch* variable, LONG* result) override {
        if (result)
            *result = 0;
        if (!data)
            return S_OK;
        ComPtr<IKVBDataObject> object;
        if (SUCCEEDED(QueryInterfaceTo(data, object)) && object) {
            return vlm::InterfaceCall(kErrorSource, [&] {
                std::string text;
                {
                    CKVBDataObjectAccess access;
                    if (FAILED(access.Open(object.Get())))
                        return S_OK;
                    text = vlm::ParserWindowText(access);
                }
                if (Self().Search(text, variable) && result)
                    *result = 1;
                return S_OK;
            });
        }
        vlm::Variant value;
        if (SUCCEEDED(GetVariableValueEx(data, value.Get())) && value->vt == VT_BSTR)
            return Parse(value->bstrVal, variable, result);
        return S_OK;
    }

    // Declares, in ascending byte order, the placeholder names of String and StringEnd, the source
    // variable (Source 7) and Name, each a script identifier (PlaceholderDeclarations.h); the variable
    // table starts empty again. Then the call (ParserText.h) and the registration as script item,
    // whose result it answers. The mask is not used.
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG) override {
        return vlm::InterfaceCall(kErrorSource, [&] { return WriteScript(engine); });
    }

    // The call GenerateScript writes; a class with a fragment of its own hides this one.
    static std::string Fragment(std::string_view scriptName, bool safe, LONG source,
                                std::string_view sourceName, std::string_view name) {
        return vlm::ParserFragment(scriptName, safe, source, sourceName, name);
    }

private:
    static constexpr vlm::ErrorSource kErrorSource{u"Parser", IKVBParser::iid};

    T& Self() { return static_cast<T&>(*this); }

    HRESULT WriteScript(IKVBScriptEngine* engine) {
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
        auto& variables = this->variables_;
        variables.RemoveAll();
        KVBCollectVariablesW(text.Get(), variables);
        KVBCollectVariablesW(this->stringEnd_.Get(), variables);
        const std::string sourceName = vlm::WideToAnsi(this->sourceName_.View());
        if (this->source_ == vlm::kSourceCustomVariable)
            variables.Insert(sourceName.c_str(), nullptr);
        const std::string name = vlm::WideToAnsi(this->name_.View());
        variables.Insert(name.c_str(), nullptr);
        KVBDeclareTreeVariables(engine, scriptName.Get(), variables);

        const std::string fragment =
            T::Fragment(vlm::WideToAnsi(scriptName.View()), safe != 0, this->source_, sourceName, name);
        const vlm::Bstr code(vlm::AnsiToWide(fragment));
        if (!code.Get())
            return E_OUTOFMEMORY;
        engine->put_Code(code.Get());
        return this->RegisterScriptItem(engine);
    }
};
