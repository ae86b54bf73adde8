/*
 * Turns a rule's tree of components into one script, and reads finished scripts back to recognise
 * a few fixed shapes. GenerateRuleScript writes the prologue, lets a Generator walk the chosen
 * holder, and writes the epilogue; Holder, Item and Component call one another for nested entries
 * and share the engine, a sticky status and a failure count. The readers peel a view of the text
 * from the front and give nothing as soon as a piece differs. Both directions use the same
 * prologue, guard and epilogue constants, but the other pieces are spelled out separately, so the
 * generator's wording and the readers must change together.
 */
#include "engine/RuleScript.h"

#include "engine/ScriptRunParts.h"

#include "framework/holders/ConditionItemInterface.h"
#include "framework/host/DebugOutput.h"
#include "framework/interfaces/LogTypes.h"
#include "framework/layers/ComponentInterface.h"
#include "framework/layers/UserInterface.h"
#include "framework/layers/VariableSupport.h"
#include "framework/text/BstrText.h"
#include "framework/variables/ScriptIdentifier.h"
#include "platform/com/Bstr.h"
#include "platform/com/Persist.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/FailureTally.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

namespace vlm {
namespace {

// The text ends inside the open body of ExecuteRule, which kEpilogue closes. Result starts at 0
// and becomes 1 only when the function returns a false value, so a rule in which nothing clears
// Retval ends with Result 0.
constexpr char kPrologue[] = "message.Result = 0;\nvar Stopped = false;\nvar Retval = "
                             "true;\nmessage.Parse();\nfunction ExecuteRule()\n{";
constexpr char kEpilogue[] = "return Retval;\n}\nif(!ExecuteRule()) message.Result = 1;";
// Opens a block that its writer must close. Once a component sets Stopped or clears Retval, the
// later blocks under this guard are skipped.
constexpr char kDefaultGuard[] = "if(!Stopped && Retval)\n{";

constexpr LONG kDebugCalls = 0x1000000;
constexpr LONG kFiltering = 0x1;
// Holds both the kFiltering and the kCondition bit, so a test for a filter group has to compare
// both bits; a plain "and" would also accept every filtering component and every condition.
constexpr LONG kFilterGroup = 0x11;
constexpr LONG kCondition = 0x10;
constexpr LONG kIterator = 0x100;
constexpr LONG kConditionGroup = 0x20000000;
// Three bits, any one of which makes a component bare: it is written without guard or debug calls
// and is refused as a condition item.
constexpr LONG kBareActor = 0x0E000000;
constexpr LONG kLeftOut = 0x2;

// What the generator reads of a component that takes part in the script.
struct Described {
    ComPtr<IKVBComponent> descriptor;
    ComPtr<IKVBUserInterface> ui;
    LONG category = 0;
    LONG flags = 0;
    LONG safe = 0;
    std::string name;
};

// Fills out for a component that may be written. False means it is skipped: it is null, marked as
// left out, shares no category bit with mask, lacks an interface, or has a script name that is no
// identifier. Out may be partly filled by then, so it must not be used after false.
bool Describe(IUnknown* x, LONG mask, Described& out) {
    if (!x || FAILED(QueryInterfaceTo(x, out.descriptor)) || !out.descriptor)
        return false;
    LONG internal = 0;
    out.descriptor->get_InternalFlags(&internal);
    if (internal & kLeftOut)
        return false;
    out.descriptor->get_Category(&out.category);
    if (!(out.category & mask) || FAILED(QueryInterfaceTo(x, out.ui)) || !out.ui)
        return false;
    Bstr name;
    out.descriptor->get_ScriptName(name.ReleaseAndGetAddressOf());
    if (!IsScriptIdentifier(name.View()))
        return false;
    // The name has passed the ASCII identifier check, so the narrowing loses nothing and the name
    // can be pasted into the script unescaped.
    out.name = WideToAnsi(name.View());
    out.descriptor->get_Flags(&out.flags);
    out.descriptor->get_Safe(&out.safe);
    return true;
}

// Why the script cannot hold a variable of that name, or nothing when it can.
std::string UnusableVariableReason(const std::string& text, const Described& d) {
    if (!KVBIsScriptIdentifier(text))
        return "is left out of the rule: a variable's name is ASCII letters, digits, \"_\" and \"$\", not "
               "starting with a digit, and none of the script's own words and built-ins (Number, Date, "
               "String, "
               "Object, Math, ...). Rename it.";
    // The script knows the name as the component itself: what it stores there no placeholder reads.
    if (text == d.name)
        return "has the script name of its own component, which the rule's script keeps for the component: "
               "no other component would read its value. Rename the variable or the component's script name.";
    return std::string();
}

// A variable the script cannot name is left out by the component that lists it; one log line per name
// tells the user why it never gets a value.
void ReportUnusableVariables(IUnknown* x, const Described& d) {
    ComPtr<IKVBVariableSupport> variables;
    LONG count = 0;
    if (FAILED(QueryInterfaceTo(x, variables)) || !variables || FAILED(variables->GetVariableCount(&count)))
        return;
    for (LONG i = 0; i < count; ++i) {
        Bstr name;
        variables->GetVariableName(i, name.ReleaseAndGetAddressOf());
        const std::string text = WideToAnsi(name.View());
        // An empty name gives an empty reason, so it is passed over without a log line or a
        // counted failure.
        const std::string reason = text.empty() ? std::string() : UnusableVariableReason(text, d);
        if (reason.empty())
            continue;
        Bstr title;
        d.descriptor->get_RenderTitle(title.ReleaseAndGetAddressOf());
        const std::string line = "The variable \"" + text + "\" of " + d.name + " " + reason;
        KVBLogMessage(nullptr, title.Get(), KVBBstrText(line).Get(), kKVBLogError);
        // Component compares this count before and after, which is how an unusable variable makes
        // its component count as failed.
        CountScriptFailure();
    }
}

bool IsResultCondition(IUnknown* x) {
    ComPtr<IPersistStream> persist;
    CLSID clsid = CLSID_NULL;
    return SUCCEEDED(QueryInterfaceTo(x, persist)) && persist && SUCCEEDED(persist->GetClassID(&clsid)) &&
           clsid == CLSID_KVBResultCondition;
}

// "!" where the filter-group logic f negates the member's result on its way into the group.
const char* MemberNegation(LONG mode) {
    const LONG f = mode & 0xF;
    return f == 1 || f == 2 ? "!" : "";
}

class Generator {
public:
    explicit Generator(IKVBScriptEngine* engine) : engine_(engine) {}

    HRESULT Status() const { return status_; }
    std::uint64_t FailedComponents() const { return failedComponents_; }

    // Hands the pieces on in writing order. A failed allocation stays in status_ and drops all
    // later pieces, so callers need not test each call and read Status once at the end.
    void Put(const std::string& piece) {
        if (FAILED(status_))
            return;
        Bstr text(AnsiToWide(piece));
        if (!text.Get()) {
            status_ = E_OUTOFMEMORY;
            return;
        }
        engine_->put_Code(text.Get());
    }

    // Writes the holder's list; answers whether a condition chain was opened (its first guard is then
    // left for the enclosing condition group to close).
    bool Holder(IUnknown* holder, LONG mask, const std::string& prefix, LONG mode) {
        ComPtr<IKVBUnknownArray> list;
        if (!holder || FAILED(QueryInterfaceTo(holder, list)) || !list)
            return false;
        const bool chain = mode & kConditionGroup;
        int openElse = 0;
        bool elsePending = false;
        bool chainOpened = false;
        LONG size = 0;
        list->get_Size(&size);
        for (LONG i = 0; i < size; ++i) {
            ComPtr<IUnknown> entry;
            list->get_Item(i, entry.ReleaseAndGetAddressOf());
            if (!entry)
                continue;
            ComPtr<IKVBConditionItem> item;
            // An entry that is no condition item is a plain component, which opens and closes its
            // own guard.
            if (FAILED(QueryInterfaceTo(entry.Get(), item)) || !item) {
                Component(entry.Get(), mask, prefix, mode, false);
                continue;
            }
            if (!Item(item.Get(), mask, prefix, mode, elsePending, openElse))
                continue;
            // Only an item that was really written asks for an else before the next one; a skipped
            // item leaves the pending state as it was.
            if (chain) {
                chainOpened = true;
                elsePending = true;
            }
        }
        // Each else left two blocks open: its own and the guard of the condition inside it. With
        // three conditions the braces open are guard, else, guard, else, guard: two rounds here
        // close four, and the caller closes the first guard.
        for (; openElse > 0; --openElse)
            Put("}\n}");
        return chainOpened;
    }

private:
    enum class ItemKind { FilterGroup, ConditionGroup, Condition, Iterator, None };

    static ItemKind KindOf(LONG category) {
        // Must come before the kCondition test, since a filter group has that bit too and would
        // otherwise be taken for a condition.
        if ((category & kFilterGroup) == kFilterGroup)
            return ItemKind::FilterGroup;
        if (category & kConditionGroup)
            return ItemKind::ConditionGroup;
        if (category & kCondition)
            return ItemKind::Condition;
        if (category & kIterator)
            return ItemKind::Iterator;
        return ItemKind::None;
    }

    // Extra category bits under which the item's own condition is described and generated. The
    // members inside the item are still chosen by the plain mask.
    static LONG DescentBits(ItemKind kind) {
        switch (kind) {
        case ItemKind::FilterGroup:
            return kFilterGroup;
        case ItemKind::Condition:
            return kCondition;
        case ItemKind::Iterator:
            return kIterator;
        default:
            return 0;
        }
    }

    // Writes one condition item; answers whether it was written.
    bool Item(IKVBConditionItem* item, LONG mask, const std::string& prefix, LONG mode, bool& elsePending,
              int& openElse) {
        ComPtr<IKVBComponent> descriptor;
        if (FAILED(QueryInterfaceTo(item, descriptor)) || !descriptor)
            return false;
        LONG internal = 0;
        descriptor->get_InternalFlags(&internal);
        if (internal & kLeftOut)
            return false;
        LONG category = 0;
        descriptor->get_Category(&category);
        const ItemKind kind = KindOf(category);
        const bool chain = mode & kConditionGroup;
        // A condition group takes nothing but conditions, because the else that follows needs the
        // closed "if(..._Retval)" block of a condition directly before it.
        if (kind == ItemKind::None || (category & kBareActor) || (chain && kind != ItemKind::Condition))
            return false;

        ComPtr<IUnknown> condition;
        item->get_Condition(condition.ReleaseAndGetAddressOf());
        ComPtr<IKVBComponentHolder> holder;
        item->get_Holder(holder.ReleaseAndGetAddressOf());
        Described d;
        const LONG descentMask = mask | DescentBits(kind);
        // Checked before anything is put: Component makes the same check with the same mask, and
        // had it skipped the condition after an else was written, the closing braces below would
        // have nothing to close. A condition group is not described, so d keeps its defaults.
        if (kind != ItemKind::ConditionGroup && !Describe(condition.Get(), descentMask, d))
            return false;

        // Attaches to the "if(..._Retval)" block closed by the previous condition, so this
        // condition is tried only when that one was false.
        if (elsePending) {
            Put("else\n{");
            ++openElse;
            elsePending = false;
        }
        const LONG inner = mode & ~kConditionGroup;
        const std::string& k = d.name;
        switch (kind) {
        case ItemKind::FilterGroup: {
            // Leaves the group's guard open with its variable declared; the members then test and
            // update that variable, and the final piece closes the guard.
            Component(condition.Get(), descentMask, prefix, inner, true);
            // Only the operation reaches the members: a stray condition-group bit in the stored
            // Flags would otherwise chain them as alternatives and drop every member but conditions.
            const LONG f = d.flags & 0xF;
            Holder(holder.Get(), mask, k, f);
            // Retval must take the group's result first, because both the debugger call and the
            // assignment to the outer group read it. At this point Retval still holds the last
            // member's own result, not the group's.
            std::string piece = "Retval = " + std::string(f == 2 || f == 3 ? "!" : "") + k + "_Retval;\n";
            if (mask & kDebugCalls)
                piece += "debug.EndComponent(" + k + ", Retval);\n";
            if (!prefix.empty())
                piece += prefix + "_Retval = " + MemberNegation(mode) + "Retval;\n";
            Put(piece + "}");
            return true;
        }
        case ItemKind::ConditionGroup:
            // Holder leaves just the first condition's guard open, and only if a condition was
            // written; an unconditional brace would unbalance the script for an empty group.
            if (Holder(holder.Get(), mask, std::string(), d.flags | kConditionGroup))
                Put("}");
            return true;
        case ItemKind::Condition:
            Component(condition.Get(), descentMask, prefix, inner, true);
            if (mask & kDebugCalls)
                Put("debug.EndComponent(" + k + ", " + k + "_Retval);");
            // The condition's variable is not declared here, so its own fragment has to set it.
            // Retval is set to true because the members' default guards test it, and a condition
            // entered with Retval false would otherwise have all its members skipped.
            Put("if(" + k + "_Retval)\n{\nRetval = true;");
            Holder(holder.Get(), mask, std::string(), 0);
            break;
        case ItemKind::Iterator:
            Component(condition.Get(), descentMask, prefix, inner, true);
            // The brace put below comes before the one that closes the guard, so the iterator's
            // fragment must leave one block of its own open around these members.
            Holder(holder.Get(), mask, std::string(), 0);
            break;
        case ItemKind::None:
            return false;
        }

        std::string piece = "}";
        if (kind == ItemKind::Iterator) {
            if (mask & kDebugCalls)
                piece += "\ndebug.EndComponent(" + k + ", " + k + "_Retval);";
            if (d.safe)
                piece += "\nRetval = " + k + "_Retval;\n";
        }
        // In an else chain the guard stays open, as the next else has to follow this brace
        // directly; Holder and the condition group close it later.
        if (!chain) {
            // The member's result goes into the enclosing filter group before the guard closes.
            if (!prefix.empty())
                piece += "\n" + prefix + "_Retval = " + MemberNegation(mode) + "Retval;";
            piece += "\n}";
        }
        Put(piece);
        return true;
    }

    // Writes one component; descended marks the condition of an item, whose guard the item closes.
    void Component(IUnknown* x, LONG mask, const std::string& prefix, LONG mode, bool descended) {
        Described d;
        if (!Describe(x, mask, d))
            return;
        const std::string& k = d.name;
        const bool bare = d.category & kBareActor;
        const bool filterGroup = (d.category & kFilterGroup) == kFilterGroup;
        if (!bare) {
            // This class of condition is entered even when Retval is already false, so it can act
            // on a rule that has failed so far; only Stopped keeps it out.
            if ((d.category & kCondition) && IsResultCondition(x))
                Put("if(!Stopped)\n{");
            else if (!prefix.empty())
                Put("if(!Stopped && " + prefix + "_Retval)\n{");
            else
                Put(kDefaultGuard);
            if (mask & kDebugCalls)
                Put("debug.StartComponent(" + k + ");");
        }
        // A nested group starts from the outer group's variable, which its guard has just found
        // true. Starting from Retval could pick up the false result of the member before it and
        // skip all its own members.
        if (filterGroup)
            Put("var " + k + "_Retval = " + (prefix.empty() ? std::string() : prefix + "_") + "Retval;");
        // A component counts once, however many of its settings keep it out.
        const std::uint64_t failuresBefore = ScriptFailureCount();
        ReportUnusableVariables(x, d);
        d.ui->GenerateScript(engine_, mask);
        if (ScriptFailureCount() != failuresBefore)
            ++failedComponents_;
        if (bare)
            return;
        // For conditions and iterators Item writes this call itself, after the result it reports
        // is known.
        if ((mask & kDebugCalls) && !(d.category & (kCondition | kIterator)))
            Put("debug.EndComponent(" + k + ", Retval);");
        if (descended)
            return;
        // Passes the component's result to the enclosing group while still inside the guard, so a
        // skipped member leaves the group's variable unchanged.
        if (!prefix.empty() && !filterGroup)
            Put(prefix + "_Retval = " + MemberNegation(mode) + "Retval;\n}");
        else
            Put("}");
    }

    IKVBScriptEngine* engine_;
    HRESULT status_ = S_OK;
    std::uint64_t failedComponents_ = 0;
};

// "$" is not accepted, so TakeIdentifier stops in front of it; the readers match "$_vlm_globals"
// as fixed text instead.
bool IsIdentifierUnit(char16_t c, bool first) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' ||
           (!first && c >= u'0' && c <= u'9');
}

std::string RunKind(LONG mask) {
    return mask & kFiltering ? "0" : "1";
}

} // namespace

std::u16string EscapeScriptString(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        switch (c) {
        case u'"':
            out += u"\\\"";
            break;
        case u'\\':
            out += u"\\\\";
            break;
        case u'\n':
            out += u"\\n";
            break;
        case u'\r':
            out += u"\\r";
            break;
        case u'\t':
            out += u"\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(c));
                for (const char* p = hex; *p; ++p)
                    out += static_cast<char16_t>(*p);
            } else {
                out += c;
            }
        }
    }
    return out;
}

// True for the script generated without debugger calls when no component wrote anything. The size
// is compared first, so both substr calls stay in range and no extra text can go unnoticed.
bool IsPlainRuleScript(std::u16string_view code) {
    const std::string_view prologue = kPrologue, epilogue = kEpilogue;
    const auto matches = [](std::u16string_view wide, std::string_view ansi) {
        return std::equal(wide.begin(), wide.end(), ansi.begin(), ansi.end(),
                          [](char16_t w, char a) { return w == static_cast<unsigned char>(a); });
    };
    return code.size() == prologue.size() + epilogue.size() &&
           matches(code.substr(0, prologue.size()), prologue) &&
           matches(code.substr(prologue.size()), epilogue);
}

namespace {

// Takes text off the front of code when code starts with it.
bool Take(std::u16string_view& code, std::string_view text) {
    if (code.size() < text.size() ||
        !std::equal(text.begin(), text.end(), code.begin(),
                    [](char a, char16_t w) { return w == static_cast<unsigned char>(a); }))
        return false;
    code.remove_prefix(text.size());
    return true;
}

bool Take(std::u16string_view& code, std::u16string_view text) {
    if (!code.starts_with(text))
        return false;
    code.remove_prefix(text.size());
    return true;
}

bool TakeIdentifier(std::u16string_view& code, std::u16string& out) {
    std::size_t length = 0;
    while (length < code.size() && IsIdentifierUnit(code[length], length == 0))
        ++length;
    out.assign(code.substr(0, length));
    code.remove_prefix(length);
    return length > 0;
}

bool IsOwnGlobal(std::u16string_view name) {
    return name == u"Stopped" || name == u"Retval" || name == u"ExecuteRule";
}

// "Retval = F.Check($_vlm_globals, message.P);" or the same with message.Header("N"), off the front of code.
bool TakeCheck(std::u16string_view& code, CheckRuleScript& check) {
    if (!Take(code, "Retval = ") || !TakeIdentifier(code, check.filter) ||
        !Take(code, ".Check($_vlm_globals,"))
        return false;
    // The script's own globals would stand for the filter's item there.
    if (IsOwnGlobal(check.filter))
        return false;
    Take(code, " ");
    if (!Take(code, "message.") || !TakeIdentifier(code, check.member))
        return false;
    // Without the opening bracket and quote, Header is read as an ordinary member. In the quoted
    // form a backslash is refused because escapes are not decoded here, and the name must equal
    // what the script would pass.
    if (check.member == u"Header" && Take(code, "(\"")) {
        const std::size_t end = code.find(u'"');
        if (end == std::u16string_view::npos)
            return false;
        check.header.assign(code.substr(0, end));
        if (std::ranges::any_of(check.header, [](char16_t c) { return c == u'\\' || c < 0x20; }))
            return false;
        code.remove_prefix(end + 1);
        check.headerCall = true;
        if (!Take(code, ")"))
            return false;
    }
    return Take(code, ");");
}

} // namespace

// Accepts exactly one guarded check between prologue and epilogue. A second component, a debugger
// call or a trailing character gives nothing.
std::optional<CheckRuleScript> ReadCheckRuleScript(std::u16string_view code) {
    CheckRuleScript script;
    if (!Take(code, kPrologue) || !Take(code, kDefaultGuard) || !TakeCheck(code, script) ||
        !Take(code, "}") || !Take(code, kEpilogue) || !code.empty())
        return std::nullopt;
    return script;
}

// Reads one filter group whose members are all checks, as Generator writes it. For two members
// under operation 2, each ends in "G_Retval = !Retval;" and the group in "Retval = !G_Retval;", so
// negatesMembers and negatesGroup are both true.
std::optional<CheckGroupScript> ReadCheckGroupScript(std::u16string_view code) {
    std::u16string name;
    if (!Take(code, kPrologue) || !Take(code, kDefaultGuard) || !Take(code, "var ") ||
        !TakeIdentifier(code, name) || IsOwnGlobal(name) || name == u"message" || !Take(code, " = Retval;"))
        return std::nullopt;
    // The name read is the group's whole variable, suffix included, so each guard and assignment
    // must repeat exactly that text.
    const std::u16string guard = u"if(!Stopped && " + name + u")\n{";
    const std::u16string assignment = name + u" = ";
    CheckGroupScript group;
    while (Take(code, guard)) {
        CheckRuleScript& member = group.members.emplace_back();
        if (!TakeCheck(code, member) || member.filter == name || !Take(code, assignment))
            return std::nullopt;
        const bool negated = Take(code, "!");
        // One flag serves all members, so the first sets it and a later one that differs makes the
        // script unreadable as a group.
        if (group.members.size() > 1 && negated != group.negatesMembers)
            return std::nullopt;
        group.negatesMembers = negated;
        if (!Take(code, "Retval;\n}"))
            return std::nullopt;
    }
    if (group.members.empty() || !Take(code, "Retval = "))
        return std::nullopt;
    group.negatesGroup = Take(code, "!");
    if (!Take(code, name) || !Take(code, ";\n}") || !Take(code, kEpilogue) || !code.empty())
        return std::nullopt;
    return group;
}

namespace {

// Without this check a text such as "null.Run();" would pass as a call on an item. The list also
// holds built-in names like undefined and eval, which are no keywords but never stand for an item.
bool IsReservedWord(std::u16string_view name) {
    static constexpr std::u16string_view kWords[] = {
        u"break",      u"case",      u"catch",  u"class",     u"const",      u"continue",  u"debugger",
        u"default",    u"delete",    u"do",     u"else",      u"enum",       u"export",    u"extends",
        u"false",      u"finally",   u"for",    u"function",  u"if",         u"import",    u"in",
        u"instanceof", u"new",       u"null",   u"return",    u"super",      u"switch",    u"this",
        u"throw",      u"true",      u"try",    u"typeof",    u"var",        u"void",      u"while",
        u"with",       u"yield",     u"let",    u"static",    u"implements", u"interface", u"package",
        u"private",    u"protected", u"public", u"undefined", u"NaN",        u"Infinity",  u"arguments",
        u"eval"};
    return std::ranges::find(kWords, name) != std::end(kWords);
}

// A name the statement may call on or pass: none of the script's own globals or the language's words.
bool TakeName(std::u16string_view& code, std::u16string& name) {
    return TakeIdentifier(code, name) && !IsOwnGlobal(name) && !IsReservedWord(name);
}

bool TakeArgument(std::u16string_view& code, ProcessingArgument& argument) {
    using Kind = ProcessingArgument::Kind;
    if (Take(code, "$_vlm_globals")) {
        argument.kind = Kind::Globals;
        return true;
    }
    if (Take(code, "\"")) {
        const std::size_t end = code.find(u'"');
        if (end == std::u16string_view::npos)
            return false;
        argument.kind = Kind::String;
        argument.text.assign(code.substr(0, end));
        code.remove_prefix(end + 1);
        return std::ranges::none_of(
            argument.text, [](char16_t c) { return c == u'\\' || c < 0x20 || c == 0x2028 || c == 0x2029; });
    }
    if (!code.empty() && code.front() >= u'0' && code.front() <= u'9') {
        std::size_t length = 0;
        // Only plain decimal integers pass. "0x1F" stops at the x and is refused here, while "1.5"
        // leaves ".5", which the caller refuses as neither a comma nor the end of the call.
        while (length < code.size() && code[length] >= u'0' && code[length] <= u'9')
            ++length;
        // A leading zero makes an octal literal; ten digits may leave the 32-bit range.
        if ((length > 1 && code.front() == u'0') || length > 9 ||
            (length < code.size() && IsIdentifierUnit(code[length], false)))
            return false;
        argument.kind = Kind::Number;
        for (std::size_t i = 0; i < length; ++i)
            argument.number = argument.number * 10 + (code[i] - u'0');
        code.remove_prefix(length);
        return true;
    }
    if (!TakeName(code, argument.text) || argument.text == u"debug")
        return false;
    if (argument.text != u"message") {
        argument.kind = Kind::Name;
        return true;
    }
    if (!Take(code, ".")) {
        argument.kind = Kind::Message;
        argument.text.clear();
        return true;
    }
    argument.kind = Kind::MessageMember;
    // A call on the message, such as a member followed by a bracket, is refused: only a plain
    // property read can be an argument.
    return TakeIdentifier(code, argument.text) && !code.starts_with(u"(");
}

// Reads one of three forms: "X.M = message;", "X.M();" or "X.M(a, b);", with the space after a
// comma optional.
bool TakeStatement(std::u16string_view& code, ProcessingStatement& statement) {
    // The debugger's calls belong to a debug run, which the script makes.
    if (!TakeName(code, statement.item) || statement.item == u"message" || statement.item == u"debug" ||
        !Take(code, ".") || !TakeIdentifier(code, statement.member))
        return false;
    if (Take(code, " = message;")) {
        statement.putsMessage = true;
        return true;
    }
    if (!Take(code, "("))
        return false;
    if (Take(code, ");"))
        return true;
    do {
        if (!statement.arguments.empty())
            Take(code, " ");
        if (!TakeArgument(code, statement.arguments.emplace_back()))
            return false;
    } while (Take(code, ","));
    return Take(code, ");");
}

// The 1-based line of an offset, line terminators counted as the script engine counts them; offsets are
// asked for in rising order, so the text is read once.
class LineCounter {
public:
    explicit LineCounter(std::u16string_view code) : code_(code) {}

    int LineAt(std::size_t offset) {
        for (; read_ < offset; ++read_) {
            const char16_t c = code_[read_];
            if (c == u'\n' || c == 0x2028 || c == 0x2029 ||
                (c == u'\r' && (read_ + 1 >= code_.size() || code_[read_ + 1] != u'\n')))
                ++line_;
        }
        return line_;
    }

private:
    std::u16string_view code_;
    std::size_t read_ = 0;
    int line_ = 1;
};

} // namespace

// Reads one or more guarded blocks into a single flat list of statements; an empty block gives
// nothing, as each must hold at least one. No accepted statement assigns Stopped or Retval itself.
std::optional<ProcessingRuleScript> ReadProcessingRuleScript(std::u16string_view code) {
    const std::size_t size = code.size();
    LineCounter lines(code);
    ProcessingRuleScript script;
    if (!Take(code, kPrologue))
        return std::nullopt;
    while (Take(code, kDefaultGuard)) {
        do {
            ProcessingStatement& statement = script.statements.emplace_back();
            statement.line = lines.LineAt(size - code.size());
            if (!TakeStatement(code, statement))
                return std::nullopt;
            if (!Take(code, "\r\n"))
                Take(code, "\n");
        } while (!Take(code, "}"));
    }
    if (script.statements.empty() || !Take(code, kEpilogue) || !code.empty())
        return std::nullopt;
    return script;
}

// Checks characters alone: reserved words and the script's own globals pass, and an empty name
// does not.
bool IsScriptIdentifier(std::u16string_view name) {
    if (name.empty())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (!IsIdentifierUnit(name[i], i == 0))
            return false;
    return true;
}

// Writes the first holder whose category shares a bit with mask and ignores the rest; when none
// does, the result is the bare prologue and epilogue. A null engine gives E_POINTER, and otherwise
// EndRule is reached even after a failed Put, so it pairs with StartRule.
HRESULT GenerateRuleScript(IKVBScriptEngine* engine, std::span<IKVBComponentHolder* const> holders, LONG mask,
                           std::u16string_view title) {
    if (!engine)
        return E_POINTER;
    Generator generator(engine);
    // Components read the rule's title from the engine while they write their fragments (to name the rule
    // in what they log later).
    engine->StartRule(Bstr(title).Get());
    // The title is escaped before it is narrowed, so quotes and line breaks in it cannot end the
    // literal.
    const std::string quoted = "\"" + WideToAnsi(EscapeScriptString(title)) + "\", " + RunKind(mask);
    generator.Put(kPrologue);
    // These calls sit inside ExecuteRule, directly behind the prologue, so none of the readers
    // above accepts a debug run's script.
    if (mask & kDebugCalls)
        generator.Put("debug.StartRule(" + quoted + ");");
    for (IKVBComponentHolder* holder : holders) {
        LONG category = 0;
        if (!holder)
            continue;
        holder->get_Category(&category);
        if (category & mask) {
            generator.Holder(holder, mask, std::string(), 0);
            break;
        }
    }
    if (mask & kDebugCalls)
        generator.Put("debug.EndRule(" + quoted + ", Retval);");
    generator.Put(kEpilogue);
    engine->EndRule();
    ComPtr<IKVBScriptRunParts> parts;
    // An engine without this interface is still generated in full; only the count of failed
    // components is then not kept on it.
    if (SUCCEEDED(QueryInterfaceTo(engine, parts)) && parts)
        parts->PutFailedComponents(generator.FailedComponents());
    return generator.Status();
}

} // namespace vlm
