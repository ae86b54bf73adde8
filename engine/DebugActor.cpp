/*
 * Carries script variables into an alert text and then shows, logs or plays the result.
 * GenerateScript declares an Execute2 call for the placeholders it finds, Execute2 stores the
 * values in values_, and Execute expands the descriptor's text from that map. Values therefore
 * have to arrive before Execute runs; the descriptor is read afresh at both generation and
 * execution.
 */
#include "engine/DebugActor.h"

#include "framework/host/DebugOutput.h"
#include "framework/host/SystemErrorReport.h"
#include "framework/layers/DescriptorText.h"
#include "framework/text/BstrText.h"
#include "framework/variables/PlaceholderDeclarations.h"
#include "framework/variables/ScriptIdentifier.h"
#include "framework/variables/ValueExchange.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/FailureTally.h"
#include "platform/win32/LastError.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Sound.h"
#include "platform/win32/SoundFile.h"

namespace {

// A box shows at most this many bytes of the text.
constexpr std::size_t kMaxBoxText = 4095;

struct AlertType {
    UINT icon;
    LONG logType;
};

AlertType TypeOf(LONG flags) {
    // Flags of 0x31 give type 3 here and action 1 in Execute: a log line marked as an error.
    switch ((flags >> 4) & 0xF) {
    case 1:
        return {MB_ICONINFORMATION, kKVBLogPlain};
    case 2:
        return {MB_ICONWARNING, kKVBLogWarning};
    case 3:
        return {MB_ICONERROR, kKVBLogError};
    default:
        return {0, kKVBLogPlain};
    }
}

} // namespace

HRESULT CKVBDebugActor::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Debug Alert", "DebugAlert", KVBCategoryActors, 1, 0);
}

HRESULT CKVBDebugActor::GenerateScript(IKVBScriptEngine* engine, LONG) {
    // Without a descriptor there is no name or text to write code from, but the item is still
    // registered.
    if (!Descriptor())
        return RegisterScriptItem(engine);
    vlm::Bstr name;
    vlm::Bstr text;
    LONG safe = 0;
    Descriptor()->get_ScriptName(name.ReleaseAndGetAddressOf());
    Descriptor()->get_String(text.ReleaseAndGetAddressOf());
    Descriptor()->get_Safe(&safe);
    const std::string scriptName = KVBAnsiText(name.Get());
    // Cleared so that placeholders since removed from the text are not declared again.
    names_.clear();
    KVBCollectVariablesToMap(KVBAnsiText(text.Get()).c_str(), names_);
    if (engine)
        for (const auto& entry : names_)
            KVBDeclareScriptCall(engine, scriptName.c_str(), "Execute2", entry.first.c_str());
    const std::string call = (safe ? "Retval = " : "") + scriptName + ".Execute(this);";
    if (engine)
        engine->put_Code(KVBBstrText(call).Get());
    return RegisterScriptItem(engine);
}

HRESULT CKVBDebugActor::Execute2(VARIANT val1, IDispatch* pValue, LONG* pVal) {
    // The result starts at 0 and turns 1 once a value is kept. Unsuitable input still returns
    // S_OK, and an earlier text under that name stays in place.
    if (pVal)
        *pVal = 0;
    ComPtr<IDispatchEx> variable;
    if (val1.vt != VT_BSTR || !pValue || FAILED(QueryInterfaceTo(pValue, variable)))
        return S_OK;
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(variable->GetDispID(vlm::Bstr(u"value").Get(), 0, &id)))
        return S_OK;
    vlm::Variant value;
    if (FAILED(GetDispatchValueEx(variable.Get(), id, value.Get())) || value.Type() != VT_BSTR)
        return S_OK;
    std::string name = KVBAnsiText(val1.bstrVal);
    if (!KVBIsScriptIdentifier(name))
        return S_OK;
    values_[std::move(name)] = KVBAnsiText(value.Get()->bstrVal);
    if (pVal)
        *pVal = 1;
    return S_OK;
}

HRESULT CKVBDebugActor::Execute(IDispatch*, LONG* pVal) {
    if (pVal)
        *pVal = 1;
    if (!Descriptor())
        return S_OK;
    vlm::Bstr stored;
    LONG flags = 0;
    Descriptor()->get_String(stored.ReleaseAndGetAddressOf());
    Descriptor()->get_Flags(&flags);
    // Expanded on each run, so the text reflects the values held at that moment.
    std::string text = KVBExpandMapVariables(KVBAnsiText(stored.Get()).c_str(), values_);
    const AlertType type = TypeOf(flags);
    switch (flags & 0xF) {
    case 0:
        // Cut after expansion, so the limit counts the filled-in text: 5000 bytes become 4095.
        if (text.size() > kMaxBoxText)
            text.resize(kMaxBoxText);
        MessageBoxA(nullptr, text.c_str(), "VLM Debug Alert", type.icon);
        break;
    case 1: {
        vlm::Bstr title;
        Descriptor()->get_RenderTitle(title.ReleaseAndGetAddressOf());
        KVBLogMessage(nullptr, title.Get(), KVBBstrText(text).Get(), type.logType);
        break;
    }
    case 2:
        // "a.wav", a line break and a note play "a.wav"; with no line break, find_first_of returns
        // npos and substr takes the whole text.
        PlaySoundFile(text.substr(0, text.find_first_of("\r\n")));
        break;
    default:
        break;
    }
    return S_OK;
}

// Relies on the descriptor check made in Execute before the call.
void CKVBDebugActor::PlaySoundFile(const std::string& file) {
    // A player that does not say whether the sound was cut leaves no earlier code to be read as such.
    SetLastError(ERROR_SUCCESS);
    // SND_SYNC holds Execute here until playing ends.
    const BOOL played = PlaySoundA(file.c_str(), nullptr, SND_FILENAME | SND_SYNC);
    // Read at once, because the calls that fetch the title could replace the thread's last error.
    const DWORD code = GetLastError();
    vlm::Bstr title;
    Descriptor()->get_RenderTitle(title.ReleaseAndGetAddressOf());
    if (played) {
        // After a successful play, ERROR_MORE_DATA is the sign that the sound was cut; any other
        // code means nothing to report.
        if (code != ERROR_MORE_DATA)
            return;
        // Played, but not to its end: said once, where the failures go.
        const vlm::Bstr line = KVBBstrText("Sound cut at " + std::to_string(vlm::kMaxSoundSeconds) +
                                           " seconds, its limit: " + file);
        KVBLogMessage(Debugger(), title.Get(), line.Get(), kKVBLogWarning);
        // With no debugger attached, the call above already passed null, so repeating it would log
        // the line twice.
        if (Debugger())
            KVBLogMessage(nullptr, title.Get(), line.Get(), kKVBLogWarning);
        return;
    }
    // Uses the code saved right after playing, not the thread's present one.
    KVBReportSystemError(Debugger(), title.Get(), file, code);
    vlm::CountComponentFailure();
}
