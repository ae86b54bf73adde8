// A script engine object for tests that records every call a rule or component makes, in order.
#pragma once

#include "framework/host/HostInterfaces.h"
#include "platform/atl/ComClass.h"
#include "platform/com/Bstr.h"
#include "platform/com/DispatchImpl.h"
#include "platform/win32/CodePage.h"

#include <string>
#include <vector>

// Records Code, Variable, Variable2 and PutItemInfo as "Code|text", "Variable|text",
// "Variable2|script|name|value|object" and "Item|name|flags"; everything else is E_NOTIMPL.
// PutItemInfo keeps the object it is given and answers itemResult.
class ScriptTestEngine final : public vlm::ComClass<ScriptTestEngine, vlm::DispatchImpl<IKVBScriptEngine>> {
public:
    HRESULT PutItemInfo(BSTR name, ULONG flags, IUnknown* object, ITypeInfo*) override {
        calls.push_back("Item|" + Ansi(name) + "|" + std::to_string(flags));
        items.emplace_back(object);
        return itemResult;
    }
    HRESULT put_Code(BSTR code) override {
        calls.push_back("Code|" + Ansi(code));
        return S_OK;
    }
    HRESULT put_Variable(BSTR declaration) override {
        calls.push_back("Variable|" + Ansi(declaration));
        return S_OK;
    }
    HRESULT put_Variable2(BSTR script, BSTR name, BSTR value, BSTR object) override {
        calls.push_back("Variable2|" + Ansi(script) + "|" + Ansi(name) + "|" + Ansi(value) + "|" +
                        Ansi(object));
        return S_OK;
    }
    HRESULT Execute() override { return E_NOTIMPL; }
    HRESULT get_Code(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Variable(BSTR*) override { return E_NOTIMPL; }
    HRESULT StartRule(BSTR) override { return E_NOTIMPL; }
    HRESULT EndRule() override { return E_NOTIMPL; }
    HRESULT get_Rule(BSTR*) override { return E_NOTIMPL; }
    HRESULT Prepare(const CLSID*, LONG) override { return E_NOTIMPL; }
    HRESULT ParseText() override { return E_NOTIMPL; }
    HRESULT InitNew() override { return E_NOTIMPL; }
    HRESULT Close() override { return E_NOTIMPL; }

    // The Code pieces alone, in order.
    std::vector<std::string> Pieces() const {
        std::vector<std::string> pieces;
        for (const std::string& call : calls)
            if (call.rfind("Code|", 0) == 0)
                pieces.push_back(call.substr(5));
        return pieces;
    }
    std::string Script() const {
        std::string script;
        for (const std::string& piece : Pieces())
            script += piece;
        return script;
    }

    std::vector<std::string> calls;
    std::vector<ComPtr<IUnknown>> items;
    HRESULT itemResult = S_OK;

private:
    static std::string Ansi(BSTR text) {
        return text ? vlm::WideToAnsi(std::u16string_view(text, SysStringLen(text))) : "(null)";
    }
};
