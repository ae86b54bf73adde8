#include "host/RunCommand.h"

#include "engine/Debugger.h"
#include "engine/ScriptExecuterInterfaces.h"
#include "framework/interfaces/DataObjectCreation.h"
#include "framework/interfaces/GlobalVariableInterface.h"
#include "framework/interfaces/MessageInterface.h"
#include "host/DebugLinePrinter.h"
#include "host/HostRuntime.h"
#include "host/MessageFiles.h"
#include "host/RuleSetFile.h"
#include "platform/com/ErrorText.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <ostream>
#include <vector>

namespace vlm::host {

namespace {

struct RunArguments {
    bool debug = false;
    std::string rules;
    std::vector<std::string> messages;
};

bool ParseArguments(std::span<const std::string> args, RunArguments& parsed) {
    bool optionsEnded = false;
    std::vector<std::string> paths;
    for (const std::string& arg : args) {
        if (!optionsEnded && arg == "--")
            optionsEnded = true;
        else if (!optionsEnded && arg == "--debug")
            parsed.debug = true;
        else if (!optionsEnded && arg.size() > 1 && arg[0] == '-')
            return false;
        else
            paths.push_back(arg);
    }
    if (paths.size() < 2)
        return false;
    parsed.rules = paths.front();
    parsed.messages.assign(paths.begin() + 1, paths.end());
    return true;
}

template <class I> HRESULT Create(IKVBRegistrator* registrator, CLSID classId, ComPtr<I>& object) {
    IID iid = I::iid;
    ComPtr<IUnknown> unknown;
    HRESULT hr = registrator->CreateInstance2(&classId, &iid, 0, unknown.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr) && !unknown)
        hr = E_NOINTERFACE;
    return SUCCEEDED(hr) ? QueryInterfaceTo(unknown.Get(), object) : hr;
}

std::string TextOf(BSTR text) {
    return WideToAnsi(std::u16string_view(text ? text : u"", SysStringLen(text)));
}

// Units converted at a time, so a long text never stands whole beside its conversion.
constexpr std::size_t kPrintPiece = 64 * 1024;

// What TextOf(text) would write, written piece by piece; a pair of surrogates is never split.
void PrintText(std::ostream& out, BSTR text) {
    std::u16string_view rest(text ? text : u"", SysStringLen(text));
    while (!rest.empty()) {
        std::size_t length = std::min(rest.size(), kPrintPiece);
        if (length < rest.size() && length > 1 && (rest[length - 1] & 0xFC00) == 0xD800)
            --length;
        out << WideToAnsi(rest.substr(0, length));
        rest.remove_prefix(length);
    }
}

// The rules with their global variables, which the executer registers in every script.
RuleSetContents ReadRulesAndVariables(IUnknown* ruleSet) {
    RuleSetContents contents = ReadRuleList(ruleSet);
    ComPtr<IKVBRuleArray> rules;
    ComPtr<IKVBGlobalVariableArray> variables;
    if (ruleSet && SUCCEEDED(QueryInterfaceTo(ruleSet, rules)) &&
        SUCCEEDED(rules->get_Variables(variables.ReleaseAndGetAddressOf())) && variables)
        QueryInterfaceTo(variables.Get(), contents.variables);
    return contents;
}

bool SameObject(IUnknown* a, IUnknown* b) {
    ComPtr<IUnknown> first, second;
    return a && b && SUCCEEDED(QueryInterfaceTo(a, first)) && SUCCEEDED(QueryInterfaceTo(b, second)) &&
           first.Get() == second.Get();
}

class MessageRun {
public:
    MessageRun(HostRuntime& runtime, IKVBRuleArray* rules, IKVBScriptExecuter* executer, std::ostream& out)
        : runtime_(runtime), rules_(ReadRuleList(rules).rules), executer_(executer), out_(out) {}

    // An error line on failure. The message's work is done and let go when it returns: the queue
    // runs its item and lets it go, which takes the script thread one hand-over where executing the
    // item and then letting it go would take two.
    // The text is let go once the message holds its own copy, before that copy is parsed.
    std::string Run(const std::string& label, std::string& text) {
        IKVBRegistrator* registrator = runtime_.SystemRegistrator();
        ComPtr<IKVBMessage> message;
        ComPtr<IKVBDataObject> data;
        HRESULT hr = Create(registrator, CLSID_KVBMessage, message);
        if (SUCCEEDED(hr))
            hr = KVBCreateDataObjectFromBytes(text, VT_UI1, data.ReleaseAndGetAddressOf());
        std::string().swap(text);
        if (SUCCEEDED(hr))
            hr = message->put_FullMessageObject(data.Get());
        data = nullptr;
        if (SUCCEEDED(hr) && !matched_)
            hr = Create(registrator, CLSID_KVBRuleArray, matched_);
        if (FAILED(hr))
            return label + ": cannot make the message: " + ErrorText(hr);

        PrintSubject(label, message.Get());

        ComPtr<IKVBScriptExecuterItem> item;
        ComPtr<IKVBMessage> current;
        hr = executer_->ProcessMessage(nullptr, message.Get(), matched_.Get(), item.ReleaseAndGetAddressOf(),
                                       current.ReleaseAndGetAddressOf());
        // The item holds a message of its own, which the processing parses again: ours must be gone
        // by then.
        message = nullptr;
        current = nullptr;
        if (FAILED(hr))
            return label + ": the filters failed: " + ErrorText(hr);
        PrintMatches(matched_.Get());
        matched_->Clear();
        if (!item)
            return {};
        hr = executer_->ProcessQueue();
        LONG flags = 0;
        if (SUCCEEDED(hr))
            hr = item->get_Flags(&flags);
        if (SUCCEEDED(hr) && !(flags & ExecuterHost::kItemRun))
            hr = E_UNEXPECTED;
        if (FAILED(hr))
            return label + ": the processing failed: " + ErrorText(hr);
        out_ << "  processing: " << (flags & ExecuterHost::kItemSucceeded ? "ok" : "failed") << "\n";
        return {};
    }

private:
    void PrintSubject(const std::string& label, IKVBMessage* message) {
        Bstr subject;
        message->get_Subject(subject.ReleaseAndGetAddressOf());
        out_ << label << ": ";
        PrintText(out_, subject.Get());
        out_ << "\n";
    }

    void PrintMatches(IKVBRuleArray* matched) {
        const RuleSetContents hits = ReadRuleList(matched);
        for (const ComPtr<IKVBRule>& rule : rules_) {
            if (!rule)
                continue;
            Bstr name, title;
            rule->get_ScriptName(name.ReleaseAndGetAddressOf());
            rule->get_RenderTitle(title.ReleaseAndGetAddressOf());
            bool hit = false;
            for (const ComPtr<IKVBRule>& match : hits.rules)
                hit = hit || SameObject(rule.Get(), match.Get());
            out_ << "  " << TextOf(name.Get()) << " \"" << TextOf(title.Get())
                 << "\": " << (hit ? "matched" : "no match") << "\n";
        }
    }

    HostRuntime& runtime_;
    const std::vector<ComPtr<IKVBRule>> rules_;
    IKVBScriptExecuter* executer_;
    ComPtr<IKVBRuleArray> matched_; // the rules that matched the message, emptied after each
    std::ostream& out_;
};

// The debugger of a --debug run, its lines printed to out as they are written.
class DebugSession {
public:
    HRESULT Start(HostRuntime& runtime, std::ostream& out) {
        HRESULT hr = Create(runtime.SystemRegistrator(), CLSID_KVBDebugger, debugger_);
        LONG pid = 0;
        if (SUCCEEDED(hr))
            hr = runtime.SystemObject()->get_LoggerPID(&pid);
        if (SUCCEEDED(hr))
            hr = debugger_->put_LoggerPID(pid);
        Bstr logPath;
        if (SUCCEEDED(hr))
            hr = runtime.Logger()->get_Filename(logPath.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr))
            hr = CreateObject(printer_);
        ComPtr<IConnectionPointContainer> container;
        if (SUCCEEDED(hr))
            hr = QueryInterfaceTo(debugger_.Get(), container);
        if (SUCCEEDED(hr))
            hr = container->FindConnectionPoint(IKVBDebugEvents::iid, point_.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr)) {
            printer_->Print(out, TextOf(logPath.Get()));
            hr = point_->Advise(static_cast<IKVBDebugEvents*>(printer_.Get()), &cookie_);
        }
        if (SUCCEEDED(hr))
            hr = debugger_->Start(Bstr(u"velmora run").Get());
        return hr;
    }

    void End() {
        if (!debugger_)
            return;
        debugger_->End();
        if (point_ && cookie_)
            point_->Unadvise(cookie_);
    }

    IKVBDebugger* Debugger() const { return debugger_.Get(); }

private:
    ComPtr<IKVBDebugger> debugger_;
    ComPtr<CDebugLinePrinter> printer_;
    ComPtr<IConnectionPoint> point_;
    DWORD cookie_ = 0;
};

int Run(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    RunArguments arguments;
    if (!ParseArguments(args, arguments)) {
        err << "usage: " << RunCommand.usage << "\n";
        return ExitUsage;
    }
    HostRuntime runtime;
    runtime.Executer().SetRuleSetReader(ReadRulesAndVariables);
    if (HRESULT hr = runtime.Start(); FAILED(hr)) {
        err << "velmora run: cannot start the host: " << ErrorText(hr) << "\n";
        return ExitFailure;
    }
    ComPtr<IKVBRuleArray> rules;
    if (std::string error = LoadRuleSetFile(arguments.rules, rules); !error.empty()) {
        err << "velmora run: " << error << "\n";
        return ExitFailure;
    }
    // The host keeps the global variables beside the rule set, and every rule script reaches them as
    // "$_vlm_globals" (the filters pass it on), even where the set brings none.
    ComPtr<IKVBGlobalVariableArray> variables;
    if (SUCCEEDED(rules->get_Variables(variables.ReleaseAndGetAddressOf())) && !variables &&
        SUCCEEDED(Create(runtime.SystemRegistrator(), CLSID_KVBGlobalVariableArray, variables)))
        rules->put_Variables(variables.Get());
    DebugSession debug;
    if (arguments.debug) {
        if (HRESULT hr = debug.Start(runtime, out); FAILED(hr)) {
            err << "velmora run: cannot start the debugger: " << ErrorText(hr) << "\n";
            return ExitFailure;
        }
    }
    ComPtr<IKVBScriptExecuter> executer;
    HRESULT hr = Create(runtime.SystemRegistrator(), CLSID_KVBScriptExecuter, executer);
    if (SUCCEEDED(hr))
        hr = executer->InitNew(rules.Get(), debug.Debugger(), TRUE);
    if (FAILED(hr)) {
        err << "velmora run: cannot prepare the rules: " << ErrorText(hr) << "\n";
        return ExitFailure;
    }

    int status = ExitSuccess;
    MessageRun run(runtime, rules.Get(), executer.Get(), out);
    for (const std::string& path : arguments.messages) {
        std::size_t number = 0;
        const std::error_code failure = ReadMessageFile(path, [&](std::string& message) {
            if (std::string error = run.Run(path + "#" + std::to_string(++number), message); !error.empty()) {
                err << "velmora run: " << error << "\n";
                status = ExitFailure;
            }
        });
        if (failure) {
            err << "velmora run: cannot read " << path << ": " << failure.message() << "\n";
            status = ExitFailure;
        }
    }
    executer->InitNew(nullptr, nullptr, FALSE);
    debug.End();
    UnlinkRules(rules.Get());
    return status;
}

} // namespace

const Command RunCommand{"run", "velmora run [--debug] RULES MESSAGE...",
                         "runs a rule set over message files and mailboxes and prints which rules matched",
                         &Run};

} // namespace vlm::host
