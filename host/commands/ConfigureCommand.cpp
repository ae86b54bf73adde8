/*
 * Opens the configuration sheet of one rule or component and writes the rule set back only when
 * the sheet ends with OK. Run parses the arguments, readies the user interface, starts the host
 * and loads the rules, then narrows down from rule to component to the target's sheet interface. A
 * step that fails returns at once with an error line, so the file is written only at the very end.
 * FindRule and the two FindComponent overloads do the lookup, and RuleLink ties the rule to its
 * set while the sheet works on it.
 */
#include "host/commands/ConfigureCommand.h"

#include "framework/holders/ComponentHolderArray.h"
#include "framework/holders/ConditionItemInterface.h"
#include "framework/layers/ComponentInterface.h"
#include "framework/layers/UserInterface.h"
#include "host/commands/CommandRuleSet.h"
#include "host/commands/DialogSnapshots.h"
#include "host/rules/RuleSetFile.h"
#include "host/script/HostRuntime.h"
#include "platform/com/ErrorText.h"
#include "platform/win32/CodePage.h"

#include <optional>
#include <ostream>
#include <vector>

namespace vlm::host {

namespace configurecommand {

// With OK enabled, as the host opens a sheet for editing.
constexpr LONG kEditable = 1;

struct Arguments {
    std::string rulesPath;
    std::string rule;
    std::string component; // empty: the rule itself
    std::optional<std::string> snapshotFolder;
};

// Answers nullopt for a command line it does not take, which Run turns into the usage line. For
// example, "set.txt Rule1 - --snapshot pics" gives three positionals, an empty component and the
// folder "pics".
std::optional<Arguments> Parse(std::span<const std::string> args) {
    Arguments parsed;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A --snapshot that comes last or a second time fails its own branch and is rejected as an
        // unknown option. A lone "-" is too short for that rejection and counts as a positional.
        if (!optionsEnded && arg == "--")
            optionsEnded = true;
        else if (!optionsEnded && arg == "--snapshot" && i + 1 < args.size() && !parsed.snapshotFolder)
            parsed.snapshotFolder = args[++i];
        else if (!optionsEnded && arg.size() > 1 && arg[0] == '-')
            return std::nullopt;
        else
            positional.push_back(arg);
    }
    if (positional.size() < 2 || positional.size() > 3)
        return std::nullopt;
    parsed.rulesPath = positional[0];
    parsed.rule = positional[1];
    if (positional.size() == 3 && positional[2] != "-")
        parsed.component = positional[2];
    return parsed;
}

// The script name of the object's descriptor; empty for none.
std::string ScriptNameOf(IUnknown* object) {
    ComPtr<IKVBComponent> descriptor;
    Bstr name;
    if (object && SUCCEEDED(QueryInterfaceTo(object, descriptor)))
        descriptor->get_ScriptName(name.ReleaseAndGetAddressOf());
    return WideToAnsi(name.View());
}

// Reads a text property through a pointer to its getter. The HRESULT is dropped, so a getter that
// fails without setting the string reads as empty text.
std::string TextOf(HRESULT (IKVBRule::*get)(BSTR*), IKVBRule* rule) {
    Bstr text;
    (rule->*get)(text.ReleaseAndGetAddressOf());
    return WideToAnsi(text.View());
}

// The rule whose script name is name, else the one rule whose title it is; an error line otherwise.
std::string FindRule(IKVBRuleArray* rules, const Arguments& args, ComPtr<IKVBRule>& found) {
    // Title matches are only collected during the loop: a script name match further on still wins
    // over them, and two equal titles must end in an error.
    std::vector<ComPtr<IKVBRule>> titled;
    LONG size = 0;
    rules->get_Size(&size);
    for (LONG i = 0; i < size; ++i) {
        ComPtr<IKVBRule> rule;
        rules->get_Item(i, rule.ReleaseAndGetAddressOf());
        if (!rule)
            continue;
        if (TextOf(&IKVBRule::get_ScriptName, rule.Get()) == args.rule) {
            found = rule;
            return {};
        }
        if (TextOf(&IKVBRule::get_RenderTitle, rule.Get()) == args.rule)
            titled.push_back(rule);
    }
    if (titled.size() == 1) {
        found = titled.front();
        return {};
    }
    if (titled.empty())
        return args.rulesPath + " has no rule named " + args.rule;
    return args.rulesPath + " has " + std::to_string(titled.size()) + " rules titled " + args.rule +
           "; name one by its script name";
}

// The component of holder, or of the holders of its condition items, whose script name is name.
ComPtr<IUnknown> FindComponent(IKVBComponentHolder* holder, const std::string& name) {
    ComPtr<IKVBUnknownArray> list;
    if (!holder || FAILED(holder->get_Components(list.ReleaseAndGetAddressOf())) || !list)
        return {};
    LONG size = 0;
    list->get_Size(&size);
    for (LONG i = 0; i < size; ++i) {
        ComPtr<IUnknown> entry;
        list->get_Item(i, entry.ReleaseAndGetAddressOf());
        ComPtr<IKVBConditionItem> item;
        // An entry that is no condition item is compared itself. For a condition item, its
        // condition is compared instead, and then, by recursion, what its holder contains.
        if (!entry || FAILED(entry.As(item))) {
            if (entry && ScriptNameOf(entry.Get()) == name)
                return entry;
            continue;
        }
        ComPtr<IUnknown> condition;
        item->get_Condition(condition.ReleaseAndGetAddressOf());
        if (condition && ScriptNameOf(condition.Get()) == name)
            return condition;
        // An item without a holder passes null to the recursive call, whose first check answers it
        // with an empty pointer.
        ComPtr<IKVBComponentHolder> nested;
        item->get_Holder(nested.ReleaseAndGetAddressOf());
        if (ComPtr<IUnknown> found = FindComponent(nested.Get(), name))
            return found;
    }
    return {};
}

// Searches the rule's holders in order, each to its full depth, so of two components with the same
// script name the first one met is returned.
ComPtr<IUnknown> FindComponent(IKVBRule* rule, const std::string& name) {
    ComPtr<IKVBComponentHolderArray> holders;
    rule->get_Components(holders.ReleaseAndGetAddressOf());
    LONG size = 0;
    if (holders)
        holders->get_Size(&size);
    for (LONG i = 0; i < size; ++i) {
        ComPtr<IKVBComponentHolder> holder;
        holders->get_Item(i, holder.ReleaseAndGetAddressOf());
        if (ComPtr<IUnknown> found = FindComponent(holder.Get(), name))
            return found;
    }
    return {};
}

// Links the rule to its rule set while it lives, with the rule's component bookkeeping rebuilt, as
// the host keeps its rules; unlinking breaks the reference cycle again.
class RuleLink {
public:
    RuleLink(IKVBRule* rule, IKVBRuleArray* rules) : rule_(rule) {
        rule_->put_RuleArray(rules);
        rule_->RebuildNameKeys();
    }
    ~RuleLink() { rule_->put_RuleArray(nullptr); }
    RuleLink(const RuleLink&) = delete;
    RuleLink& operator=(const RuleLink&) = delete;

private:
    // Holds no reference: the rule must outlive the link, as in Run, where it is declared earlier
    // and so destroyed later.
    IKVBRule* rule_;
};

int Run(std::span<const std::string> argv, std::ostream& out, std::ostream& err) {
    const std::optional<Arguments> args = Parse(argv);
    if (!args) {
        err << "usage: " << ConfigureCommand.usage << "\n";
        return ExitUsage;
    }
    const auto fail = [&err](const std::string& error) {
        err << "velmora configure: " << error << "\n";
        return ExitFailure;
    };
    // Comes before the host starts, so a missing display is reported without starting it or
    // loading the rule set.
    if (std::string error = PrepareUserInterface(args->snapshotFolder.has_value()); !error.empty())
        return fail(error);

    HostRuntime runtime;
    if (HRESULT hr = runtime.Start(); FAILED(hr))
        return fail("cannot start the host: " + ErrorText(hr));
    ComPtr<IKVBRuleArray> rules;
    if (std::string error = LoadCommandRuleSet("configure", args->rulesPath, rules, err); !error.empty())
        return fail(error);
    ComPtr<IKVBRule> rule;
    if (std::string error = FindRule(rules.Get(), *args, rule); !error.empty())
        return fail(error);
    std::string label = TextOf(&IKVBRule::get_ScriptName, rule.Get());
    ComPtr<IUnknown> target = rule;
    if (!args->component.empty()) {
        target = FindComponent(rule.Get(), args->component);
        if (!target)
            return fail("rule " + label + " has no component named " + args->component);
        label += "/" + args->component;
    }
    ComPtr<IKVBUserInterface> sheet;
    if (FAILED(QueryInterfaceTo(target.Get(), sheet)))
        return fail(label + " has no configuration sheet");

    // Made once the target is known to have a sheet and kept until Run returns, so the rule is
    // still linked while the set's text is made below.
    const RuleLink link(rule.Get(), rules.Get());
    // A component gets its rule as context; the rule itself gets none.
    IUnknown* context = args->component.empty() ? nullptr : static_cast<IUnknown*>(rule.Get());
    LONG flags = kEditable;
    if (args->snapshotFolder) {
        // Lives to the end of this block, so its modal driver is in place during Configure. The
        // flags are not looked at afterwards, since this path never saves.
        const DialogSnapshots snapshots(*args->snapshotFolder);
        if (HRESULT hr = sheet->Configure(context, &flags); FAILED(hr))
            return fail(label + " cannot be configured: " + ErrorText(hr));
        if (snapshots.Dialogs() == 0) {
            out << label << ": shows no dialog\n";
            return ExitSuccess;
        }
        // Dialogs were shown but gave no file, which counts as a failure to write. Pictures from
        // only some of the dialogs still end in success.
        if (snapshots.Files().empty())
            return fail("cannot write pictures into " + *args->snapshotFolder);
        for (const std::string& file : snapshots.Files())
            out << file << "\n";
        return ExitSuccess;
    }
    if (HRESULT hr = sheet->Configure(context, &flags); FAILED(hr))
        return fail(label + " cannot be configured: " + ErrorText(hr));
    // The sheet answers through the same variable that carried kEditable in: anything but 1 after
    // the call counts as cancelled.
    if (flags != 1) {
        out << label << ": cancelled, nothing saved\n";
        return ExitSuccess;
    }
    // The whole text is made in memory first, so a rule set that cannot be turned into text leaves
    // the file untouched.
    std::string text;
    if (std::string error = RuleSetText(rules.Get(), text); !error.empty())
        return fail(error);
    if (std::string error = ReplaceFileText(args->rulesPath, text); !error.empty())
        return fail(error);
    out << label << ": saved " << args->rulesPath << "\n";
    return ExitSuccess;
}

} // namespace configurecommand

const Command ConfigureCommand{
    "configure", "velmora configure RULES RULE [COMPONENT|-] [--snapshot DIR]",
    "shows the configuration sheet of a rule (no COMPONENT, or -) or of one of its "
    "components (its script name)",
    &configurecommand::Run};

} // namespace vlm::host
