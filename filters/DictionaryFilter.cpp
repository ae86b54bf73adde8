/*
 * Tests one message field against a dictionary, and writes the script line that makes a rule do
 * so. GenerateScript prepares the static word set and emits a call whose argument comes from
 * KVBDictionaryFilterArgument; when the script runs, that call arrives in Check, which hands
 * string values to Test. Test reads the settings from the descriptor on each call, while
 * dictionary_ is shared between the two paths, so GenerateScript has to run before a static set
 * can match current words.
 */
#include "filters/DictionaryFilter.h"

#include "framework/host/DebugOutput.h"
#include "framework/interfaces/GlobalVariableInterface.h"
#include "framework/interfaces/LogTypes.h"
#include "framework/layers/DescriptorText.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/registration/Categories.h"
#include "framework/text/BstrText.h"
#include "framework/variables/Placeholders.h"
#include "framework/variables/ScriptIdentifier.h"
#include "framework/variables/ScriptString.h"
#include "platform/com/VariantHolder.h"

#include <filesystem>
#include <system_error>

namespace {

// The field's text as C code sees it: up to its first null character.
std::string FieldText(BSTR value) {
    // The BSTR carries its own length and may hold null characters inside: "ab", a null and "cd"
    // are tested as "ab".
    std::string text = KVBAnsiText(value);
    if (const size_t end = text.find('\0'); end != std::string::npos)
        text.resize(end);
    return text;
}

} // namespace

// Flags of 0x60000 with the custom string X-Spam select field 6 and give message.Header("X-Spam").
// Field 7 puts the name into the script unquoted, hence the identifier test before it.
std::string KVBDictionaryFilterArgument(LONG flags, const std::string& customString) {
    switch ((flags & KVBDictionaryFieldMask) >> KVBDictionaryFieldShift) {
    case 0:
        return "message.Subject";
    case 2:
        return "message.SenderEmail";
    case 3:
        return "message.SenderName";
    case 4:
        return "message.RecipientEmail";
    case 5:
        return "message.RecipientName";
    case 6:
        return "message.Header(" + KVBScriptStringLiteral(customString) + ")";
    case 7:
        if (KVBIsScriptIdentifier(customString))
            return customString + ".value";
        return "null";
    default:
        return "null";
    }
}

HRESULT CKVBDictionaryFilter::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, caption, "DictionaryFilter", KVBCategoryFilters, 0, 1);
}

HRESULT CKVBDictionaryFilter::Check(IDispatch* globals, VARIANT value, LONG* result) {
    return vlm::InterfaceCall(kKVBFilterErrorSource, [&] {
        // The result is cleared first, so that a failure later in the call does not leave an old
        // value behind.
        if (result)
            *result = 0;
        // The negation is done inside Test, so a value that is no string stays at 0 even with
        // CriterionNotMet. Test comes before the null check of result, so its logging happens also
        // when the caller wants no result.
        if (value.vt == VT_BSTR && Test(globals, value.bstrVal) && result)
            *result = 1;
        return S_OK;
    });
}

bool CKVBDictionaryFilter::Test(IDispatch* globals, BSTR value) {
    IKVBComponent* descriptor = Descriptor();
    IKVBDebugger* debugger = Debugger();
    ComPtr<IKVBPropertyArray> properties;
    LONG flags = 0;
    if (descriptor) {
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        descriptor->get_Flags(&flags);
    }
    const std::string text = FieldText(value);
    if (debugger) {
        WriteDebugLine("RenderTitle", KVBDescriptorText(descriptor, &IKVBComponent::get_RenderTitle).c_str(),
                       nullptr);
        WriteDebugLine("ScriptName", KVBDescriptorText(descriptor, &IKVBComponent::get_ScriptName).c_str(),
                       nullptr);
        WriteDebugLine("Action", KVBDictionaryActionText(flags), nullptr);
    }

    const std::string typed = KVBDescriptorText(descriptor, &IKVBComponent::get_String);
    KVBDictionaryMatch match;
    std::string shown;
    if (flags & KVBDictionaryStaticWords) {
        // The static set is held by dictionary_ itself, so no lines are passed. Placeholders in
        // the typed text are not expanded on this path.
        match = dictionary_.Match(text, flags, {}, properties.Get(), debugger);
        if (debugger)
            shown = typed;
    } else {
        ComPtr<IKVBGlobalVariableArray> variables;
        if (globals)
            QueryInterfaceTo(globals, variables);
        std::string expanded;
        // Expansion comes before Load because the expanded text may be the file's name, which can
        // then contain placeholders.
        KVBExpandGlobalVariables(variables.Get(), typed.c_str(), expanded);
        KVBDictionaryText dictionary;
        KVBDictionaryFileError error;
        if (!dictionary_.Load(expanded, flags, dictionary, error))
            LogFileError(debugger, error);
        match = dictionary_.Match(text, flags, dictionary.lines, properties.Get(), debugger);
        // The loaded dictionary ends with this branch, so its lines are copied for the trace
        // written further down.
        if (debugger)
            shown.assign(dictionary.lines);
    }
    if (match.limit.limit)
        ReportRegexpLimit(match.limit);
    if (debugger)
        WriteDebugLine("Flags", match.flagsTrace.c_str(), nullptr);

    // Only CriterionNotMet counts here; CriterionMet is not looked at. With it set, a text that
    // matched nothing is a hit, also after a file that could not be read.
    const bool result = (flags & KVBDictionaryCriterionNotMet) ? !match.matched : match.matched;
    if (debugger) {
        WriteDebugLine("String", text.c_str(), nullptr);
        KVBWriteDebugLogLines(debugger, "Dictionary", shown.c_str(), nullptr);
        WriteDebugLine("Status", result ? "Succeeded" : "Failed", nullptr);
    }
    return result;
}

void CKVBDictionaryFilter::LogFileError(IKVBDebugger* debugger, const KVBDictionaryFileError& error) {
    std::error_code ignored;
    // This overload reports failure through the error code and returns an empty path, so a missing
    // current directory does not stop the logging. The directory helps to place a relative file
    // name.
    const std::string directory = std::filesystem::current_path(ignored).string();
    const vlm::Bstr message(vlm::AnsiToWide("Current directory: " + directory +
                                            "\nCan't read template from file: " + error.path));
    const vlm::Bstr source(vlm::AnsiToWide(KVBDescriptorText(Descriptor(), &IKVBComponent::get_RenderTitle)));
    // Without a debugger this call already writes to the host's log, so the second one is made
    // only when a debugger took the first.
    KVBLogMessage(debugger, source.Get(), message.Get(), kKVBLogError);
    // The host's log has every failure, also when a debugger watches.
    if (debugger)
        KVBLogMessage(nullptr, source.Get(), message.Get(), kKVBLogError);
}

HRESULT CKVBDictionaryFilter::GenerateScript(IKVBScriptEngine* engine, LONG) {
    return vlm::InterfaceCall(vlm::ErrorSource(u"DictionaryFilter", IKVBUserInterface::iid), [&] {
        IKVBComponent* descriptor = Descriptor();
        LONG flags = 0;
        if (descriptor)
            descriptor->get_Flags(&flags);
        // Both dictionary calls come before the engine test, so they also take place when a null
        // engine makes the method return E_POINTER.
        dictionary_.BuildStaticSet(KVBDescriptorText(descriptor, &IKVBComponent::get_String).c_str(), flags);
        dictionary_.ForgetFile();
        if (!engine)
            return E_POINTER;
        const std::string fragment =
            "Retval = " + KVBDescriptorText(descriptor, &IKVBComponent::get_ScriptName) +
            ".Check($_vlm_globals," + KVBDictionaryFilterArgument(flags, KVBAnsiText(customString_.Get())) +
            ");";
        engine->put_Code(KVBBstrText(fragment).Get());
        return RegisterScriptItem(engine);
    });
}
