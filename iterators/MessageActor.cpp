/*
 * Turns the actor's stored settings into one DoVerb script line and lets the user edit them.
 * GenerateScript and Configure both read the descriptor's custom properties through ReadSetting,
 * which keeps each value together with its property id; Configure needs those ids to write the
 * edited values back. Execute leaves the message alone and reports 1, so the work happens when the
 * generated script runs.
 */
#include "iterators/MessageActor.h"

#include "framework/layers/DescriptorText.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/text/BstrText.h"
#include "framework/ui/PropertySheet.h"
#include "framework/variables/ScriptString.h"
#include "iterators/MessageActorConfig.h"
#include "platform/com/VariantHolder.h"

namespace {

struct StoredSetting {
    LONG id = 0;
    vlm::Variant value;
};

// Without a property array the id stays 0 and the fallback is the value.
StoredSetting ReadSetting(IKVBPropertyArray* properties, const char* name, vlm::Variant fallback) {
    StoredSetting setting{0, std::move(fallback)};
    if (properties)
        setting.id = get_CustomProperty(properties, name, setting.value.Get());
    return setting;
}

// The setting is taken by value because ChangeType converts in place; the caller's copy keeps its
// stored type. A value that cannot become text gives an empty string.
std::string TextOf(StoredSetting setting) {
    return SUCCEEDED(setting.value.ChangeType(VT_BSTR)) ? KVBAnsiText(setting.value.Get()->bstrVal)
                                                        : std::string();
}

LONG NumberOf(StoredSetting setting) {
    return SUCCEEDED(setting.value.ChangeType(VT_I4)) ? setting.value.Get()->lVal : 0;
}

} // namespace

// With safe set, action 1 and folder AB12 this gives Retval = message.DoVerb(1,"AB12"); while
// action 3 without safe gives message.DoVerb(3);
std::string KVBMessageActorFragment(bool safe, LONG action, const std::string& folderId) {
    std::string text = safe ? "Retval = " : "";
    text += "message.DoVerb(" + std::to_string(action);
    if (action < kKVBMessageActionsWithFolder)
        text += "," + KVBScriptStringLiteral(folderId);
    return text + ");";
}

HRESULT CKVBMessageActor::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Message Actor", "MessageActor", KVBCategoryActors, 1, 0);
}

HRESULT CKVBMessageActor::Execute(IDispatch*, LONG* result) {
    if (result)
        *result = 1;
    return S_OK;
}

HRESULT CKVBMessageActor::GenerateScript(IKVBScriptEngine* engine, LONG) {
    ComPtr<IKVBPropertyArray> properties;
    LONG safe = 0;
    if (IKVBComponent* descriptor = Descriptor()) {
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        descriptor->get_Safe(&safe);
    }
    const std::string folderId = TextOf(ReadSetting(properties.Get(), "ActorFolderID", vlm::Variant(u"")));
    const LONG action = NumberOf(ReadSetting(properties.Get(), "ActorAction", vlm::Variant(int32_t{0})));
    return GenerateScriptPieces(engine, {KVBMessageActorFragment(safe != 0, action, folderId)});
}

HRESULT CKVBMessageActor::Configure(IUnknown*, LONG* flags) {
    IKVBComponent* descriptor = Descriptor();
    ComPtr<IKVBPropertyArray> properties;
    if (descriptor)
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    // With no property array there is nowhere to keep the settings, so no page is shown and the
    // caller gets flags of 0 and success.
    if (!properties) {
        if (flags)
            *flags = 0;
        return S_OK;
    }
    CKVBPropertySheet sheet("Message Actor", flags ? *flags : 0, nullptr, nullptr);
    CKVBMessageActorConfig page;
    page.PageFlags() |= vlm::ui::PSP_HASHELP;
    const StoredSetting folder = ReadSetting(properties.Get(), "ActorFolder", vlm::Variant(u""));
    const StoredSetting folderId = ReadSetting(properties.Get(), "ActorFolderID", vlm::Variant(u""));
    const StoredSetting action = ReadSetting(properties.Get(), "ActorAction", vlm::Variant(int32_t{0}));
    vlm::Bstr account;
    descriptor->get_String(account.ReleaseAndGetAddressOf());
    page.folderName = TextOf(folder);
    page.folderId = TextOf(folderId);
    page.action = NumberOf(action);
    page.account = KVBAnsiText(account.Get());
    sheet.AddPage(&page);
    // Writes back under the ids read above. The folder is stored whatever the action is, so a
    // later return to Move or Copy finds the earlier choice.
    return KVBRunConfigurationSheet(sheet, flags, [&] {
        properties->put_ItemByID(folder.id, *vlm::Variant(vlm::AnsiToWide(page.folderName)).Get());
        properties->put_ItemByID(folderId.id, *vlm::Variant(vlm::AnsiToWide(page.folderId)).Get());
        properties->put_ItemByID(action.id, *vlm::Variant(int32_t{page.action}).Get());
        descriptor->put_String(KVBBstrText(page.account).Get());
    });
}
