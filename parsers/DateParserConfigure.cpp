/*
 * Loads the parser's settings into the page, runs the sheet and stores the edited values in the
 * callback handed to KVBRunConfigurationSheet. One table ties six property keys to page members by
 * reference, so loading and storing walk the same pairs. The name, source and source name come
 * from the object's own fields and go back through its setters; the formats, languages and
 * CheckLocale live in the descriptor's custom properties.
 */
#include "parsers/DateParser.h"

#include "framework/layers/DescriptorText.h"
#include "framework/layers/VariableGroupMoves.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/text/BstrText.h"
#include "framework/ui/PropertySheet.h"
#include "framework/variables/ScriptIdentifier.h"
#include "parsers/DateParserConfig.h"
#include "parsers/DateParserSettings.h"
#include "platform/win32/CodePage.h"

using vlm::date_parser::kSourceCustom;
using vlm::date_parser::Number;
using vlm::date_parser::PropertiesOf;
using vlm::date_parser::Text;

HRESULT CKVBDateParser::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall({u"DateParser", IKVBParser::iid}, [&] {
        IKVBComponent* descriptor = Descriptor();
        // With no descriptor there is nothing to edit, so the call succeeds without showing a
        // sheet.
        if (!descriptor)
            return S_OK;
        const ComPtr<IKVBPropertyArray> properties = PropertiesOf(descriptor);
        CKVBDateParserConfig page;
        const struct {
            const char* key;
            std::string& member;
        } texts[] = {
            {"SourceFormat", page.sourceFormat},         {"SourceDateFormat", page.sourceDateFormat},
            {"SourceTimeFormat", page.sourceTimeFormat}, {"ResultFormat", page.resultFormat},
            {"ResultDateFormat", page.resultDateFormat}, {"ResultTimeFormat", page.resultTimeFormat}};
        for (const auto& text : texts)
            text.member = Text(properties.Get(), text.key);
        page.sourceLCID = Number(properties.Get(), "SourceLCID");
        page.resultLCID = Number(properties.Get(), "ResultLCID");
        // Only the low 16 bits count: a stored -1 gives 0xFFFF and so TRUE, while 0x10000 gives
        // FALSE.
        page.adjust = (Number(properties.Get(), "CheckLocale") & 0xFFFF) != 0;
        page.sourceKind = source_;
        page.sourceName = vlm::WideToAnsi(sourceName_.View());
        // Kept apart because the page overwrites its own name, and moving the groups needs the old
        // one as well.
        const std::string oldName = vlm::WideToAnsi(name_.View());
        page.name = oldName;

        page.PageFlags() |= vlm::ui::PSP_HASHELP;
        CKVBPropertySheet sheet("Date Parser", flags ? *flags : 0, descriptor, context);
        sheet.AddPage(&page);
        return KVBRunConfigurationSheet(sheet, flags, [&] {
            // Both names are written into the rule script.
            const std::string name = KVBVariableIdentifier(page.name);
            KVBMoveVariableGroups(descriptor, {oldName}, {{name, page.name, oldName}},
                                  [&](const std::string& text) { return page.FindVariableGroup(text); });
            put_Name(KVBBstrText(name).Get());
            // The page reports -1 when nothing was selected; the source set before then stays.
            const LONG source = page.sourceKind >= 0 ? page.sourceKind : source_;
            put_Source(source);
            // Only a custom variable's name is made an identifier; for the other sources the text
            // is stored as the page left it.
            const std::string sourceName =
                source == kSourceCustom ? KVBVariableIdentifier(page.sourceName) : page.sourceName;
            put_SourceName(KVBBstrText(sourceName).Get());
            const auto store = [&](const char* key, vlm::Variant value) {
                put_CustomProperty(properties.Get(), key, value.Get());
            };
            for (const auto& text : texts)
                store(text.key, vlm::Variant(std::u16string_view(vlm::AnsiToWide(text.member))));
            store("SourceLCID", vlm::Variant(page.sourceLCID));
            store("ResultLCID", vlm::Variant(page.resultLCID));
            store("CheckLocale", vlm::Variant(static_cast<LONG>(page.adjust)));
        });
    });
}
