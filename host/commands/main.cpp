// velmora COMMAND [ARGS...]: the host's command line, one subcommand per file. `velmora --help` (or -h,
// or help) lists the commands, one line each; `velmora help COMMAND` shows one command's usage line
// (accounts: with its settings).
#include "host/commands/AccountsCommand.h"
#include "host/commands/BrokerCommand.h"
#include "host/commands/CheckCommand.h"
#include "host/commands/Command.h"
#include "host/commands/ConfigureCommand.h"
#include "host/commands/RegisterCommand.h"
#include "host/commands/RunCommand.h"
#include "host/commands/ScriptCommand.h"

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

int Usage() {
    std::cerr << "usage: velmora COMMAND [ARGS...] (commands:";
    for (const vlm::host::Command* command : kCommands)
        std::cerr << " " << command->name;
    std::cerr << ")\n";
    return vlm::host::ExitUsage;
}

int ListCommands() {
    std::size_t width = 0;
    for (const vlm::host::Command* command : kCommands)
        width = std::max(width, command->name.size());
    std::cout << "usage: velmora COMMAND [ARGS...]\n\ncommands:\n";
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
    const vlm::host::Command* command = args.size() == 1 ? Find(args[0]) : nullptr;
    if (!command)
        return Usage();
    std::cout << "usage: " << command->usage << "\n" << command->summary << "\n";
    if (command == &vlm::host::AccountsCommand)
        std::cout << "\n" << vlm::host::AccountsCommandDetails();
    return vlm::host::ExitSuccess;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    std::string_view name = argv[1];
    if (name == "--help" || name == "-h" || name == "help")
        return Help(std::span<char* const>(argv + 2, argv + argc));
    if (const vlm::host::Command* command = Find(name)) {
        std::vector<std::string> args(argv + 2, argv + argc);
        return command->run(args, std::cout, std::cerr);
    }
    return Usage();
}
