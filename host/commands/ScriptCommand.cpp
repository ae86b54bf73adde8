/*
 * Loads one saved rule set and writes out the script code that its rules generate.
 * RunScriptCommand sorts the arguments, starts the host runtime, loads the rules and passes them
 * in index order to PrintScripts, which has the rule write into a script engine and then reads the
 * code back. The loader and PrintScripts both return an error text that is empty on success, and
 * the first one that is not empty ends the command with ExitFailure.
 */
#include "host/commands/ScriptCommand.h"

#include "framework/layers/UserInterface.h"
#include "host/commands/CommandRuleSet.h"
#include "host/runtime/HexWord.h"
#include "host/script/ExecuterHost.h"
#include "host/script/HostRuntime.h"
#include "host/script/ScriptEngine.h"
#include "platform/com/ErrorText.h"
#include "platform/win32/CodePage.h"

#include <ostream>
#include <vector>

namespace vlm::host {

namespace {

std::string TextOf(const Bstr& text) {
    return WideToAnsi(text.View());
}

// Prints the rule's script for each mask; an error line on failure.
std::string PrintScripts(IKVBRule* rule, const std::vector<LONG>& masks, std::ostream& out) {
    Bstr name;
    rule->get_ScriptName(name.ReleaseAndGetAddressOf());
    ComPtr<IKVBUserInterface> ui;
    if (FAILED(QueryInterfaceTo(rule, ui)))
        return "rule " + TextOf(name) + " cannot make a script";
    for (LONG mask : masks) {
        // Each mask gets an engine of its own, so the code read back holds nothing generated for
        // the mask before.
        ComPtr<CKVBScriptEngine> engine;
        HRESULT hr = CreateObject(engine);
        if (SUCCEEDED(hr))
            hr = ui->GenerateScript(engine.Get(), mask);
        Bstr code;
        if (SUCCEEDED(hr))
            hr = engine->get_Code(code.ReleaseAndGetAddressOf());
        // A failure of any of the three calls above ends up here; a script already printed for an
        // earlier mask stays in the output.
        if (FAILED(hr))
            return "the script of rule " + TextOf(name) + " failed: " + ErrorText(hr);
        out << "// " << TextOf(name) << ", mask " << HexWord(mask) << "\n" << TextOf(code) << "\n";
    }
    return {};
}

int RunScriptCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    bool debug = false;
    bool optionsEnded = false;
    bool unknownOption = false;
    std::vector<std::string> paths;
    for (const std::string& arg : args) {
        // After "--" every argument is a path, so "-- --debug" names a file called --debug. A lone
        // "-" is a path too, as an option needs a second character.
        if (!optionsEnded && arg == "--")
            optionsEnded = true;
        else if (!optionsEnded && arg == "--debug")
            debug = true;
        else if (!optionsEnded && arg.size() > 1 && arg[0] == '-')
            unknownOption = true;
        else
            paths.push_back(arg);
    }
    if (unknownOption || paths.size() != 1) {
        err << "usage: " << ScriptCommand.usage << "\n";
        return ExitUsage;
    }

    HostRuntime runtime;
    if (HRESULT hr = runtime.Start(); FAILED(hr)) {
        err << "velmora script: cannot start the host: " << ErrorText(hr) << "\n";
        return ExitFailure;
    }
    runtime.ReportLogFailures(err, "script");
    // Declared after runtime, so the rules are released before the runtime is destroyed, on the
    // early returns too.
    ComPtr<IKVBRuleArray> rules;
    if (std::string error = LoadCommandRuleSet("script", paths[0], rules, err); !error.empty()) {
        err << "velmora script: " << error << "\n";
        return ExitFailure;
    }
    // The masks a run uses, so that everything a run executes is shown.
    const LONG extra = debug ? ExecuterHost::kDebugCalls : 0;
    const std::vector<LONG> masks{ExecuterHost::kFilteringMask | extra,
                                  ExecuterHost::kProcessingMask | extra};
    LONG size = 0;
    rules->get_Size(&size);
    for (LONG i = 0; i < size; ++i) {
        ComPtr<IKVBRule> rule;
        rules->get_Item(i, rule.ReleaseAndGetAddressOf());
        if (!rule)
            continue;
        // Scripts of earlier rules are already written when a later rule fails, so output can come
        // with ExitFailure.
        if (std::string error = PrintScripts(rule.Get(), masks, out); !error.empty()) {
            err << "velmora script: " << error << "\n";
            return ExitFailure;
        }
    }
    return ExitSuccess;
}

} // namespace

const Command ScriptCommand{
    "script", "velmora script RULES [--debug]",
    "prints the filtering and the processing script each rule of a rule set generates", &RunScriptCommand};

} // namespace vlm::host
