// velmora COMMAND [ARGS...]: the host's command line, one subcommand per file. `velmora --help` (or -h,
// or help) lists the commands, one line each, after the version; `velmora help COMMAND` shows one
// command's usage line (accounts: with its settings); `velmora --version` prints the version. A command it
// does not know is named.
#include "host/commands/AccountsCommand.h"
#include "host/commands/BrokerCommand.h"
#include "host/commands/CheckCommand.h"
#include "host/commands/Command.h"
#include "host/commands/ConfigureCommand.h"
#include "host/commands/RegisterCommand.h"
#include "host/commands/RunCommand.h"
#include "host/commands/ScriptCommand.h"
#include "host/rules/RuleSetFile.h"
#include "host/runtime/Deliverables.h"

#include <algorithm>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

const vlm::host::Command* const kCommands[] = {
    &vlm::host::AccountsCommand,  &vlm::host::BrokerCommand,   &vlm::host::CheckCommand,
    &vlm::host::ConfigureCommand, &vlm::host::RegisterCommand, &vlm::host::RunCommand,
    &vlm::host::ScriptCommand,
};

const vlm::host::Command* Find(std::string_view name) {
    for (const vlm::host::Command* command : kCommands)
        if (command->name == name)
            return command;
    return nullptr;
}

void ListNames() {
    std::cerr << " (commands:";
    for (const vlm::host::Command* command : kCommands)
        std::cerr << " " << command->name;
    std::cerr << ")\n";
}

int Usage() {
    std::cerr << "usage: velmora COMMAND [ARGS...]";
    ListNames();
    return vlm::host::ExitUsage;
}

int Unknown(std::string_view name) {
    std::cerr << "velmora: unknown command '" << name << "'";
    ListNames();
    return vlm::host::ExitUsage;
}

int ListCommands() {
    std::size_t width = 0;
    for (const vlm::host::Command* command : kCommands)
        width = std::max(width, command->name.size());
    std::cout << "velmora " VELMORA_VERSION "\n\nusage: velmora COMMAND [ARGS...]\n\ncommands:\n";
    for (const vlm::host::Command* command : kCommands)
        std::cout << "  " << command->name << std::string(width + 2 - command->name.size(), ' ')
                  << command->summary << "\n";
    std::cout << "\n`velmora help COMMAND` shows the arguments of one.\n";
    return vlm::host::ExitSuccess;
}

// help [COMMAND]: the list without a command, else the command's usage line and summary.
int Help(std::span<char* const> args) {
    if (args.empty())
        return ListCommands();
    if (args.size() > 1)
        return Usage();
    const vlm::host::Command* command = Find(args[0]);
    if (!command)
        return Unknown(args[0]);
    std::cout << "usage: " << command->usage << "\n" << command->summary << "\n";
    if (command == &vlm::host::AccountsCommand)
        std::cout << "\n" << vlm::host::AccountsCommandDetails();
    return vlm::host::ExitSuccess;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    vlm::host::SetSystemClassProbe(vlm::host::IsDeliverableClass);
    std::string_view name = argv[1];
    if (name == "--help" || name == "-h" || name == "help")
        return Help(std::span<char* const>(argv + 2, argv + argc));
    if (name == "--version" && argc == 2) {
        std::cout << "velmora " VELMORA_VERSION "\n";
        return vlm::host::ExitSuccess;
    }
    if (const vlm::host::Command* command = Find(name)) {
        std::vector<std::string> args(argv + 2, argv + argc);
        return command->run(args, std::cout, std::cerr);
    }
    return Unknown(name);
}
