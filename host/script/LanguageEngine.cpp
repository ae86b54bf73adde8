/*
 * Runs script text in an Active Scripting engine on behalf of an owning site. The engine talks to
 * a LanguageSite, which passes the locale, item lookups and errors on to the owner until the
 * destructor detaches it. parsed_ ties Parse to Run: it is true while the engine holds code that
 * parsed without failure.
 */
#include "host/script/LanguageEngine.h"

#include "platform/atl/ComClass.h"
#include "platform/com/ClassRegistry.h"

class LanguageSite final : public vlm::ComClass<LanguageSite, IActiveScriptSite> {
public:
    explicit LanguageSite(IActiveScriptSite* owner) : owner_(owner) {}
    void Detach() { owner_ = nullptr; }

    HRESULT GetLCID(LCID* lcid) override { return owner_ ? owner_->GetLCID(lcid) : E_NOTIMPL; }
    HRESULT GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** info) override {
        if (owner_)
            return owner_->GetItemInfo(name, mask, item, info);
        // An engine may ask for the item, its type information or both, so either pointer can be
        // null.
        if (item)
            *item = nullptr;
        if (info)
            *info = nullptr;
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetDocVersionString(BSTR* version) override {
        if (version)
            *version = nullptr;
        return E_NOTIMPL;
    }
    HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    HRESULT OnStateChange(SCRIPTSTATE) override { return S_OK; }
    HRESULT OnScriptError(IActiveScriptError* error) override {
        return owner_ ? owner_->OnScriptError(error) : S_OK;
    }
    HRESULT OnEnterScript() override { return S_OK; }
    HRESULT OnLeaveScript() override { return S_OK; }

private:
    IActiveScriptSite* owner_; // borrowed: the owner detaches before it goes
};

HRESULT LanguageEngine::Create(const CLSID& language, IActiveScriptSite* owner,
                               std::unique_ptr<LanguageEngine>& out) {
    // out is set only at the end. On an earlier failure the local object's destructor cleans up,
    // which is why that tests site_ and script_.
    std::unique_ptr<LanguageEngine> engine(new LanguageEngine());
    engine->language_ = language;
    HRESULT hr = CoCreateInstance(language, nullptr, CLSCTX_INPROC_SERVER, IActiveScript::iid,
                                  reinterpret_cast<void**>(engine->script_.ReleaseAndGetAddressOf()));
    if (FAILED(hr))
        return hr;
    hr = QueryInterfaceTo(engine->script_.Get(), engine->parse_);
    if (SUCCEEDED(hr))
        hr = vlm::CreateObject(engine->site_, owner);
    if (SUCCEEDED(hr))
        hr = engine->script_->SetScriptSite(engine->site_.Get());
    if (SUCCEEDED(hr))
        hr = engine->parse_->InitNew();
    if (FAILED(hr))
        return hr;
    out = std::move(engine);
    return S_OK;
}

LanguageEngine::~LanguageEngine() {
    // Detached before Close, because closing can call the site and the engine may hold it for
    // longer; neither must reach the owner now.
    if (site_)
        site_->Detach();
    if (script_)
        script_->Close();
}

HRESULT LanguageEngine::AddName(const std::u16string& name) {
    return script_->AddNamedItem(name.c_str(), SCRIPTITEM_ISVISIBLE | SCRIPTITEM_ISPERSISTENT);
}

HRESULT LanguageEngine::Parse(const std::u16string& code) {
    // Cleared first, so that a failed reset or parse makes the next Run parse again.
    parsed_ = false;
    HRESULT hr = parse_->InitNew();
    if (SUCCEEDED(hr))
        hr = parse_->ParseScriptText(code.c_str(), nullptr, nullptr, nullptr, 0, 0,
                                     SCRIPTTEXT_ISPERSISTENT | SCRIPTTEXT_ISVISIBLE, nullptr, nullptr);
    parsed_ = SUCCEEDED(hr);
    return hr;
}

HRESULT LanguageEngine::Run(const std::u16string& code) {
    if (!parsed_) {
        const HRESULT hr = Parse(code);
        if (FAILED(hr))
            return hr;
    }
    const HRESULT hr = script_->SetScriptState(SCRIPTSTATE_STARTED);
    // Done after a failed start too, and its own result is ignored: the caller gets the result of
    // the run.
    script_->SetScriptState(SCRIPTSTATE_INITIALIZED);
    return hr;
}
