/*
 * Runs the one-page sheet of a script-language component and writes its result back. The
 * descriptor's code and the processor's list are loaded into the page first; the store callback
 * then saves the code, brings the variable groups in line with the new list and saves the list
 * last. The list as it was before the sheet ran is kept, since the groups to remove are found by
 * comparing the two.
 */
#include "programs/ExternalScriptConfigure.h"

#include "framework/layers/DescriptorText.h"
#include "framework/text/BstrText.h"
#include "framework/text/VariableLines.h"
#include "framework/ui/PropertySheet.h"
#include "programs/ExternalScriptConfig.h"

#include <map>

namespace external_script_configure {

std::vector<std::string> Names(const std::string& list) {
    std::vector<std::string> names;
    // npos sets no limit on a line's length; empty lines are dropped here.
    for (std::string& line : KVBSplitVariableLines(list, std::string::npos))
        if (!line.empty())
            names.push_back(std::move(line));
    return names;
}

void SyncVariableGroups(IKVBVariableSupport* variables, const std::string& oldList,
                        const std::string& newList, CKVBExternalScriptConfigDialog& page) {
    // Compared by key and not by name, so a name respelled in a way that gives the same key keeps
    // its group.
    std::map<std::string, std::string> dropped; // group key -> name
    for (const std::string& name : Names(oldList)) {
        std::string key;
        variables->MakeGroupKey(name.c_str(), &key);
        dropped.emplace(key, name);
    }
    for (const std::string& name : Names(newList)) {
        std::string key;
        variables->MakeGroupKey(name.c_str(), &key);
        // With no group recorded on the page, the stored property is left untouched.
        if (const std::string* group = page.RecordedGroup(name))
            variables->SetStringProperty(key.c_str(), KVBBstrText(*group).Get());
        // With a, b listed before and b, c now, only a stays in dropped and loses its group.
        dropped.erase(key);
    }
    for (const auto& [key, name] : dropped)
        variables->RemoveVariableGroup(name.c_str());
}

} // namespace external_script_configure

HRESULT KVBConfigureScriptLanguage(const char* caption, const KVBScriptPageIds& ids,
                                   IKVBComponent* descriptor, IKVBProcessor* processor,
                                   IKVBVariableSupport* variables, IUnknown* context, LONG* flags) {
    if (!descriptor)
        return S_OK;
    return vlm::InterfaceCall({u"Script Component", IKVBProcessor::iid}, [&] {
        CKVBPropertySheet sheet(caption, flags ? *flags : 0, descriptor, context);
        sheet.SetResizable(TRUE);
        CKVBExternalScriptConfigDialog page(ids);
        page.code = KVBDescriptorText(descriptor, &IKVBComponent::get_String);
        vlm::Bstr list;
        processor->get_CustomString(list.ReleaseAndGetAddressOf());
        // A copy of its own, because the page overwrites its variables member when it is
        // destroyed.
        const std::string oldList = KVBAnsiText(list.Get());
        page.variables = oldList;
        page.PageFlags() |= vlm::ui::PSP_HASHELP;
        sheet.AddPage(&page);
        const auto store = [&] {
            descriptor->put_String(KVBBstrText(page.code).Get());
            external_script_configure::SyncVariableGroups(variables, oldList, page.variables, page);
            processor->put_CustomString(KVBBstrText(page.variables).Get());
        };
        return KVBRunConfigurationSheet(sheet, flags, store,
                                        {.applyOnlyOnExactlyOne = true, .notApplied = 2});
    });
}
