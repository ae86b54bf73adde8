#include "iterators/BlockModifier.h"

#include "framework/layers/DescriptorText.h"
#include "framework/search/LineBlockSearch.h"
#include "iterators/BlockMarkerFlags.h"
#include "iterators/BlockModifierConfig.h"
#include "iterators/ModifierSheetConfigure.h"

namespace {

using namespace vlm::block_flags;

constexpr LONG kStartAtCurrent = 0;
constexpr LONG kBlockStartAfterMarker = 1;
constexpr int kActionShift = 12;
constexpr LONG kDelete = 0;
constexpr LONG kInsertBefore = 1;
constexpr LONG kReplace = 2;
constexpr LONG kInsertAfter = 3;
constexpr LONG kEndOfText = 0;
constexpr LONG kBlockEndAtMarker = 1;
constexpr LONG kEndAtMarkerOrText = 2;
constexpr LONG kMarkerBits = 0xFF0;
constexpr LONG kProcessAll = 0x10000000;
constexpr LONG kTopBits = static_cast<LONG>(0xF0000000);

LONG Action(LONG flags) {
    return (flags >> kActionShift) & kModeMask;
}

std::string BlockMarkerFlagNames(long bits, const CKVBSearchPattern& pattern) {
    std::string names;
    if (bits & kMatchCase)
        names += "MatchCase ";
    if (bits & kLineStart)
        names += "Line Start Only";
    if (bits & kWholeText)
        names += "WholeText ";
    if (bits & kIncludeText)
        names += "IncludeText ";
    if (bits & kRegExp)
        names += "UseRegExp " +
                 vlm::SearchFlagNames(pattern.Flags(), pattern.MatchOptions(), pattern.SyntaxOptions());
    return names;
}

// The modifier places its blocks itself: of the rules only the markers, their comparison and the
// modifier's own treatment of blank lines count.
vlm::LineBlockRules MarkerSearchRulesOf(LONG flags) {
    vlm::LineBlockRules rules;
    rules.startMarker = MarkerRulesOf(StartBits(flags));
    rules.endMarker = MarkerRulesOf(EndBits(flags));
    rules.markerMayRunPastData = true;
    rules.reportEveryFailedCompile = true;
    rules.blankLastLineIsNoLine = true;
    rules.blankContainsLineNeverMatches = true;
    rules.blankExpressionLineTakesRest = true;
    return rules;
}

// The settings of one call, placeholders expanded.
struct BlockWork {
    LONG flags = 0;
    std::string startText;
    std::string endText;
    std::string newText;
};

} // namespace

HRESULT CKVBBlockModifier::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Block Modifier", "BlockModifier", KVBCategoryModifiers, 1,
                                    0);
}

bool CKVBBlockModifier::ModifyText(std::string_view text, std::string& out) {
    IKVBComponent* descriptor = Descriptor();
    BlockWork work;
    ComPtr<IKVBPropertyArray> properties;
    vlm::Bstr newText;
    if (descriptor) {
        descriptor->get_Flags(&work.flags);
        descriptor->get_String(newText.ReleaseAndGetAddressOf());
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    }
    const LONG flags = work.flags;
    CKVBBlockPattern pattern(properties.Get(), StartBits(flags) & kRegExp, EndBits(flags) & kRegExp, true);
    work.startText = Expanded(startText_.Get());
    work.endText = Expanded(endText_.Get());
    work.newText = Expanded(newText.Get());

    if (Debugger()) {
        WriteDebugLine("RenderTitle", KVBDescriptorText(descriptor, &IKVBComponent::get_RenderTitle).c_str(),
                       nullptr);
        WriteDebugLine("ScriptName", KVBDescriptorText(descriptor, &IKVBComponent::get_ScriptName).c_str(),
                       nullptr);
        if (StartMode(flags) == kStartAtCurrent) {
            WriteDebugLine("Block Start", "Begin of Source", nullptr);
        } else if (StartMode(flags) == kBlockStartAfterMarker) {
            WriteDebugLine("Block Start", "After Defined Text", nullptr);
            if (StartBits(flags) & kMarkerBits)
                WriteDebugLine("Start Flags", BlockMarkerFlagNames(StartBits(flags), pattern.Start()).c_str(),
                               nullptr);
            KVBWriteDebugLogLines(Debugger(), "Start Text", work.startText.c_str(), nullptr);
        }
        const LONG endMode = EndMode(flags);
        if (endMode == kEndOfText) {
            WriteDebugLine("Block Continue Until", "End of Source", nullptr);
        } else if (endMode == kBlockEndAtMarker || endMode == kEndAtMarkerOrText) {
            WriteDebugLine("Block Continue Until",
                           endMode == kBlockEndAtMarker ? "Defined Text" : "Defined Text or End of Source",
                           nullptr);
            if (EndBits(flags) & kMarkerBits)
                WriteDebugLine("End Flags", BlockMarkerFlagNames(EndBits(flags), pattern.End()).c_str(),
                               nullptr);
            KVBWriteDebugLogLines(Debugger(), "End Text", work.endText.c_str(), nullptr);
        }
        static constexpr const char* kActions[] = {"Delete Block", "Insert Text Before Block",
                                                   "Replace Block", "Insert Text After Block"};
        if (Action(flags) <= kInsertAfter) {
            WriteDebugLine("New Block Action", kActions[Action(flags)], nullptr);
            if (Action(flags) != kDelete)
                KVBWriteDebugLogLines(Debugger(), "New Text", work.newText.c_str(), nullptr);
        }
        if (flags & kTopBits)
            WriteDebugLine("Flags", (flags & kProcessAll) ? "ProcessAll " : "", nullptr);
        KVBWriteDebugLogLines(Debugger(), "Source", std::string(text).c_str(), nullptr);
    }

    if (text.empty())
        return false;
    vlm::LineMarkerSearch search(text, work.startText, work.endText, MarkerSearchRulesOf(flags), pattern,
                                 [this](const vlm::RegexpError& error) {
                                     WriteDebugLine(error.title, error.message.c_str(), nullptr);
                                     ReportRegexpLimit(error);
                                 });
    std::size_t cur = 0;
    bool changed = false;
    long nextIndex = 0;
    for (;;) {
        long s = nextIndex;
        std::size_t blockStart = cur;
        if (StartMode(flags) == kBlockStartAfterMarker) {
            const long a = search.FindStart(static_cast<std::size_t>(nextIndex));
            if (a < 0)
                break;
            s = (StartBits(flags) & kIncludeText) ? a : a + static_cast<long>(search.StartMarkerLines());
            blockStart = search.LineOffset(s);
        } else if (StartMode(flags) != kStartAtCurrent) {
            break;
        }
        std::size_t blockEnd = text.size();
        long endIndex = -1;
        const LONG endMode = EndMode(flags);
        if (endMode == kBlockEndAtMarker || endMode == kEndAtMarkerOrText) {
            long e = search.FindEnd(static_cast<std::size_t>(s + 1));
            if (e < 0 && endMode == kBlockEndAtMarker)
                break;
            if (e >= 0) {
                if (EndBits(flags) & kIncludeText)
                    e += static_cast<long>(search.EndMarkerLines());
                blockEnd = search.LineOffset(e);
                endIndex = e;
            }
        } else if (endMode != kEndOfText) {
            break;
        }
        // A block never starts before what is written already, nor ends before it starts.
        blockStart = std::max(blockStart, cur);
        blockEnd = std::max(blockEnd, blockStart);
        switch (Action(flags)) {
        case kDelete:
            out.append(text.substr(cur, blockStart - cur));
            cur = blockEnd;
            break;
        case kInsertBefore:
            out.append(text.substr(cur, blockStart - cur));
            out += work.newText;
            cur = blockStart;
            break;
        case kReplace:
            out.append(text.substr(cur, blockStart - cur));
            out += work.newText;
            cur = blockEnd;
            break;
        case kInsertAfter:
            out.append(text.substr(cur, blockEnd - cur));
            out += work.newText;
            cur = blockEnd;
            break;
        default:
            endIndex = -1;
            break;
        }
        if (Action(flags) > kInsertAfter)
            break;
        changed = true;
        if (!(flags & kProcessAll) || endIndex < 0 || cur >= text.size())
            break;
        nextIndex = endIndex;
    }
    if (!changed) {
        out.clear();
        return false;
    }
    out.append(text.substr(cur));
    return true;
}

HRESULT CKVBBlockModifier::Configure(IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall({u"Modifier", IKVBModifier::iid}, [&] {
        return KVBConfigureModifierSheet<CKVBBlockModifierConfig>(
            this, Descriptor(), {"Block Modifier", true, true}, context, flags);
    });
}
