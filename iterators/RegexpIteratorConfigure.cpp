/*
 * Runs the settings sheet of the iterator and stores the result. RunSheet copies the settings into
 * two page objects, shows them, and hands over a function that writes the pages' fields back. The
 * old names are held from before the sheet, because moving the variable groups needs both the old
 * and the new lists.
 */
#include "framework/layers/DescriptorText.h"
#include "framework/layers/VariableGroupMoves.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/text/BstrText.h"
#include "framework/text/TextFunctions.h"
#include "framework/ui/PropertySheet.h"
#include "iterators/RegexpIterator.h"
#include "iterators/RegexpIteratorAdvancedConfigDialog.h"
#include "iterators/RegexpIteratorConfigDialog.h"
#include "platform/com/VariantHolder.h"

namespace {
constexpr vlm::ErrorSource kConfigureErrors{u"Iterator", IKVBIterator::iid};
} // namespace

HRESULT CKVBRegexpIterator::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall(kConfigureErrors, [&] { return RunSheet(context, flags); });
}

HRESULT CKVBRegexpIterator::RunSheet(IUnknown* context, LONG* flags) {
    IKVBComponent* descriptor = Descriptor();
    if (!descriptor)
        return S_OK;
    ComPtr<IKVBPropertyArray> properties;
    descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    CKVBPropertySheet sheet("Regular Expression Iterator", flags ? *flags : 0, descriptor, context);
    sheet.SetResizable(TRUE);

    CKVBRegexpIteratorConfigDialog general;
    // The 0 is the value a missing property starts with; the returned id is what the new value is
    // stored under later.
    vlm::Variant method(0);
    const LONG methodId = get_CustomProperty(properties.Get(), methodProperty, method.Get());
    // A value that is no number becomes -1, which opens the page without a method selected.
    general.method = SUCCEEDED(method.ChangeType(VT_I4)) ? method->lVal : -1;
    general.expression = KVBDescriptorText(descriptor, &IKVBComponent::get_String);
    general.source = source_;
    general.sourceName = KVBAnsiText(sourceName_.Get());
    const std::string oldNames = KVBAnsiText(name_.Get());
    const std::string oldNumber = KVBAnsiText(number_.Get());
    general.names = oldNames;
    general.number = oldNumber;
    CKVBRegexpIteratorAdvancedConfigDialog advanced;
    descriptor->get_Flags(&advanced.flags);

    sheet.AddPage(&general);
    sheet.AddPage(&advanced);
    return KVBRunConfigurationSheet(sheet, flags, [&] {
        std::vector<std::string> before;
        KVBSplitLines(oldNames.c_str(), before);
        // The iteration variable goes last in both lists, after the result variables, so its group
        // is moved by the same call.
        before.push_back(oldNumber);
        std::vector<KVBVariableRow> after = general.resultRows;
        // The three parts are the new identifier, the text as typed and the name it had before.
        after.push_back({general.number, general.numberText, oldNumber});
        KVBMoveVariableGroups(descriptor, before, after,
                              [&](const std::string& text) { return general.RecordedGroup(text); });
        put_Name(KVBBstrText(general.names).Get());
        put_Number(KVBBstrText(general.number).Get());
        put_Source(general.source);
        put_SourceName(KVBBstrText(general.sourceName).Get());
        // A method still at -1 was neither readable nor picked, so the stored value is left alone.
        if (properties && general.method >= 0)
            properties->put_ItemByID(methodId, *vlm::Variant(general.method));
        descriptor->put_String(KVBBstrText(general.expression).Get());
        descriptor->put_Flags(advanced.flags);
    });
}
