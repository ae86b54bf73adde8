// Configure of the Regular Expression, Attachments and Message Parts Modifiers: each fills its pages
// from the component, runs its resizable sheet and, after OK only, writes the pages' values back.
// Number settings are read with get_CustomProperty, so a missing one is created with 0 whatever the
// user answers; text settings are read without creating them and written only after OK.
#include "framework/layers/DescriptorText.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/text/BstrText.h"
#include "framework/ui/PropertySheet.h"
#include "iterators/AttachModifier.h"
#include "iterators/AttachModifierConfig.h"
#include "iterators/ModifierSheetConfigure.h"
#include "iterators/RegexpModifier.h"
#include "iterators/RegexpModifierConfig.h"
#include "iterators/SourceModifier.h"
#include "iterators/SourceModifierConfig.h"
#include "platform/com/ComError.h"
#include "platform/com/VariantHolder.h"

#include <string>

namespace {

constexpr vlm::ErrorSource kModifierErrorSource{u"Modifier", IKVBModifier::iid};

// A number setting, created as 0 when missing, and its id for writing it back.
struct NumberSetting {
    LONG id = 0;
    LONG value = 0;

    NumberSetting(IKVBPropertyArray* properties, const char* name) {
        id = vlm::ReadOptionWord(properties, name, value);
    }
    void Store(IKVBPropertyArray* properties, LONG newValue) const {
        if (properties)
            properties->put_ItemByID(id, *vlm::Variant(newValue));
    }
};

// A text setting as ANSI text; empty when missing or not a text. Nothing is created.
std::string TextSetting(IKVBPropertyArray* properties, const char* name) {
    vlm::Variant stored;
    if (!properties || FAILED(properties->get_ItemByName(KVBBstrText(name).Get(), stored.Get())) ||
        stored.Type() != VT_BSTR)
        return {};
    return KVBAnsiText(stored->bstrVal);
}

void StoreText(IKVBPropertyArray* properties, const char* name, const std::string& text) {
    if (!properties)
        return;
    vlm::Variant value(std::u16string_view(vlm::AnsiToWide(text)));
    put_CustomProperty(properties, name, value.Get());
}

vlm::Bstr WideText(const std::string& text) {
    return KVBBstrText(text);
}

ComPtr<IKVBPropertyArray> PropertiesOf(IKVBComponent* descriptor) {
    ComPtr<IKVBPropertyArray> properties;
    descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    return properties;
}

// The fields the Attachments and Message Parts pages share besides codePage and flags: a text custom
// property (textName) and the descriptor's String.
template <class Page> struct CodePageFields {
    const char* textName;
    std::string Page::*text;
    std::string Page::*body;
};

// Configure over such a page; load fills and store writes back the page's other fields.
template <class Page, class Load, class Store>
HRESULT ConfigureCodePagePage(IKVBComponent* descriptor, const char* caption, IUnknown* context, LONG* flags,
                              const CodePageFields<Page>& fields, Load load, Store store) {
    if (!descriptor)
        return S_OK;
    const ComPtr<IKVBPropertyArray> properties = PropertiesOf(descriptor);
    CKVBPropertySheet sheet(caption, flags ? *flags : 0, descriptor, context);

    Page page;
    page.*fields.text = TextSetting(properties.Get(), fields.textName);
    const NumberSetting codePage(properties.Get(), "CodePage");
    page.codePage = codePage.value;
    page.*fields.body = KVBDescriptorText(descriptor, &IKVBComponent::get_String);
    descriptor->get_Flags(&page.flags);
    load(page);

    sheet.AddPage(&page);
    sheet.SetResizable(TRUE);
    return KVBRunConfigurationSheet(sheet, flags, [&] {
        StoreText(properties.Get(), fields.textName, page.*fields.text);
        codePage.Store(properties.Get(), page.codePage);
        descriptor->put_String(WideText(page.*fields.body).Get());
        descriptor->put_Flags(page.flags);
        store(page);
    });
}

} // namespace

HRESULT CKVBRegexpModifier::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall(kModifierErrorSource, [&] {
        IKVBComponent* descriptor = Descriptor();
        if (!descriptor)
            return S_OK;
        const ComPtr<IKVBPropertyArray> properties = PropertiesOf(descriptor);
        CKVBPropertySheet sheet("Regular Expression Modifier", flags ? *flags : 0, descriptor, context);

        CKVBRegexpModifierConfig general;
        general.expression = KVBDescriptorText(descriptor, &IKVBComponent::get_String);
        descriptor->get_Flags(&general.flags);
        const NumberSetting method(properties.Get(), "Method");
        general.method = method.value;
        general.source = source_;
        general.sourceName = KVBAnsiText(sourceName_.Get());
        general.newTexts = KVBAnsiText(endText_.Get());
        CKVBRegexpModifierAdvancedConfig advanced;
        const NumberSetting advancedFlags(properties.Get(), "AdvancedFlags");
        advanced.advancedFlags = advancedFlags.value;

        sheet.AddPage(&general);
        sheet.AddPage(&advanced);
        sheet.SetResizable(TRUE);
        return KVBRunConfigurationSheet(sheet, flags, [&] {
            put_Source(general.source);
            put_SourceName(WideText(general.sourceName).Get());
            put_EndText(WideText(general.newTexts).Get());
            method.Store(properties.Get(), general.method);
            descriptor->put_String(WideText(general.expression).Get());
            descriptor->put_Flags(general.flags | advanced.advancedFlags);
            advancedFlags.Store(properties.Get(), advanced.advancedFlags);
        });
    });
}

HRESULT CKVBAttachModifier::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall(kModifierErrorSource, [&] {
        return ConfigureCodePagePage(
            Descriptor(), "Attachments Modifier", context, flags,
            CodePageFields<CKVBAttachModifierConfig>{"CustomMask", &CKVBAttachModifierConfig::customMask,
                                                     &CKVBAttachModifierConfig::fileList},
            [&](CKVBAttachModifierConfig& page) {
                page.attachmentName = KVBAnsiText(endText_.Get());
                page.attachmentText = KVBAnsiText(startText_.Get());
            },
            [&](const CKVBAttachModifierConfig& page) {
                put_EndText(WideText(page.attachmentName).Get());
                put_StartText(WideText(page.attachmentText).Get());
            });
    });
}

HRESULT CKVBSourceModifier::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall(kModifierErrorSource, [&] {
        return ConfigureCodePagePage(
            Descriptor(), "Message Parts Modifier", context, flags,
            CodePageFields<CKVBSourceModifierConfig>{"MimeType", &CKVBSourceModifierConfig::mimeType,
                                                     &CKVBSourceModifierConfig::body},
            [](CKVBSourceModifierConfig&) {}, [](const CKVBSourceModifierConfig&) {});
    });
}
