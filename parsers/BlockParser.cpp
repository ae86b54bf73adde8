/*
 * Runs one block search for the parser layer. The descriptor supplies the flags, the start marker
 * and the custom properties, the layer the end marker; both markers are expanded from the script
 * variables before vlm::FindBlock sees them. A block found goes into the result variable, and the
 * trace follows the search from its head to its status, also when nothing was found.
 */
#include "parsers/BlockParser.h"

#include "framework/persistence/PropertyArrayInterface.h"
#include "parsers/BlockParserTrace.h"
#include "parsers/BlockSearch.h"

HRESULT CKVBBlockParser::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Block Parser", "BlockParser", KVBCategoryParsers, 1, 0);
}

bool CKVBBlockParser::Search(const std::string& text, IDispatch* variable) {
    IKVBComponent* descriptor = Descriptor();
    LONG flags = 0;
    vlm::Bstr start;
    ComPtr<IKVBPropertyArray> properties;
    if (descriptor) {
        descriptor->get_Flags(&flags);
        descriptor->get_String(start.ReleaseAndGetAddressOf());
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    }
    CKVBTextBuffer<4096> expanded;
    KVBExpandVariablesW(start.Get(), variables_, expanded);
    // Copied out because the same buffer is filled again for the end marker.
    const std::string startText(expanded.Data(), static_cast<std::size_t>(expanded.Length()));
    KVBExpandVariablesW(stringEnd_.Get(), variables_, expanded);
    const std::string endText(expanded.Data(), static_cast<std::size_t>(expanded.Length()));

    // The end marker's bits sit higher: 0x2000000 shifted down by 16 gives 0x200, the same RegExp
    // bit as for the start.
    CKVBBlockPattern patterns(properties.Get(), flags & KVBBlockRegExp,
                              (flags >> KVBBlockEndShift) & KVBBlockRegExp, true);
    KVBBlockParserTrace trace(Debugger(), descriptor);
    trace.Head(flags, startText, endText, patterns, text);
    const std::optional<std::string> block =
        vlm::FindBlock(text, flags, startText, endText, patterns, [&](const vlm::RegexpError& error) {
            trace.Error(error);
            ReportRegexpLimit(error);
        });

    bool stored = false;
    if (block) {
        vlm::Variant value(std::u16string_view(vlm::AnsiToWide(*block)));
        stored = SUCCEEDED(PutVariableValueEx(variable, value.Get()));
        if (stored)
            trace.Stored(vlm::WideToAnsi(name_.View()), *block);
    }
    trace.Status(stored);
    return stored;
}
