#include "host/commands/RunCommand.h"

#include "engine/Debugger.h"
#include "engine/RuleRun.h"
#include "engine/ScriptExecuterInterfaces.h"
#include "framework/holders/CacheSupportInterface.h"
#include "framework/interfaces/DataObjectCreation.h"
#include "framework/interfaces/MessageInterface.h"
#include "framework/interfaces/SessionInterface.h"
#include "framework/layers/DescriptorText.h"
#include "framework/registration/RegistratorCreate.h"
#include "host/check/BackgroundJob.h"
#include "host/commands/CommandRuleSet.h"
#include "host/commands/DebugLinePrinter.h"
#include "host/rules/MessageFiles.h"
#include "host/rules/RuleSetFile.h"
#include "host/rules/RuleSetVariables.h"
#include "host/script/HostRuntime.h"
#include "platform/com/ErrorText.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/FailureTally.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <sstream>
#include <system_error>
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

// Units converted at a time, so a long text never stands whole beside its conversion.
constexpr std::size_t kPrintPiece = 64 * 1024;

// How long the log may hold the rules' lines back, so that the lines of many messages cost one write,
// not one each (a write costs as much as a small rule). Lines a --debug run prints are written at once;
// the rest are written by the run's end, or lost with at most this much when the process is killed.
constexpr std::chrono::milliseconds kRunLogWriteBehind{50};

// What KVBAnsiText(text) would write, written piece by piece; a pair of surrogates is never split.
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

// A message's Size for the rules: whole KB, rounded up, as the size filter's page counts; a size past
// the LONG range reads as the largest.
LONG SizeInKilobytes(std::size_t bytes) {
    constexpr std::size_t kKilobyte = 1024;
    return static_cast<LONG>(std::min<std::size_t>(bytes / kKilobyte + (bytes % kKilobyte != 0), INT32_MAX));
}

bool SameObject(IUnknown* a, IUnknown* b) {
    ComPtr<IUnknown> first, second;
    return a && b && SUCCEEDED(QueryInterfaceTo(a, first)) && SUCCEEDED(QueryInterfaceTo(b, second)) &&
           first.Get() == second.Get();
}

// Messages handed to the script thread at once. Each hand-over wakes the script thread and then
// the caller again, which costs more than the rules of a small message; a few dozen at a time make
// that cost small.
constexpr std::size_t kBatchMessages = 32;
// At most this many bytes of messages wait in a batch, so a batch holds a small multiple of one
// message however many there are; a larger message goes alone.
constexpr std::size_t kBatchBytes = 1024 * 1024;

// Runs the messages and prints what each gave. Without a debugger the messages go to the script
// thread in batches, each message there as the executer's process-message and process-queue
// requests would run it (ExecuterHost::RunMessage), its lines printed once the batch is done; with
// one, each message goes through the executer alone, so the debugger's lines fall between its lines.
class MessageRun {
public:
    MessageRun(HostRuntime& runtime, IKVBRuleArray* rules, IKVBScriptExecuter* executer, bool batched,
               std::ostream& out, std::ostream& err)
        : runtime_(runtime), rules_(ReadRuleList(rules).rules), executer_(executer), batched_(batched),
          out_(out), err_(err) {}

    // Runs the message now, or once its batch is full or flushed. The text is the caller's to reuse.
    void Add(std::string label, const std::string& text) {
        Pending message{std::move(label), nullptr, SizeInKilobytes(text.size()), S_OK};
        message.made = KVBCreateDataObjectFromBytes(text, VT_UI1, message.bytes.ReleaseAndGetAddressOf());
        if (!batched_) {
            Report(Run(message, out_, Through::Executer));
            return;
        }
        batchBytes_ += text.size();
        batch_.push_back(std::move(message));
        if (batch_.size() >= kBatchMessages || batchBytes_ >= kBatchBytes)
            HandOver();
    }

    // Runs the messages waiting, those handed over before first, and prints their lines.
    void Flush() {
        HandOver();
        Finish();
    }

    // Lets the run's session go, and with it what components kept in its cache: a failure then (a cached
    // workbook's last save) is a failure of the run, printed on a line of its own.
    void EndSession() {
        Finish();
        if (!session_)
            return;
        const std::uint64_t before = ComponentFailureCount();
        // Emptied rather than left to its last release: a script component's language engine may hold
        // the last message, and with it the session, until the engines close after the status is settled.
        ComPtr<IKVBCacheSupport> cache;
        if (SUCCEEDED(QueryInterfaceTo(session_.Get(), cache)) && cache)
            cache->RemoveAll();
        session_ = nullptr;
        if (const std::string failed = FailedComponents(before); !failed.empty())
            out_ << "end of the session: " << failed << "\n";
    }

    ~MessageRun() { Finish(); }

    MessageRun(const MessageRun&) = delete;
    MessageRun& operator=(const MessageRun&) = delete;

    bool Failed() const { return failed_ || componentsFailed_; }

private:
    // A message read, its bytes made into the data object it is run from by the reading thread.
    struct Pending {
        std::string label;
        ComPtr<IKVBDataObject> bytes;
        LONG size = 0;
        HRESULT made = S_OK;
    };
    // The executer's requests, from this thread, or the host's own run of them on the script thread.
    enum class Through { Executer, Host };

    void Report(const std::string& error) {
        if (error.empty())
            return;
        err_ << "velmora run: " << error << "\n";
        failed_ = true;
    }

    // A batch the script thread runs while this thread reads the next one.
    struct Running {
        std::vector<Pending> batch;
        std::vector<std::string> lines, errors;
        bool ran = false;
    };

    // Hands the waiting messages to the script thread once the batch before them is done, and returns
    // while they run: reading the next batch overlaps them. Without a thread to wait on the script
    // thread, they run before it returns.
    void HandOver() {
        Finish();
        if (batch_.empty())
            return;
        auto running = std::make_unique<Running>();
        running->batch = std::move(batch_);
        batch_.clear();
        batchBytes_ = 0;
        running->lines.resize(running->batch.size());
        running->errors.resize(running->batch.size());
        Running& handed = *running;
        const auto runBatch = [this, &handed] {
            handed.ran = runtime_.Thread().RunTask([this, &handed] {
                for (std::size_t i = 0; i < handed.batch.size(); ++i) {
                    try {
                        std::ostringstream printed;
                        handed.errors[i] = Run(handed.batch[i], printed, Through::Host);
                        handed.lines[i] = printed.str();
                    } catch (...) {
                        handed.errors[i] = handed.batch[i].label + ": " + ErrorText(E_OUTOFMEMORY);
                    }
                }
            });
        };
        try {
            runner_.Start(runBatch);
        } catch (const std::system_error&) {
            runBatch();
        }
        running_ = std::move(running);
    }

    // Waits for the batch handed over last and prints its lines.
    void Finish() {
        if (!running_)
            return;
        runner_.Wait();
        const std::unique_ptr<Running> done = std::move(running_);
        for (std::size_t i = 0; i < done->batch.size(); ++i) {
            if (!done->ran) {
                Report(Run(done->batch[i], out_, Through::Executer));
                continue;
            }
            out_ << done->lines[i];
            Report(done->errors[i]);
        }
    }

    // An error line on failure. The message's work is done and let go when it returns: the queue
    // runs its item and lets it go, which takes the script thread one hand-over where executing the
    // item and then letting it go would take two.
    // The message holds the only reference to its bytes before it is parsed.
    std::string Run(Pending& pending, std::ostream& out, Through through) {
        const std::string& label = pending.label;
        IKVBRegistrator* registrator = runtime_.SystemRegistrator();
        ComPtr<IKVBMessage> message;
        HRESULT hr = pending.made;
        if (SUCCEEDED(hr))
            hr = Create(registrator, CLSID_KVBMessage, message);
        if (SUCCEEDED(hr))
            hr = message->put_FullMessageObject(pending.bytes.Get());
        if (SUCCEEDED(hr))
            hr = message->put_Size(pending.size);
        pending.bytes = nullptr;
        if (SUCCEEDED(hr) && !session_)
            hr = Create(registrator, CLSID_KVBSession, session_);
        if (SUCCEEDED(hr))
            hr = message->put_Session(session_.Get());
        if (SUCCEEDED(hr) && !matched_)
            hr = Create(registrator, CLSID_KVBRuleArray, matched_);
        if (SUCCEEDED(hr) && through == Through::Host && !queue_)
            hr = Create(registrator, CLSID_KVBScriptExecuterItemArray, queue_);
        if (FAILED(hr))
            return label + ": cannot make the message: " + ErrorText(hr) +
                   (hr == REGDB_E_CLASSNOTREG ? " (velmora register registers the libraries)" : "");

        PrintSubject(out, label, message.Get());
        const std::uint64_t failuresBefore = ComponentFailureCount();

        // The item holds a message of its own, which the processing parses again: ours must be gone
        // by then.
        ComPtr<IKVBScriptExecuterItem> item;
        if (through == Through::Host) {
            item = runtime_.Executer().RunMessage(std::move(message), matched_.Get(), queue_.Get());
        } else {
            ComPtr<IKVBMessage> current;
            hr = executer_->ProcessMessage(nullptr, message.Get(), matched_.Get(),
                                           item.ReleaseAndGetAddressOf(), current.ReleaseAndGetAddressOf());
            message = nullptr;
            current = nullptr;
            if (FAILED(hr))
                return label + ": the filters failed: " + ErrorText(hr);
        }
        PrintMatches(out, matched_.Get());
        matched_->Clear();
        // A component of a filtering rule may fail on a message no rule takes.
        if (!item) {
            if (const std::string failed = FailedComponents(failuresBefore); !failed.empty())
                out << "  " << failed << "\n";
            return {};
        }
        if (through == Through::Executer)
            hr = executer_->ProcessQueue();
        LONG flags = 0;
        if (SUCCEEDED(hr))
            hr = item->get_Flags(&flags);
        if (SUCCEEDED(hr) && !(flags & ExecuterHost::kItemRun))
            hr = E_UNEXPECTED;
        if (FAILED(hr))
            return label + ": the processing failed: " + ErrorText(hr);
        out << "  processing: " << (flags & ExecuterHost::kItemSucceeded ? "ok" : "failed");
        if (const std::string failed = FailedComponents(failuresBefore); !failed.empty())
            out << ", " << failed;
        out << "\n";
        return {};
    }

    // "N components failed (see the log)" when any failed since the count was before; else empty.
    std::string FailedComponents(std::uint64_t before) {
        const std::uint64_t failed = ComponentFailureCount() - before;
        if (failed == 0)
            return {};
        componentsFailed_ = true;
        return std::to_string(failed) + (failed == 1 ? " component" : " components") +
               " failed (see the log)";
    }

    void PrintSubject(std::ostream& out, const std::string& label, IKVBMessage* message) {
        Bstr subject;
        message->get_Subject(subject.ReleaseAndGetAddressOf());
        out << label << ": ";
        PrintText(out, subject.Get());
        out << "\n";
    }

    void PrintMatches(std::ostream& out, IKVBRuleArray* matched) {
        const RuleSetContents hits = ReadRuleList(matched);
        for (const ComPtr<IKVBRule>& rule : rules_) {
            if (!rule)
                continue;
            Bstr name, title;
            rule->get_ScriptName(name.ReleaseAndGetAddressOf());
            rule->get_RenderTitle(title.ReleaseAndGetAddressOf());
            LONG flags = 0;
            rule->get_Flags(&flags);
            bool hit = false;
            for (const ComPtr<IKVBRule>& match : hits.rules)
                hit = hit || SameObject(rule.Get(), match.Get());
            out << "  " << KVBAnsiText(name.Get()) << " \"" << KVBAnsiText(title.Get()) << "\": "
                << (flags & RuleRunner::kRuleTakesNoPart ? "switched off"
                    : hit                                ? "matched"
                                                         : "no match")
                << "\n";
        }
    }

    HostRuntime& runtime_;
    const std::vector<ComPtr<IKVBRule>> rules_;
    IKVBScriptExecuter* executer_;
    const bool batched_;
    // The run's messages share one session: components caching for the session keep their connections
    // from one message to the next.
    ComPtr<IKVBSession> session_;
    ComPtr<IKVBRuleArray> matched_;             // the rules that matched the message, emptied after each
    ComPtr<IKVBScriptExecuterItemArray> queue_; // carries a batched message's item through the host
    std::vector<Pending> batch_;
    std::size_t batchBytes_ = 0;
    std::unique_ptr<Running> running_; // the batch the script thread runs, if any
    // Hands each batch to the script thread and waits there for it. One thread for the whole run: a new
    // one per batch is placed by the scheduler behind this thread, which then reads the whole next
    // batch before the script thread starts on this one.
    BackgroundJob runner_;
    std::ostream& out_;
    std::ostream& err_;
    bool failed_ = false;
    // Set on the script thread within a batch's task, read after it.
    bool componentsFailed_ = false;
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
            printer_->Print(out, KVBAnsiText(logPath.Get()));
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

int RunCommandLine(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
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
    runtime.ReportLogFailures(err, "run");
    if (CKVBLogger* logger = runtime.Logger())
        logger->SetWriteBehind(kRunLogWriteBehind);
    ComPtr<IKVBRuleArray> rules;
    if (std::string error = LoadCommandRuleSet("run", arguments.rules, rules, err); !error.empty()) {
        err << "velmora run: " << error << "\n";
        return ExitFailure;
    }
    EnsureGlobalVariables(runtime.SystemRegistrator(), rules.Get());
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
    MessageRun run(runtime, rules.Get(), executer.Get(), !arguments.debug, out, err);
    for (const std::string& path : arguments.messages) {
        std::size_t number = 0;
        const std::error_code failure = ReadMessageFile(
            path, [&](std::string& message) { run.Add(path + "#" + std::to_string(++number), message); });
        // A batch spans files: many small message files would otherwise each cost a hand-over to the
        // script thread. The lines of the messages read before a failure still come before its line.
        if (failure) {
            run.Flush();
            if (failure == MessageFileError::NoMessage)
                err << "velmora run: " << path << " holds no message\n";
            else
                err << "velmora run: cannot read " << path << ": " << failure.message() << "\n";
            status = ExitFailure;
        }
    }
    run.Flush();
    run.EndSession();
    if (run.Failed())
        status = ExitFailure;
    executer->InitNew(nullptr, nullptr, FALSE);
    debug.End();
    UnlinkRules(rules.Get());
    return status;
}

} // namespace

const Command RunCommand{
    "run", "velmora run [--debug] RULES MESSAGE...",
    "runs a rule set over message files and mailboxes and prints which rules matched and how many "
    "components failed",
    &RunCommandLine};

} // namespace vlm::host
