/*
 * Runs the Word Iterator's property sheet: settings are gathered from the iterator, its descriptor
 * and five custom properties into two pages, and a callback writes them back. The pages and
 * properties are locals that the callback captures by reference, so it can only run while RunSheet
 * is still active.
 */
#include "framework/layers/DescriptorText.h"
#include "framework/layers/VariableGroupMoves.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/text/BstrText.h"
#include "framework/ui/PropertySheet.h"
#include "iterators/WordIterator.h"
#include "iterators/WordIteratorAdvancedConfigDialog.h"
#include "iterators/WordIteratorConfigDialog.h"
#include "platform/com/VariantHolder.h"

namespace {
constexpr vlm::ErrorSource kConfigureErrors{u"Iterator", IKVBIterator::iid};

// A custom property the sheet edits: read (created with its default when missing) before the sheet
// runs, written back by the id it was read with.
class SheetProperty {
public:
    SheetProperty(IKVBPropertyArray* properties, const char* name, vlm::Variant initial)
        : properties_(properties), value_(std::move(initial)) {
        // The variant goes in holding the default and the property's value is read into it, so
        // Number and Text need not care which of the two they convert.
        id_ = get_CustomProperty(properties, name, value_.Get());
    }
    // Converts a copy, which leaves the value that was read in its own type. A value that cannot
    // become a number counts as 0.
    LONG Number() {
        vlm::Variant copy(*value_);
        return SUCCEEDED(copy.ChangeType(VT_I4)) ? copy->lVal : 0;
    }
    std::string Text() {
        vlm::Variant copy(*value_);
        return SUCCEEDED(copy.ChangeType(VT_BSTR)) ? KVBAnsiText(copy->bstrVal) : std::string();
    }
    // Does nothing without a property array. The held value is not updated, so Number and Text
    // still give the old setting afterwards.
    void Store(const vlm::Variant& value) {
        if (properties_)
            properties_->put_ItemByID(id_, *value);
    }
    void Store(const std::string& text) { Store(vlm::Variant(std::u16string_view(vlm::AnsiToWide(text)))); }

private:
    // Not owned: the array must outlive this object, which RunSheet ensures by declaring its
    // ComPtr first.
    IKVBPropertyArray* properties_;
    vlm::Variant value_;
    LONG id_ = 0;
};
} // namespace

HRESULT CKVBWordIterator::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall(kConfigureErrors, [&] { return RunSheet(context, flags); });
}

HRESULT CKVBWordIterator::RunSheet(IUnknown* context, LONG* flags) {
    IKVBComponent* descriptor = Descriptor();
    // Without a descriptor there is nothing to edit, so the call succeeds without showing a sheet
    // and leaves the caller's flags as they were.
    if (!descriptor)
        return S_OK;
    ComPtr<IKVBPropertyArray> properties;
    descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    CKVBPropertySheet sheet("Word Iterator", flags ? *flags : 0, descriptor, context);

    SheetProperty delimiter(properties.Get(), "Delimiter", vlm::Variant(u""));
    SheetProperty qualifier(properties.Get(), "Qualifier", vlm::Variant(u""));
    SheetProperty advancedFlags(properties.Get(), "AdvancedFlags", vlm::Variant(0));
    SheetProperty startWord(properties.Get(), "StartRegexpFlags", vlm::Variant(0));
    SheetProperty endWord(properties.Get(), "EndRegexpFlags", vlm::Variant(0));

    CKVBWordIteratorConfigDialog general;
    // Kept apart because the page overwrites its names, while moving the groups needs the old and
    // the new ones together.
    const std::string oldName = KVBAnsiText(name_.Get());
    const std::string oldNumber = KVBAnsiText(number_.Get());
    general.name = oldName;
    general.number = oldNumber;
    general.source = source_;
    general.sourceName = KVBAnsiText(sourceName_.Get());
    general.startText = KVBDescriptorText(descriptor, &IKVBComponent::get_String);
    general.endText = KVBAnsiText(stringEnd_.Get());
    descriptor->get_Flags(&general.flags);
    general.startRegexpFlags = startWord.Number();
    general.endRegexpFlags = endWord.Number();
    CKVBWordIteratorAdvancedConfigDialog advanced;
    advanced.delimiter = delimiter.Text();
    advanced.qualifier = qualifier.Text();
    advanced.advancedFlags = advancedFlags.Number();

    sheet.AddPage(&general);
    sheet.AddPage(&advanced);
    return KVBRunConfigurationSheet(sheet, flags, [&] {
        delimiter.Store(advanced.delimiter);
        qualifier.Store(advanced.qualifier);
        advancedFlags.Store(vlm::Variant(advanced.advancedFlags));
        startWord.Store(vlm::Variant(general.startRegexpFlags));
        endWord.Store(vlm::Variant(general.endRegexpFlags));
        // The page rebuilds flags when its window goes, so this value is complete only after that.
        descriptor->put_Flags(general.flags);
        descriptor->put_String(KVBBstrText(general.startText).Get());
        put_Source(general.source);
        put_StringEnd(KVBBstrText(general.endText).Get());
        // Each entry pairs the new identifier with the text the field held and the old identifier.
        // The unreduced text is passed along because the identifier alone may no longer tell which
        // group was chosen.
        KVBMoveVariableGroups(
            descriptor, {oldName, oldNumber},
            {{general.name, general.nameText, oldName}, {general.number, general.numberText, oldNumber}},
            [&](const std::string& text) { return general.FindVariableGroup(text); });
        put_Name(KVBBstrText(general.name).Get());
        put_Number(KVBBstrText(general.number).Get());
        put_SourceName(KVBBstrText(general.sourceName).Get());
    });
}
