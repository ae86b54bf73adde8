/*
 * Runs a POP3 server over the host's mail accounts until SIGTERM or SIGINT arrives. After the
 * arguments are parsed the stop signals are blocked, the host runtime is started, the accounts
 * file is tried, and the rules are loaded and prepared; the publisher for automation clients and
 * then the server come last. The main thread then waits for a signal, and teardown goes the other
 * way: server, publisher, rules. Failing steps end the command with an error, except a publisher
 * that cannot start, which costs only a warning.
 */
#include "host/commands/BrokerCommand.h"

#include "host/accounts/AccountsFile.h"
#include "host/automation/ApplicationPublisher.h"
#include "host/broker/BrokerAccount.h"
#include "host/broker/BrokerHandOver.h"
#include "host/broker/BrokerRules.h"
#include "host/broker/BrokerServer.h"
#include "host/commands/CommandRuleSet.h"
#include "host/rules/RuleSetFile.h"
#include "host/script/HostRuntime.h"
#include "platform/com/ErrorText.h"

#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <ostream>

namespace vlm::host {

namespace {

// Port 0 asks for a free port. An empty accounts path stands for the default file, and an empty
// rules path means none was given, which is a usage error.
struct BrokerArguments {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;
    std::string accounts;
    std::string rules;
    std::string badListen; // a --listen value that is no ADDR:PORT
};

// Splits at the last colon, so "[::1]:8110" gives host "::1" and port 8110. Nothing is written to
// parsed until the whole text has passed, so a refused value leaves the defaults as they were.
bool ParseListen(std::string_view text, BrokerArguments& parsed) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    const std::string_view port = text.substr(colon + 1);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The whole port text must be digits: "80x" stops short of the end, and "70000" converts but
    // exceeds 65535. The range check must come before the cast to 16 bits, which would turn 70000
    // into 4464.
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || value > 65535)
        return false;
    std::string_view host = text.substr(0, colon);
    // An IPv6 address in brackets, as in a URL.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    parsed.host = host;
    parsed.port = static_cast<std::uint16_t>(value);
    return true;
}

// Takes exactly one rules path, before, between or after the options; a second one is refused.
// After "--" an argument that starts with a dash counts as the path, and a lone "-" does so
// anywhere.
bool ParseArguments(std::span<const std::string> args, BrokerArguments& parsed) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An option in last place has no value to take. It then fails its own branch and reaches
        // the dash test below, which refuses it.
        const bool last = i + 1 == args.size();
        if (!optionsEnded && arg == "--")
            optionsEnded = true;
        else if (!optionsEnded && arg == "--listen" && !last) {
            if (!ParseListen(args[++i], parsed)) {
                // The index already stands on the value here. Storing it lets the caller name the
                // bad address instead of printing the usage line.
                parsed.badListen = args[i];
                return false;
            }
        } else if (!optionsEnded && arg == "--accounts" && !last)
            parsed.accounts = args[++i];
        else if ((!optionsEnded && arg.size() > 1 && arg[0] == '-') || !parsed.rules.empty())
            return false;
        else
            parsed.rules = arg;
    }
    return !parsed.rules.empty();
}

// Refuses a file that is not there or does not load; one that gives no account to serve only gets a
// word, as accounts may be added while the broker runs.
std::string AccountsFileProblem(const std::string& path, std::ostream& err) {
    ComPtr<IKVBUserArray> accounts;
    if (std::string error = LoadExistingAccountsFile(path, accounts); !error.empty())
        return error;
    // The size stays 0 if the call leaves it alone, so the file is then described as holding no
    // account.
    LONG size = 0;
    accounts->get_Size(&size);
    for (LONG i = 0; i < size; ++i) {
        ComPtr<IKVBUser> account;
        if (SUCCEEDED(accounts->get_Item(i, account.ReleaseAndGetAddressOf())) && account &&
            BrokerRefusal(account.Get(), BrokerKindOf(account.Get())).empty())
            return {};
    }
    err << "velmora broker: "
        << (size == 0 ? path + " holds no account (velmora accounts add adds one)"
                      : "none of the " + std::to_string(size) + " accounts in " + path +
                            " is served: an account needs LimitFlags 0x4 (use in broker mode) and, where its "
                            "kind has one, the Flags bit that lets mail clients log in")
        << std::endl;
    return {};
}

int RunBrokerCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    BrokerArguments arguments;
    if (!ParseArguments(args, arguments)) {
        if (!arguments.badListen.empty())
            err << "velmora broker: not an address and a port of 0 to 65535: " << arguments.badListen << "\n";
        else
            err << "usage: " << BrokerCommand.usage << "\n";
        return ExitUsage;
    }
    // Every thread started from here on inherits the mask, so the signals wait for sigwait below.
    sigset_t stopSignals;
    // Blocking must precede the runtime's start: a thread created earlier would keep the signals
    // unblocked, and one delivered there would end the process without the teardown below.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    HostRuntime runtime;
    if (HRESULT hr = runtime.Start(); FAILED(hr)) {
        err << "velmora broker: cannot start the host: " << ErrorText(hr) << "\n";
        return ExitFailure;
    }
    runtime.ReportLogFailures(err, "broker");
    // The runtime may have no logger, in which case there is nothing to set.
    if (CKVBLogger* logger = runtime.Logger())
        logger->SetWriteBehind(kBrokerLogWriteBehind);
    const std::string accountsPath = arguments.accounts.empty() ? DefaultAccountsPath() : arguments.accounts;
    if (std::string error = AccountsFileProblem(accountsPath, err); !error.empty()) {
        err << "velmora broker: " << error << "\n";
        return ExitFailure;
    }
    ComPtr<IKVBRuleArray> rules;
    if (std::string error = LoadCommandRuleSet("broker", arguments.rules, rules, err); !error.empty()) {
        err << "velmora broker: " << error << "\n";
        return ExitFailure;
    }
    // Declared before the server, which is handed a pointer to it, so that it is destroyed after
    // the server.
    BrokerRules brokerRules(runtime, rules.Get(), kBrokerRuleWorkers);
    if (HRESULT hr = brokerRules.Prepare(); FAILED(hr)) {
        err << "velmora broker: cannot prepare the rules: " << ErrorText(hr) << "\n";
        UnlinkRules(rules.Get());
        return ExitFailure;
    }
    remote::LocalServer::Options published;
    published.log = [&runtime](const std::string& line) { LogBrokerLine(runtime, 2, line); };
    ApplicationPublisher publisher(rules.Get(), std::move(published));
    // Publishing is an extra: on failure the broker goes on serving, and the rules simply get no
    // data listener. The listener is set before the server starts, so no session can run the rules
    // ahead of it.
    if (std::string error = publisher.Start(); !error.empty())
        err << "velmora broker: the rules' data is not published to automation clients: " << error
            << std::endl;
    else
        brokerRules.SetDataListener(publisher.DataListener());
    BrokerServer::Options options;
    options.host = arguments.host;
    options.port = arguments.port;
    options.accountsPath = accountsPath;
    BrokerServer server(
        options, BrokerHandOver(runtime, &brokerRules),
        [&runtime](LONG type, const std::string& line) { LogBrokerLine(runtime, type, line); });
    if (std::string error = server.Start(); !error.empty()) {
        err << "velmora broker: " << error << "\n";
        UnlinkRules(rules.Get());
        return ExitFailure;
    }
    // The address comes from the server rather than from the options, which may hold port 0. The
    // flush lets a program reading a pipe see it at once.
    out << "listening on " << server.Address() << std::endl;

    int received = 0;
    // A nonzero result from sigwait is an error and not a signal, so the wait is repeated until a
    // signal has been taken.
    while (sigwait(&stopSignals, &received) != 0) {
    }
    LogBrokerLine(runtime, 0, "stopping: signal " + std::to_string(received));
    // The server stops first because its sessions use the rules, and the rules report to the
    // publisher's listener. Unlinking the rules comes after both.
    server.Stop();
    publisher.Stop();
    UnlinkRules(rules.Get());
    return ExitSuccess;
}

} // namespace

// The usage text is also what RunBrokerCommand prints for bad arguments, so an option added to the
// parser needs its mention here.
const Command BrokerCommand{
    "broker", "velmora broker [--listen ADDR:PORT] [--accounts FILE] RULES",
    "serves the mail accounts to mail clients over POP3, the rules seeing each message", &RunBrokerCommand};

} // namespace vlm::host
