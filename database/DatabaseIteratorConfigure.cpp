/*
 * Runs the settings sheet of the iterator: copies the current settings into the pages, shows them,
 * and hands over a storing step that writes the edited values back. The old variable names are
 * kept aside from the start, since moving variable groups needs the names from before and after
 * the edit.
 */
#include "database/DatabaseIterator.h"
#include "database/DatabaseIteratorConfig.h"
#include "database/RootPathText.h"
#include "framework/layers/DescriptorText.h"
#include "framework/layers/VariableGroupMoves.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/text/BstrText.h"
#include "framework/text/TextFunctions.h"
#include "framework/ui/CachingPage.h"
#include "framework/ui/PropertySheet.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

HRESULT CKVBDatabaseIterator::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall({u"Iterator", IKVBIterator::iid}, [&] {
        IKVBComponent* descriptor = Descriptor();
        if (!descriptor)
            return S_OK;
        CKVBPropertySheet sheet("Database Iterator", flags ? *flags : 0, descriptor, context);
        sheet.SetResizable(TRUE);
        CKVBDatabaseIteratorConfig general;
        general.PageFlags() |= vlm::ui::PSP_HASHELP;
        general.connection = KVBShownRootPath(KVBDescriptorText(descriptor, &IKVBComponent::get_String));
        // Kept unchanged while the page rewrites its own copy, so that the storing step can
        // compare the two.
        const std::string oldVariables = SettingText("SQLVariables");
        general.outputVariables = oldVariables;
        general.sql = SettingText("SQLString");
        vlm::Bstr sourceName;
        get_DataSourceName(sourceName.ReleaseAndGetAddressOf());
        general.selector.selectedName = sourceName.Get() ? vlm::WideToAnsi(sourceName.Get()) : std::string();
        QueryInterfaceTo(context, general.selector.rule);
        const std::string oldNumber = KVBAnsiText(number_.Get());
        general.number = oldNumber;
        CKVBCachingPage caching;
        caching.PageFlags() |= vlm::ui::PSP_HASHELP;
        // The sheet gets the pages by address, so both have to live until the run below has
        // returned.
        sheet.AddPage(&general);
        sheet.AddPage(&caching);
        return KVBRunConfigurationSheet(sheet, flags, [&] {
            general.selector.Store(this);
            ComPtr<IKVBPropertyArray> properties;
            descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
            // Without a property array the two text settings are not written, but the variable
            // groups and the row number variable still are.
            if (properties)
                put_CustomProperty(properties.Get(), "SQLString",
                                   vlm::Variant(std::u16string_view(vlm::AnsiToWide(general.sql))).Get());
            std::vector<std::string> before, after;
            KVBSplitLines(oldVariables.c_str(), before);
            KVBSplitLines(general.outputVariables.c_str(), after);
            // Works on whole lists of names, old and new; the callback supplies the group chosen
            // on the page for a name, or null when none was recorded.
            KVBUpdateVariableGroups(descriptor, before, after,
                                    [&](const std::string& name) { return general.RecordedGroup(name); });
            if (properties)
                put_CustomProperty(
                    properties.Get(), "SQLVariables",
                    vlm::Variant(std::u16string_view(vlm::AnsiToWide(general.outputVariables))).Get());
            // The row number variable is not among the output variables, so its group is moved
            // separately, and only when one is recorded for the new name. oldNumber was copied
            // before the sheet ran, as put_Number replaces the stored name.
            if (const std::string* group = general.RecordedGroup(general.number))
                RenameVariableGroup(oldNumber.c_str(), general.number.c_str(), group->c_str());
            put_Number(KVBBstrText(general.number).Get());
        });
    });
}
